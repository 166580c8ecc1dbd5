// The Set Param page's flash choice in the main window (page set 0x2),
// offscreen, by object name: a Flash entry from a FlashInfo.ini fixture shows
// its capacity, ECC and loop values; a right double-click on the page shows
// "Detect ID", which reads a simulated drive behind a bridge; "Detect" ends
// with the Flash list open; the page's screenshot set-param-flash.png.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstring>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/SystemInfo.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/ui/SetParamWindow.h"
#include "tests/ui/UiTestSupport.h"
#include "transport/TallisLib.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/SetParamPageWidget.h"
#include "ui/settings/SetParam.h"

using SetParamPage = settings::CThirdPropertyPage;

namespace {

// Runs the Set Param page inside the main window and checks two ways to a flash: picking it from
// the list, and reading its ID from a simulated drive. The fixture writes the ini files first,
// since the page loads its values from them, and each test then opens the window, clicks the
// page's tab and works on controls found by id. PlaceBridgeDrive supplies the drive in both tests,
// and the fixture keeps it alive until TearDown. Both texts below carry the first section's ID, so
// that section is the one expected.
constexpr const char* kFlashInfo =
    "[General Info]\r\nTotalCount=3\r\n"
    "[Flh_1]\r\nFlh_Number=4\r\nFlh_Type=TLC_16K\r\nFlh_MakeCode=Micron\r\nFlh_Capacity=131072\r\n"
    "Flh_ID=2c a4 64 32 aa 04 00\r\nFlh_PartNo=MT29F1T\r\nFlh_TLCECC=28\r\nFlh_SLCECC=A\r\n"
    "Flh_TLCTestLoop=3\r\nFlh_SLCTestLoop=4\r\nFlh_MaxBadPercent=5\r\nFlh_RDTMaxBadPercent=6\r\n"
    "[Flh_2]\r\nFlh_Number=2\r\nFlh_Type=MLC_16K\r\nFlh_MakeCode=Toshiba\r\nFlh_Capacity=262144\r\n"
    "Flh_ID=98 3a 94 93 76 51 00\r\nFlh_PartNo=TH58TFT0\r\n";

// Each test gets fresh files here, but the prefix, the program folder and the root device record
// are global and outlive a test, so TearDown resets them.
class SetParamFlashUiTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        BuildErrorCodeMap();
        Settings("TestStation=MP\r\nUseFlashDBFile=1\r\nLanguage=1\r\n");
        WriteFile("Configuration/System/ENG.ini", uitest::EnglishSetParamCaptions());
        WorkDirPrefix.Set(".\\");
        qp::SetProgramFolderForTesting(Folder().string());
        WriteFile("Configuration/System/FlashInfo.ini", kFlashInfo);
        WriteFile("param.ini", "[Device Info]\r\nControllerType=MV5180\r\n");
    }
    void TearDown() override
    {
        // The simulated drive goes before the global state is cleared.
        world.reset();
        // Zero bytes also set TotalMapping to 0, so no port found in one test is left for the
        // next.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        qp::SetProgramFolderForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        // A control's object name is its id in decimal. findChild gives null when the name or the
        // type T differs, and EXPECT_NE only records that, so callers assert the pointer before
        // using it repeatedly.
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // One drive behind a USB bridge, found by the page's detection.
    void PlaceBridgeDrive(CSetParamPageWidget& page)
    {
        // Port 2-1.1 is also the end of the node name in the port record below; change both
        // together.
        world = std::make_unique<qtest::ScopedSimWorld>("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n");
        // A failed ASSERT leaves only this helper, so callers test HasFatalFailure() before going
        // on.
        ASSERT_TRUE(world->World()) << world->Error();
        UsbBridgeMode = 1;
        // Replaces the page's port search. Each call builds a new record with one mapping, so the
        // result does not depend on the machine's real ports.
        page.SetParamPage().EnumeratePorts = [] {
            auto record = std::make_shared<ROOT_Device>();
            std::strcpy(record->Mapping[0].NodeName, "USB#ROOT_HUB#2-1.1");
            std::strcpy(record->Mapping[0].SymbolicLink, "/dev/sdb");
            record->TotalMapping = 1;
            return std::shared_ptr<const ROOT_Device>(record);
        };
    }
    // Held by the fixture because the drive must still exist when the button is clicked, after
    // PlaceBridgeDrive has returned.
    std::unique_ptr<qtest::ScopedSimWorld> world;
};

