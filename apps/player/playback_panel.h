// One video panel: a borderless native child window whose X11 id the engine
// draws into. Qt never paints it (the X server fills it black where nothing is
// drawn); it only turns the mouse into focus and electronic zoom gestures for
// the main window.
#pragma once

#include <QPoint>
#include <QWidget>

#include "vireo/vireo.h"

class CDlgPlaybackPanel : public QWidget {
    Q_OBJECT
public:
    CDlgPlaybackPanel(int slot, QWidget *parent);

    int Slot() const { return m_slot; }
    // The window handed to the engine.
    VQ_HWND Window();
    // Fills the window black at once (an idle panel, or a player's picture gone).
    void ClearToBlack();

    QPaintEngine *paintEngine() const override { return nullptr; }

signals:
    void Clicked(int slot, QPoint point);
    // The left button is held and the mouse moved: last position minus this one.
    void Dragged(int slot, int dx, int dy);
    void Wheel(int slot, int amount);
    void MouseMoved(QPoint global);
    void DoubleClicked(QPoint global);
    void ContextRequested(int slot, QPoint global);
    void EscapePressed();
    // The native window was made anew: the engine must be given the new one.
    void WindowChanged(int slot);

protected:
    void paintEvent(QPaintEvent *) override {}
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    int m_slot;
    QPoint m_last;
};
