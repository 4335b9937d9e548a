// The frame size of a YUV file: width and height of its planar 4:2:0 pictures.
#pragma once

#include <QDialog>
#include <QSize>

class QLineEdit;
class QPushButton;

class CDlgYUVSize : public QDialog {
    Q_OBJECT
public:
    CDlgYUVSize(QSize initial, QWidget *parent = nullptr);

    QSize FrameSize() const;
    QLineEdit *WidthEdit() const { return m_width; }
    QLineEdit *HeightEdit() const { return m_height; }
    QPushButton *OkButton() const { return m_ok; }

    // Sizes the dialog takes: even (4:2:0 halves both sides), 16 to 8192.
    static bool Acceptable(QSize size);

private:
    void Check();

    QLineEdit *m_width;
    QLineEdit *m_height;
    QPushButton *m_ok;
};
