// What makes a widget a window the engine draws into: a native X11 window that
// Qt never paints, with a black background the X server itself fills in.
#pragma once

class QWidget;

// Sets the widget up (call in its constructor; its paintEngine() returns null).
void MakeVideoWindow(QWidget *widget);
// Gives the native window the black background again (after a new window id).
void SetBlackBackground(QWidget *widget);
// Fills the window black now.
void ClearToBlack(QWidget *widget);
