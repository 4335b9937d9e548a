// The About box: the program's icon, name and version, and OK.
#pragma once

#include <QDialog>

class CLS_AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLS_AboutDlg(QWidget *parent = nullptr);
};