TEST_F(SetParamFlashUiTest, FlashChoiceRightDoubleClickAndDetectId)
{
    CSetParamPageWidget* page = nullptr;
    const auto window = uitest::ShowSetParamWindow(page);
    ASSERT_NE(page, nullptr);
    QTabWidget* tabs = window->Tabs();
    ASSERT_EQ(tabs->widget(1), page);
    EXPECT_EQ(tabs->tabText(1), "Set Param");
    qtest::ScriptedAnswerer answers;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);

    QComboBox* flash = Named<QComboBox>(*page, SetParamPage::kFlash);
    ASSERT_NE(flash, nullptr);
    ASSERT_EQ(flash->count(), 3);
    // Entry 1, not entry 0, is the first section of the fixture: maker, part number and ID joined
    // by hyphens.
    EXPECT_EQ(flash->itemText(1), "Micron-MT29F1T-2c a4 64 32 aa 04 00");
    flash->setCurrentIndex(1);
    // setCurrentIndex does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it itself.
    emit flash->activated(1);
    // 131072 / 1024 = 128, shown with the unit.
    EXPECT_EQ(Named<QLineEdit>(*page, SetParamPage::kTotalCap)->text(), "128GB");
    // The file's ECC values are hexadecimal: 28 is 2 * 16 + 8 = 40, and A below is 10.
    EXPECT_EQ(Named<QComboBox>(*page, SetParamPage::kEcc)->currentText(), "40");
    EXPECT_EQ(Named<QComboBox>(*page, SetParamPage::kSlcEcc)->currentText(), "10");
    EXPECT_EQ(Named<QLineEdit>(*page, SetParamPage::kLoop)->text(), "3");
    EXPECT_EQ(Named<QLineEdit>(*page, SetParamPage::kSlcLoop)->text(), "4");
    EXPECT_EQ(Named<QComboBox>(*page, SetParamPage::kMaxBad)->currentText(), "5");
    EXPECT_EQ(Named<QComboBox>(*page, SetParamPage::kRdtMaxBad)->currentText(), "6");
    uitest::ExpectShownControlsInside(*page);
    // Saving a pixmap does not create folders, so the folder must exist first.
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/set-param-flash.png";
    ASSERT_TRUE(window->grab().save(file)) << file.toStdString();

    // A right double-click on the page, outside its controls, shows "Detect ID".
    QPushButton* detectId = Named<QPushButton>(*page, SetParamPage::kDetectId);
    ASSERT_NE(detectId, nullptr);
    EXPECT_FALSE(detectId->isVisible());
    // Three pixels in from the bottom right corner, a point meant to miss the controls.
    QTest::mouseDClick(page, Qt::RightButton, {}, QPoint(page->width() - 3, page->height() - 3));
    ASSERT_SOON(detectId->isVisible());
    EXPECT_TRUE(uitest::Render(*page).width() > 0);

    // It reads a drive behind a bridge.
    PlaceBridgeDrive(*page);
    if (HasFatalFailure())
        return;
    QTest::mouseClick(detectId, Qt::LeftButton);
    ASSERT_GE(answers.Count(), 1u);
    // rfind with position 0 matches only at the start, so this checks the first two lines of the
    // message and leaves the rest open.
    EXPECT_EQ(answers.Messages().back().text.rfind("ID:2c a4 64 32 aa 04 00\r\nPartNo:MT29F1T\r\n", 0), 0u)
        << answers.Messages().back().text;
    EXPECT_TRUE(detectId->isEnabled());
    // The page must not hold on to the device once the read is over.
    EXPECT_FALSE(page->SetParamPage().m_pDevice);

    // The same gesture is a toggle: the second one hides the button again.
    QTest::mouseDClick(page, Qt::RightButton, {}, QPoint(page->width() - 3, page->height() - 3));
    ASSERT_SOON(!detectId->isVisible());
}

TEST_F(SetParamFlashUiTest, DetectOpensTheFlashListOnTheCandidateItFound)
{
    CSetParamPageWidget* page = nullptr;
    const auto window = uitest::ShowSetParamWindow(page);
    ASSERT_NE(page, nullptr);
    qtest::ScriptedAnswerer answers;
    QTabBar* bar = window->Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(window->Tabs()->currentIndex(), 1);

    QComboBox* flash = Named<QComboBox>(*page, SetParamPage::kFlash);
    QPushButton* detect = Named<QPushButton>(*page, SetParamPage::kDetect);
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(detect, nullptr);
    // The editor switch keeps "Detect" off after the activation; an engineer's
    // build turns it on.
    page->SetParamPage().Control(SetParamPage::kDetect).enabled = true;
    // The line above changes only the page's own state; PushState carries it to the real button,
    // which would otherwise stay disabled and ignore the click.
    page->Host().PushState();
    ASSERT_TRUE(detect->isEnabled());

    // No drive: the message, and the list stays closed.
    page->SetParamPage().EnumeratePorts = [] { return std::make_shared<const ROOT_Device>(); };
    QTest::mouseClick(detect, Qt::LeftButton);
    ASSERT_GE(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages().back().text, "Don't Get SATA Tester!!!");
    EXPECT_FALSE(flash->view()->isVisible());

    PlaceBridgeDrive(*page);
    if (HasFatalFailure())
        return;
    // The same button now finds a drive, because PlaceBridgeDrive has replaced the empty port
    // search.
    QTest::mouseClick(detect, Qt::LeftButton);
    EXPECT_EQ(answers.Messages().back().text, "Found 1 kind Flash, please Select Your Flash");
    // The message first, then the list opens on the drive's candidate.
    EXPECT_TRUE(QTest::qWaitFor([flash] { return flash->view()->isVisible(); }, 2000));
    EXPECT_EQ(flash->currentText(), "Micron-MT29F1T-2c a4 64 32 aa 04 00");
    // The request to open the list must be used up, or it could open again later.
    EXPECT_FALSE(page->SetParamPage().FlashListDropRequested);
    EXPECT_TRUE(detect->isEnabled());
    flash->hidePopup();
    EXPECT_TRUE(QTest::qWaitFor([flash] { return !flash->view()->isVisible(); }, 2000));
}

}  // namespace
