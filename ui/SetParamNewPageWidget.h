#pragma once
// The "Set Param(new)" page (dialog 339) on the screen: the rules of
// settings::CPropertyPage_NewSetting laid out in the page's client rectangle
// (again at every resize), every placed control in Arial, the edit password
// dialog behind Edit, the serial-number rule dialog behind "...", and the SLC
// cache box's check when it loses the focus.
#include "ui/SettingsPageWidget.h"
#include "ui/settings/NewSetting.h"

class CSetParamNewPageWidget : public CSettingsPageWidget {
    Q_OBJECT
public:
    explicit CSetParamNewPageWidget(QWidget* parent = nullptr);

    settings::CPropertyPage_NewSetting& NewPage() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* m_CacheSizeEdit = nullptr;
};
