/*
 * Sets up a flat button whose checked state selects one of two images, and which leaves the
 * keyboard focus where it was.
 */
#include "apps/player/image_button.h"

#include <QIcon>

CButtonST::CButtonST(QWidget *parent) : QToolButton(parent) {
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(24, 24));
}

void CButtonST::SetImages(const QString &normal, const QString &pressed) {
    m_image = normal;
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    // The On image appears after SetPressed(true).
    icon.addFile(pressed.isEmpty() ? normal : pressed, QSize(), QIcon::Normal, QIcon::On);
    setIcon(icon);
}
