/*
 * Shows the serial-number rule dialog by joining a settings page, which holds the controls and
 * rules, to a host that makes and refreshes the widgets. The page calls back through the private
 * view interface to refresh the host, end the dialog or open a further one.
 */
#include "ui/dialogs/SnSettingDlg.h"

#include <QPushButton>

#include "ui/PageHost.h"
#include "ui/dialogs/EditPasswordDlg.h"

CSNSettingDlg::CSNSettingDlg(const production::SnRule& rule, std::function<void()> barCodeDialog, QWidget* parent)
    : QDialog(parent), m_Page(rule), m_BarCodeDialog(std::move(barCodeDialog)),
      m_Host(new qui::CPageControlHost(m_Page, this))
{
    setObjectName("320");
    setWindowTitle("SN Setting");
    setFixedSize(settings::CSnSettingPage::kWidth, settings::CSnSettingPage::kHeight);
    m_Page.SetView(this);
    if (auto* ok = qobject_cast<QPushButton*>(ControlWidget(settings::CSnSettingPage::kOk)))
        ok->setDefault(true);
    m_Page.OnInitDialog();
    m_Host->PushState();
}

CSNSettingDlg::~CSNSettingDlg()
{
    // The view is detached first, so the page can no longer call ControlsChanged on a deleted
    // host. The host was built on m_Page and goes while that member still exists.
    m_Page.SetView(nullptr);
    delete m_Host;
}

QWidget* CSNSettingDlg::ControlWidget(int id) const { return m_Host->ControlWidget(id); }

bool CSNSettingDlg::Run(production::SnRule& rule)
{
    if (exec() != QDialog::Accepted)
        return false;
    // Copied only after OK, so a cancelled dialog leaves the caller's rule untouched.
    rule = m_Page.Rule;
    return true;
}

void CSNSettingDlg::ControlsChanged() { m_Host->PushState(); }

void CSNSettingDlg::EndDialog(int result)
{
    done(result == settings::CSnSettingPage::kIdOk ? QDialog::Accepted : QDialog::Rejected);
}

void CSNSettingDlg::RunBarCodeDialog()
{
    if (m_BarCodeDialog)
        m_BarCodeDialog();
}

int CSNSettingDlg::RunEditPasswordDialog()
{
    CEditPasswordDlg dialog(this);
    return dialog.Run();
}
