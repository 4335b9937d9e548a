/*
 * Handles two keys ahead of the main window's widgets: Escape leaves full screen and plain Space
 * toggles. Both are swallowed by returning true; other events pass on.
 */
#include "apps/player/app_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "apps/player/reelview_dlg.h"

ReelviewKeyFilter::ReelviewKeyFilter(CReelviewDlg *window) : QObject(window), m_window(window) {}

bool ReelviewKeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Only keys meant for the main window or its children; a dialog's own keys stay its own.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window) return false;
    if (key->key() == Qt::Key_Escape) {
        m_window->LeaveFullScreen();
        return true;
    }
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        // In a text field Space has to type a blank.
        if (qobject_cast<QLineEdit *>(QApplication::focusWidget())) return false;
        // Repeats from a held key are swallowed without toggling again.
        if (!key->isAutoRepeat()) m_window->SpaceToggle();
        return true;
    }
    return false;
}
