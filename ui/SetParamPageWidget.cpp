#include "ui/SetParamPageWidget.h"

#include <QComboBox>
#include <QFont>
#include <QProgressBar>
#include <QPushButton>

#include "ui/PageControlWidgets.h"
#include "ui/PageHost.h"
#include "ui/ProductionPageWidget.h"
#include "ui/controls/DisplayText.h"
#include "ui/controls/StyledButton.h"
#include "ui/dialogs/EditPasswordDlg.h"
#include "ui/dialogs/SlotDialogs.h"
#include "ui/dialogs/SnSettingDlg.h"

using settings::CThirdPropertyPage;

namespace {

constexpr int kCreateIniIcon = 135;

}  // namespace

CSetParamPageWidget::CSetParamPageWidget(QWidget* parent)
    : CSettingsPageWidget(std::make_unique<CThirdPropertyPage>(), parent)
{
    CThirdPropertyPage& page = SetParamPage();
    page.RunEditPasswordDialog = [] { return RunEditPasswordDialog(); };
    page.RepaintNow = [this] { repaint(); };
    page.RunSnSettingDialog = [this](production::SnRule& rule) {
        CSNSettingDlg dialog(
            rule,
            [this] {
                // The bar codes are the production page's slots.
                static const production::SlotDeviceTables none;
                auto* production = window()->findChild<CProductionPageWidget*>();
                RunSnBarCodeDialog(production ? production->Page().SlotDevices : none, this);
            },
            this);
        return dialog.Run(rule);
    };

    // The page font of every control the layout places.
    QFont font("Arial");
    font.setPixelSize(qui::EmPixels(14));
    for (const auto& [id, rect] : settings::ArrangeSetParamControls(settings::SetParamGeometry{0, 0, 900, 600}))
        if (QWidget* w = ControlWidget(id))
            w->setFont(font);
    if (auto* create = qobject_cast<CStyledButton*>(ControlWidget(CThirdPropertyPage::kCreateIni))) {
        // Its 40 x 35 place holds the icon; the caption is its tip.
        create->SetIcon(kCreateIniIcon, CStyledButton::kNoImage);
        create->SetAlign(1, false);
        create->setText(QString());
        create->setProperty(qui::kKeepButtonTextProperty, true);
        create->SetTipText(qui::DisplayText(page.Control(CThirdPropertyPage::kCreateIni).text));
    }
    // "Detect" ends by opening the Flash list, so the operator picks among
    // the candidates it found. The host's handler of the click runs first
    // (it was connected first) and leaves the request on the page.
    if (auto* detect = qobject_cast<QPushButton*>(ControlWidget(CThirdPropertyPage::kDetect)))
        connect(detect, &QPushButton::clicked, this, [this] { OpenRequestedFlashList(); });
    // The animation: a busy indicator while Create Ini or Save runs.
    if (auto* busy = qobject_cast<QProgressBar*>(ControlWidget(CThirdPropertyPage::kAnimation)))
        busy->setRange(0, 0);
}

CThirdPropertyPage& CSetParamPageWidget::SetParamPage() const
{
    return static_cast<CThirdPropertyPage&>(Page());
}

void CSetParamPageWidget::OpenRequestedFlashList()
{
    CThirdPropertyPage& page = SetParamPage();
    if (!page.FlashListDropRequested)
        return;
    page.FlashListDropRequested = false;
    if (auto* flash = qobject_cast<QComboBox*>(ControlWidget(CThirdPropertyPage::kFlash)))
        flash->showPopup();
}

void CSetParamPageWidget::showEvent(QShowEvent* event)
{
    // The first activation lays the page out in the size it was given.
    SetParamPage().SetClientRect(0, 0, width(), height());
    CSettingsPageWidget::showEvent(event);
}

void CSetParamPageWidget::resizeEvent(QResizeEvent* event)
{
    CSettingsPageWidget::resizeEvent(event);
    if (!SetParamPage().LayoutPending())
        return;   // laid out for good at the first activation
    Host().PullState();
    SetParamPage().OnSize(width(), height());
    Host().PushState();
}
