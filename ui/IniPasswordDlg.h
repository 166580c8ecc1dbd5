#pragma once
// CIniPasswordDlg: dialog 145 "PassWord", asked before the production page
// is unlocked. A hidden, digits-only password edit and an OK button. Result
// 0: OK with the INI password; 1: OK with another text; 2: closed.
#include <QDialog>

class QLineEdit;

class CIniPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CIniPasswordDlg(QWidget* parent = nullptr);

    // Runs the dialog modally and gives its result.
    int Run();
    QLineEdit* PasswordEdit() const { return m_Edit; }

private:
    QLineEdit* m_Edit;
    int m_Result = 2;
};
