/*
 * Binds the bin-level page rules to their widgets, passing the widget's size to the page and
 * having it arrange its controls again at each resize after the first showing.
 */
#include "ui/BinLevelPageWidget.h"

#include <QFont>

#include "ui/PageControlWidgets.h"
#include "ui/PageHost.h"
#include "ui/dialogs/EditPasswordDlg.h"

using settings::CPropertyPage_BinLevel;

CBinLevelPageWidget::CBinLevelPageWidget(QWidget* parent)
    : CSettingsPageWidget(std::make_unique<CPropertyPage_BinLevel>(), parent)
{
    BinPage().RunEditPasswordDialog = [] { return RunEditPasswordDialog(); };
    QFont font("Arial");
    font.setPixelSize(qui::EmPixels(14));
    for (int id : {CPropertyPage_BinLevel::kSettingGroup, CPropertyPage_BinLevel::kSave})
        if (QWidget* w = ControlWidget(id))
            w->setFont(font);
}

CPropertyPage_BinLevel& CBinLevelPageWidget::BinPage() const
{
    // The cast holds because the constructor gave the base class a page of exactly this type.
    return static_cast<CPropertyPage_BinLevel&>(Page());
}

void CBinLevelPageWidget::showEvent(QShowEvent* event)
{
    // The first showing lays the page out in the size it was given.
    BinPage().SetClientSize(width(), height());
    m_Arranged = true;
    CSettingsPageWidget::showEvent(event);
}

void CBinLevelPageWidget::resizeEvent(QResizeEvent* event)
{
    CSettingsPageWidget::resizeEvent(event);
    BinPage().SetClientSize(width(), height());
    if (m_Arranged) {
        // Operator input is pulled first, so that the push after arranging does not overwrite it
        // with older page state.
        Host().PullState();
        BinPage().ArrangeControls();
        Host().PushState();
    }
}
