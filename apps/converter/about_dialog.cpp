/*
 * Sets the icon beside the text, with an OK button below that closes the box through accept().
 */
#include "apps/converter/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "apps/converter/texts.h"

CLS_AboutDlg::CLS_AboutDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(texts::kAboutTitle);
    auto *icon = new QLabel(this);
    // No icon is set on this box, so windowIcon() falls back to the parent's.
    icon->setPixmap(windowIcon().pixmap(32, 32));
    auto *name = new QLabel(texts::kAboutText, this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(name, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}
