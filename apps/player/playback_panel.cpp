/*
 * Turns mouse, wheel and key input on one video panel into signals, most of them tagged with the
 * panel's slot number. A left press stores its position in m_last, and each move with the button
 * held reports the distance from there and advances it. The panel also supplies the native window
 * handle and announces when that handle changes.
 */
#include "apps/player/playback_panel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "apps/player/video_window.h"

CDlgPlaybackPanel::CDlgPlaybackPanel(int slot, QWidget *parent) : QWidget(parent), m_slot(slot) {
    MakeVideoWindow(this);
    setMouseTracking(true);
    // Key events reach keyPressEvent only once a click has given the panel the focus.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(false);  // drops go to the main window, which knows the panel under the cursor
}

// The handle can change when the panel is reparented, so ask again after WindowChanged.
VQ_HWND CDlgPlaybackPanel::Window() {
    return static_cast<VQ_HWND>(winId());
}

void CDlgPlaybackPanel::ClearToBlack() {
    ::ClearToBlack(this);
}

void CDlgPlaybackPanel::mousePressEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_last = p;
        emit Clicked(m_slot, p);
    } else if (event->button() == Qt::RightButton) {
        emit ContextRequested(m_slot, event->globalPosition().toPoint());
    }
}

void CDlgPlaybackPanel::mouseMoveEvent(QMouseEvent *event) {
    const QPoint p = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        // Old minus new: moving right from x = 100 to 110 reports -10.
        const QPoint d = m_last - p;
        m_last = p;
        if (!d.isNull()) emit Dragged(m_slot, d.x(), d.y());
    }
    emit MouseMoved(event->globalPosition().toPoint());
}

void CDlgPlaybackPanel::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) emit DoubleClicked(event->globalPosition().toPoint());
}

void CDlgPlaybackPanel::wheelEvent(QWheelEvent *event) {
    const int delta = event->angleDelta().y();
    // A usual wheel notch of 120 is reported as 12.
    if (delta != 0) emit Wheel(m_slot, delta / 10);
    event->accept();
}

void CDlgPlaybackPanel::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
        case Qt::Key_Return:
        // Returning without the base class leaves the event accepted, so the key stops here and
        // does not reach the parent.
        case Qt::Key_Enter: return;
        case Qt::Key_Escape: emit EscapePressed(); return;
        default: break;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_E:
            case Qt::Key_F:
            case Qt::Key_P:
            case Qt::Key_S:
            case Qt::Key_V: return;
            default: break;
        }
    }
    // The base class ignores keys it does not use, which passes them on to the parent.
    QWidget::keyPressEvent(event);
}

bool CDlgPlaybackPanel::event(QEvent *event) {
    // A native window made anew (after a reparenting) has lost its background.
    if (event->type() == QEvent::WinIdChange) {
        // Restored before the signal, so receivers find the new window with its background set.
        SetBlackBackground(this);
        emit WindowChanged(m_slot);
    }
    return QWidget::event(event);
}
