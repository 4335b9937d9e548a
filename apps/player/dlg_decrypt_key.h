// The password dialog for enciphered recordings: modeless, created on first need
// and kept; the password is masked, never logged, and cleared once handed over.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class CDlgDecryptKey : public QDialog {
    Q_OBJECT
public:
    explicit CDlgDecryptKey(QWidget *parent = nullptr);

    void Retranslate();
    QLineEdit *Edit() const { return m_edit; }
    QPushButton *ConfirmButton() const { return m_confirm; }
    QPushButton *CancelButton() const { return m_cancel; }

signals:
    // The password as typed (UTF-8); the dialog is already hidden.
    void Confirmed(QByteArray password);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};
