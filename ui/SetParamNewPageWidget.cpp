#include "ui/SetParamNewPageWidget.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QLineEdit>

#include "ui/PageControlWidgets.h"
#include "ui/PageHost.h"
#include "ui/ProductionPageWidget.h"
#include "ui/dialogs/EditPasswordDlg.h"
#include "ui/dialogs/SlotDialogs.h"
#include "ui/dialogs/SnSettingDlg.h"

using settings::CPropertyPage_NewSetting;

CSetParamNewPageWidget::CSetParamNewPageWidget(QWidget* parent)
    : CSettingsPageWidget(std::make_unique<CPropertyPage_NewSetting>(), parent)
{
    NewPage().RunEditPasswordDialog = [] { return RunEditPasswordDialog(); };
    NewPage().RunSnSettingDialog = [this](production::SnRule& rule) {
        // The bar-code dialog offers the ports the production page knows.
        auto* production = window()->findChild<CProductionPageWidget*>();
        static const production::SlotDeviceTables none;
        const production::SlotDeviceTables& tables = production ? production->Page().SlotDevices : none;
        CSNSettingDlg dialog(rule, [this, &tables] { RunSnBarCodeDialog(tables, this); }, this);
        return dialog.Run(rule);
    };

    // The group boxes' frames begin at half the title's height, the title
    // standing on the line, so the first row of a box (two gaps below its
    // top) lies inside the frame.
    setStyleSheet("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
                  "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
                  " padding: 0 2px; top: -1px; }");
    QFont font("Arial");
    font.setPixelSize(qui::EmPixels(14));
    for (const auto& [id, control] : Page().Controls()) {
        QWidget* w = ControlWidget(id);
        if (!w || id == CPropertyPage_NewSetting::kDevSlp || id == CPropertyPage_NewSetting::kPm1)
            continue;
        w->setFont(font);
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) {
            // A typed text is the box's text, never a new entry of its list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            if (id == CPropertyPage_NewSetting::kCacheSizeList) {
                m_CacheSizeEdit = combo->lineEdit();
                combo->lineEdit()->installEventFilter(this);
            }
        }
    }
}

CPropertyPage_NewSetting& CSetParamNewPageWidget::NewPage() const
{
    return static_cast<CPropertyPage_NewSetting&>(Page());
}

void CSetParamNewPageWidget::showEvent(QShowEvent* event)
{
    // The first showing lays the page out in the size it was given.
    NewPage().SetClientSize(width(), height());
    CSettingsPageWidget::showEvent(event);
}

void CSetParamNewPageWidget::resizeEvent(QResizeEvent* event)
{
    CSettingsPageWidget::resizeEvent(event);
    NewPage().SetClientSize(width(), height());
    if (NewPage().LaidOut()) {
        Host().PullState();
        NewPage().ArrangeControls();
        Host().PushState();
    }
}

bool CSetParamNewPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_CacheSizeEdit && event->type() == QEvent::FocusOut) {
        Host().PullState();
        NewPage().OnKillfocusSlcCacheSize();
        Host().PushState();
    }
    return CSettingsPageWidget::eventFilter(watched, event);
}
