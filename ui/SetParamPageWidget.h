#pragma once
// The Set Param page (dialog 106, tab "Set Param") on the screen: the rules of
// settings::CThirdPropertyPage laid out in the page's client rectangle at the
// first activation (and at resizes before it), every placed control in
// Arial 14, "Create Ini" a styled button with its icon, a busy indicator in
// the place of the animation, and the serial-number rule and edit password
// dialogs behind "..." and "Edit"; "Detect" opens the Flash list.
#include "ui/SettingsPageWidget.h"
#include "ui/settings/SetParam.h"

class CSetParamPageWidget : public CSettingsPageWidget {
    Q_OBJECT
public:
    explicit CSetParamPageWidget(QWidget* parent = nullptr);

    settings::CThirdPropertyPage& SetParamPage() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Opens the Flash combo's drop-down when "Detect" asked for it.
    void OpenRequestedFlashList();
};
