// The position slider: reports the press and the release of the mouse button
// (with the cursor in screen coordinates) and moves straight to the cursor, so
// that a press, a drag and a release each say where the user points.
#pragma once

#include <QSlider>

class CLS_KVSliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit CLS_KVSliderCtrl(QWidget *parent = nullptr);

    // Percent under a point in the slider's own coordinates.
    int PercentAt(int x) const;

signals:
    void ButtonDown(QPoint global);
    void ButtonUp(QPoint global);
    // The button is held and the slider followed the cursor to a new place.
    void Dragged(int percent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
