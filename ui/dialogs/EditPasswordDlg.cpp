#include "ui/dialogs/EditPasswordDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "ui/GuiThreadCall.h"
#include "ui/controls/DisplayText.h"
#include "ui/production/EditLock.h"

CEditPasswordDlg::CEditPasswordDlg(QWidget* parent)
    : QDialog(parent), m_Edit(new QLineEdit(this)), m_Ok(new QPushButton("OK", this))
{
    setObjectName("279");
    setWindowTitle("PassWord");
    m_Edit->setObjectName("1215");
    m_Edit->setEchoMode(QLineEdit::Password);
    // Five, not four: a fifth character is typed and ignored by the check.
    // The edit starts empty, so the limit cuts nothing the program set.
    m_Edit->setMaxLength(5);
    m_Ok->setObjectName("1");
    m_Ok->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_Edit, 1);
    layout->addWidget(m_Ok);
    setMinimumWidth(248);
    connect(m_Ok, &QPushButton::clicked, this, &CEditPasswordDlg::OnOK);
}

void CEditPasswordDlg::OnOK()
{
    std::string typed = qui::SystemText(m_Edit->text());
    m_Edit->clear();
    m_Result = production::EditPasswordMatches(typed) ? 0 : 1;
    production::WipeSecret(typed);
    QDialog::accept();
}

int CEditPasswordDlg::Run()
{
    m_Result = 2;   // Esc and the close box leave it
    exec();
    m_Edit->clear();
    return m_Result;
}

int RunEditPasswordDialog()
{
    return qui::CallOnGuiThread<int>(
        [] {
            CEditPasswordDlg dialog;
            return dialog.Run();
        },
        2);
}
