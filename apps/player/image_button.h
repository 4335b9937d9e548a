// The transport panel's image button: an image for the normal and the pressed
// look, a tooltip, hover tracking, and a pressed state that only the program
// sets (clicks do not toggle it), used like a check box by Play, Pause and E-Zoom.
#pragma once

#include <QToolButton>

class CButtonST : public QToolButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget *parent = nullptr);

    // Images from the resources (SVG); the pressed image defaults to the normal one.
    void SetImages(const QString &normal, const QString &pressed = QString());
    QString Image() const { return m_image; }

    void SetPressed(bool pressed) { setChecked(pressed); }
    bool Pressed() const { return isChecked(); }

protected:
    void nextCheckState() override {}

private:
    QString m_image;
};
