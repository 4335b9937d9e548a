/*
 * Asks for a picture size and lets the user confirm only a usable one. Every text change in either
 * field runs Check, which enables the OK button by the rule in Acceptable; FrameSize reads the
 * numbers straight from the fields.
 */
#include "apps/player/dlg_yuv_size.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "apps/player/texts.h"

CDlgYUVSize::CDlgYUVSize(QSize initial, QWidget *parent) : QDialog(parent) {
    setWindowTitle(texts::Text(texts::kYuvFrameSize));
    m_width = new QLineEdit(QString::number(initial.width()), this);
    m_height = new QLineEdit(QString::number(initial.height()), this);
    // The validators alone are not enough: 7 and 1919 lie in their range, yet Acceptable refuses
    // both.
    m_width->setValidator(new QIntValidator(0, 8192, m_width));
    m_height->setValidator(new QIntValidator(0, 8192, m_height));
    m_ok = new QPushButton(texts::Text(texts::kOk), this);
    m_ok->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(texts::Text(texts::kWidth), this), 0, 0);
    grid->addWidget(new QLabel(texts::Text(texts::kHeight), this), 0, 2);
    grid->addWidget(m_width, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("X"), this), 1, 1);
    grid->addWidget(m_height, 1, 2);
    grid->addWidget(m_ok, 2, 2);

    connect(m_width, &QLineEdit::textChanged, this, &CDlgYUVSize::Check);
    connect(m_height, &QLineEdit::textChanged, this, &CDlgYUVSize::Check);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // The initial texts were set before the signals were connected, so the first check has to be
    // made here.
    Check();
}

QSize CDlgYUVSize::FrameSize() const {
    // An empty field converts to 0, which Acceptable refuses as below 16.
    return QSize(m_width->text().toInt(), m_height->text().toInt());
}

bool CDlgYUVSize::Acceptable(QSize size) {
    return size.width() >= 16 && size.height() >= 16 && size.width() <= 8192 && size.height() <= 8192 &&
           size.width() % 2 == 0 && size.height() % 2 == 0;
}

void CDlgYUVSize::Check() {
    // A size the pictures cannot have would make every read of the file wrong.
    m_ok->setEnabled(Acceptable(FrameSize()));
}
