#pragma once
// CEditPasswordDlg: dialog 279 "PassWord", asked by the editors' Edit pattern
// while Configuration\System\Password.cfg exists. A hidden password edit
// (1215, any characters, five typed at most) and an OK button (1). Result
// 0: OK with the edit password; 1: OK with another text; 2: closed (Esc or
// the close box). The typed text is checked, wiped and cleared from the
// edit; it is never logged or shown.
#include <QDialog>

class QLineEdit;
class QPushButton;

class CEditPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEditPasswordDlg(QWidget* parent = nullptr);

    // Runs the dialog modally and gives its result.
    int Run();
    int Result() const { return m_Result; }
    QLineEdit* PasswordEdit() const { return m_Edit; }

private:
    void OnOK();

    QLineEdit* m_Edit;
    QPushButton* m_Ok;
    int m_Result = 0;
};

// The dialog as the production page and the editors run it: no parent
// window, modal, on the GUI thread.
int RunEditPasswordDialog();
