// The keys the whole program shares: Escape leaves full screen and Space
// toggles play/pause, wherever the keyboard focus is (except in a text field,
// where Space is typed).
#pragma once

#include <QObject>

class CReelviewDlg;

class ReelviewKeyFilter : public QObject {
public:
    explicit ReelviewKeyFilter(CReelviewDlg *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CReelviewDlg *m_window;
};
