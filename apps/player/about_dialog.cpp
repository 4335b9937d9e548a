/*
 * Builds the box on a three-row grid, with the texts looked up through texts::Text and OK closing
 * it through accept().
 */
#include "apps/player/about_dialog.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "apps/player/texts.h"

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(texts::Text(texts::kAboutTitle));
    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/reelview.svg")).pixmap(48, 48));
    // arg() puts the version in place of the text's %1 marker.
    auto *line = new QLabel(texts::Text(texts::kAboutLine).arg(texts::kAppVersion), this);
    auto *ok = new QPushButton(texts::Text(texts::kOk), this);
    // As the default button, OK also answers Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(line, 0, 1);
    grid->addWidget(new QLabel(QString(), this), 1, 1);
    grid->addWidget(ok, 2, 1, Qt::AlignRight);
}
