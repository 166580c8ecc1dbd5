// Start on the window, offscreen: the button starts the run and returns, the
// run goes on through the GUI thread, its end gives the buttons back and
// stops the elapsed-time clock; Start's refusals come as operator messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <filesystem>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"

using namespace production;

namespace {

// Drives the production page through a real window in a fresh working folder, from the settings
// files to the click on Start and the state it leaves behind. SetUp writes the files both tests
// share, and each test adds its own settings before it builds the window. A test waits for the
// page layout before it clicks, and for the shutdown after it closes the window. The run flags,
// the program folder and the message answerer outlive a test, so TearDown puts them back.
class StartTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        qp::SetProgramFolderForTesting((Folder() / "program").string());
        std::filesystem::create_directories(Folder() / "drive_c");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=PC01\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_Capacity=512\r\n");
    }
    void TearDown() override
    {
        qp::SetProgramFolderForTesting("");
        qp::SetMessageAnswerer({});
        RunInProgress = false;
        StopAllSlots = false;
    }
};

TEST_F(StartTest, StartWithoutAParameterFileSaysSoAndRunsNothing)
{
    Settings("TestStation=MP\r\nSlotNumber=8\r\n");
    qtest::ScriptedAnswerer answers;
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    static_cast<QAbstractButton*>(page->ControlWidget(kStart))->click();
    // click() runs its handlers before it returns, so the refusal is already recorded here without
    // a wait. The hard assertion guards the read of the first message below.
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Don't found param.ini file !!!");
    EXPECT_FALSE(RunInProgress);
    window.close();
    // The window is a local object, so its shutdown has to finish before the end of the scope
    // destroys it.
    ASSERT_SOON(window.ShutdownDone());
}

TEST_F(StartTest, TheRunEndsOnTheGuiThreadAndGivesTheButtonsBack)
{
    Settings("TestStation=MP\r\nSlotNumber=8\r\n");
    // TestLoop=2 is the value that Loop() must report once the run is over.
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO1\r\n[RD Debug]\r\nTestLoop=2\r\n");
    qtest::ScriptedAnswerer answers;
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    page->Page().SlotDevices.SetBoth(2, 2);
    page->Page().SlotDevices.SetBoth(5, 5);
    static_cast<QAbstractButton*>(page->ControlWidget(kStart))->click();
    // Start returned at once; the run goes on.
    EXPECT_TRUE(RunInProgress);
    EXPECT_FALSE(page->ControlWidget(kStart)->isEnabled());
    EXPECT_FALSE(page->ControlWidget(kScan)->isEnabled());
    // The run needs the GUI thread, so the buttons can be checked for their return only after this
    // wait.
    ASSERT_SOON_WITHIN(!RunInProgress, 20000);
    EXPECT_TRUE(page->ControlWidget(kStart)->isEnabled());
    EXPECT_TRUE(page->ControlWidget(kScan)->isEnabled());
    // The run object stays readable after the run has ended; the checks below dereference it,
    // hence the hard assertion.
    ASSERT_NE(page->Page().CurrentRun(), nullptr);
    EXPECT_EQ(page->Page().CurrentRun()->Loop(), 2);
    EXPECT_EQ(page->Page().CurrentRun()->ResultText(1), "H_AF");
    EXPECT_EQ(page->Page().CurrentRun()->RunFlag(2), 4);
    EXPECT_FALSE(page->Page().ElapsedTimerRunning);
    // The Total log of the station's folder got its end time.
    const std::string total = page->Page().ReportFolder + "\\Total_Init.log";
    EXPECT_NE(qp::IniReadString("Time", "End Time", "", 40, total), "");
    EXPECT_EQ(answers.Count(), 0u);
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

}  // namespace
