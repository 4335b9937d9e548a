/*
 * Replaces the slider's mouse handling with a drag that follows the cursor in whole percents. A
 * left press marks the slider as down without moving it, moves count only in that state, and the
 * release ends it.
 */
#include "apps/player/kv_slider.h"

#include <QMouseEvent>
#include <algorithm>

#include "apps/player/geometry.h"

CLS_KVSliderCtrl::CLS_KVSliderCtrl(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 100);
    setFocusPolicy(Qt::NoFocus);
}

int CLS_KVSliderCtrl::PercentAt(int x) const {
    return geometry::SliderPercent(x, width());
}

void CLS_KVSliderCtrl::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setSliderDown(true);
    emit ButtonDown(event->globalPosition().toPoint());
    event->accept();
}

void CLS_KVSliderCtrl::mouseMoveEvent(QMouseEvent *event) {
    if (!isSliderDown()) return;
    // At x = 0 a slider 218 wide computes -5, which the clamp turns into 0.
    const int percent = std::clamp(PercentAt(static_cast<int>(event->position().x())), minimum(), maximum());
    event->accept();
    // Movement within one percent is ignored, so Dragged is emitted only for a new value.
    if (percent == value()) return;
    setValue(percent);
    emit Dragged(percent);
}

void CLS_KVSliderCtrl::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isSliderDown()) return;
    setSliderDown(false);
    emit ButtonUp(event->globalPosition().toPoint());
    event->accept();
}
