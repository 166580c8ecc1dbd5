// The first test page's widget, offscreen: built over its page, it lays out
// the slot grid the page computes, shows the parameter display and the model
// list, and a slot's state written by a job (through the slot's board from
// another thread) reaches the slot's box and bar.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

#include <thread>

#include "flows/SlotBoard.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FirstPageWidget.h"
#include "ui/controls/ColorEdit.h"
#include "tests/support/QtSoon.h"

using Model = production::CFirstPropertyPage;

namespace {

class FirstPageWidgetTest : public uitest::ControlTest {};

TEST_F(FirstPageWidgetTest, ShowsThePageAndASlotsState)
{
    WriteFile("param.ini",
              "[General Info]\r\nSlotNumber=8\r\nWorkingNo=WO1\r\n[Device Info]\r\nControllerType=MV5180\r\n"
              "[Flash Info]\r\nFlh_Capacity=1024\r\n");
    WriteFile("ModelA.ini", "[General Info]\r\nSlotNumber=8\r\n");
    CFirstPageWidget page;
    page.resize(1200, 650);
    page.show();
    Model& model = page.Page();

    auto* box = qobject_cast<CColorEdit*>(page.ControlWidget(Model::SlotBoxId(3)));
    auto* bar = qobject_cast<QProgressBar*>(page.ControlWidget(Model::SlotBarId(3)));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(bar, nullptr);
    // Eight slots: one line of eight sets; the ninth is not shown.
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(page.ControlWidget(Model::SlotBoxId(9))->isVisible());
    const production::PageRect& r = model.Control(Model::SlotBoxId(3)).rect;
    EXPECT_EQ(box->geometry(), QRect(r.x, r.y, r.width, r.height));

    auto* params = qobject_cast<QListWidget*>(page.ControlWidget(Model::kParamList));
    ASSERT_NE(params, nullptr);
    EXPECT_FALSE(params->findItems("(5) SSD Total Capacity : 1 GB", Qt::MatchExactly).isEmpty());
    auto* models = qobject_cast<QComboBox*>(page.ControlWidget(Model::kModelList));
    ASSERT_NE(models, nullptr);
    EXPECT_TRUE(models->isVisible());
    EXPECT_NE(models->findText("ModelA.ini"), -1);

    // A job writes slot 3 from its own thread.
    std::thread job([] {
        SlotBoard* board = GetSlotBoard(3);
        board->SetStatusText(" PASS ");
        board->SetStatusColors(0x000000, 0x00FF00);
        board->SetProgressPosition(60);
    });
    job.join();
    ASSERT_SOON_EQ(bar->value(), 60);
    EXPECT_EQ(box->text(), " PASS ");
    EXPECT_EQ(box->BackgroundColor(), 0x00FF00u);
}

}  // namespace
