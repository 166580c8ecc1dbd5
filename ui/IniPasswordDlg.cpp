/*
 * Turns a typed password into a result code. Run sets the result to 2 and starts the modal loop;
 * the OK handler replaces it with the value of production::IniPasswordResult, and closing any
 * other way leaves the 2 standing.
 */
#include "ui/IniPasswordDlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <string>

#include "ui/controls/DisplayText.h"
#include "ui/production/EditLock.h"
#include "ui/production/StartupRules.h"

CIniPasswordDlg::CIniPasswordDlg(QWidget* parent) : QDialog(parent), m_Edit(new QLineEdit(this))
{
    setObjectName("145");
    setWindowTitle("PassWord");
    m_Edit->setEchoMode(QLineEdit::Password);
    m_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_Edit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit);
    layout->addWidget(buttons);
    m_Edit->setObjectName("1215");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        std::string typed = qui::SystemText(m_Edit->text());
        // The edit is emptied before the check, and the local copy is wiped only after the check
        // has read it.
        m_Edit->clear();
        m_Result = production::IniPasswordResult(typed);
        production::WipeSecret(typed);
        accept();
    });
}

int CIniPasswordDlg::Run()
{
    m_Result = 2;
    exec();
    m_Edit->clear();   // also after Esc: nothing typed stays behind
    return m_Result;
}
