#pragma once
// The Bin Level page (dialog 342, tab "Set BinLevel") on the screen: the
// rules of settings::CPropertyPage_BinLevel laid out in the page's client
// rectangle (again at every resize), the "Bin Level Setting" group and Save
// in Arial, and the edit password dialog behind Edit.
#include "ui/SettingsPageWidget.h"
#include "ui/settings/BinLevel.h"

class CBinLevelPageWidget : public CSettingsPageWidget {
    Q_OBJECT
public:
    explicit CBinLevelPageWidget(QWidget* parent = nullptr);

    settings::CPropertyPage_BinLevel& BinPage() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_Arranged = false;
};
