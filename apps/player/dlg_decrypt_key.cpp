/*
 * Prompts for a password and passes the typed text on by signal. Confirm and cancel both empty the
 * field and hide the dialog, so the same object can be shown again. Return, Enter and Escape are
 * stopped both in a filter on the child widgets and in the dialog's own key handler, so QDialog
 * never accepts or rejects by key.
 */
#include "apps/player/dlg_decrypt_key.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "apps/player/texts.h"

namespace {

// The type is tested before the cast because the filter receives events of every kind.
bool IsSwallowed(const QEvent *event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

CDlgDecryptKey::CDlgDecryptKey(QWidget *parent) : QDialog(parent) {
    setModal(false);
    m_label = new QLabel(this);
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaxLength(64);  // the engine keeps no more than 64 bytes
    m_confirm = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_confirm->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_edit, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_confirm);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 1, 0, 1, 2);

    // The focused child gets a key press before the dialog does, so the field and both buttons are
    // filtered as well.
    for (QObject *o :
         {static_cast<QObject *>(m_edit), static_cast<QObject *>(m_confirm), static_cast<QObject *>(m_cancel)})
        o->installEventFilter(this);

    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The text is copied before the field is cleared, and the signal comes last, so a directly
        // connected slot finds the field empty.
        const QByteArray password = m_edit->text().toUtf8();
        m_edit->clear();
        hide();
        emit Confirmed(password);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_edit->clear();
        hide();
    });
    Retranslate();
}

void CDlgDecryptKey::Retranslate() {
    setWindowTitle(texts::Text(texts::kDecrypt));
    m_label->setText(texts::Text(texts::kDecryptPassword));
    m_confirm->setText(texts::Text(texts::kConfirm));
    m_cancel->setText(texts::Text(texts::kCancel));
}

bool CDlgDecryptKey::eventFilter(QObject *watched, QEvent *event) {
    if (IsSwallowed(event)) return true;
    return QDialog::eventFilter(watched, event);
}

void CDlgDecryptKey::keyPressEvent(QKeyEvent *event) {
    if (IsSwallowed(event)) return;
    QDialog::keyPressEvent(event);
}
