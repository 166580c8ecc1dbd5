#pragma once
// CSNSettingDlg: dialog 320 "SN Setting" on the screen, over the rules of
// settings::CSnSettingPage. The caller hands in the rule and the bar-code
// dialog ("SN Set (BarCode)"); Run gives true after OK, with the rule read
// back, and false after Cancel, Esc or the close box.
#include <QDialog>

#include <functional>
#include <memory>

#include "ui/settings/SnSetting.h"

namespace qui {
class CPageControlHost;
}

class CSNSettingDlg : public QDialog, private settings::SnSettingView {
    Q_OBJECT
public:
    CSNSettingDlg(const production::SnRule& rule, std::function<void()> barCodeDialog, QWidget* parent = nullptr);
    ~CSNSettingDlg() override;

    bool Run(production::SnRule& rule);
    settings::CSnSettingPage& Page() { return m_Page; }
    QWidget* ControlWidget(int id) const;

private:
    // ---- settings::SnSettingView
    void ControlsChanged() override;
    void EndDialog(int result) override;
    void RunBarCodeDialog() override;
    int RunEditPasswordDialog() override;

    settings::CSnSettingPage m_Page;
    std::function<void()> m_BarCodeDialog;
    qui::CPageControlHost* m_Host;
};
