// The LaterBad Result and RDT Result pages in the main window, offscreen, on
// a simulated drive, driven by their controls' object names: a port chosen in
// "Disk :" runs Show Result on the page's job runner, "Show Result" again, a
// header click sorts, "..." opens the CE map dialog; laterbad-result.png,
// rdt-result.png and ce-map.png.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "device/OperatorServices.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "portmap/RootDevice.h"
#include "transport/TallisLib.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/QtSoon.h"
#include "tests/support/RdtLogBuilder.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TestData.h"
#include "platform/Ini.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/ResultPageWidget.h"
#include "ui/controls/ColorEdit.h"
#include "ui/dialogs/CeMapDlg.h"
#include "ui/results/ResultSort.h"

using results::CPropertyPage_LBResult;
using results::CPropertyPage_RDTResult;

namespace {

// Runs the two result pages inside the real window against a station folder built in the test's
// own folder and a simulated drive. A test creates the window first, which builds the page through
// the factory from Pages, then calls Drive, opens the tab and starts Show Result. The result comes
// from a job that ends later, so the tests poll until the button is enabled again before they read
// any control. The drive mapping, bridge mode, parameter paths and sort direction are globals
// shared with the pages, which is why SetUp and TearDown put them in a known state.
class ResultPagesWindowTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        // The captions below are what the label checks compare with, so a changed text here must
        // change there too.
        Settings("TestStation=MP\r\nLanguage=1\r\n");
        WriteFile("Configuration/System/ENG.ini",
                  "[LaterBad Result]\r\nIDC_STATIC_LB_DISK=Disk :\r\nID_BTN_LB_SHOW_RESULT=Show Result\r\n"
                  "IDC_STATIC_LB_RESULT=Later Bad Result :\r\n[RDT Result]\r\nIDC_STATIC_DISK=Disk :\r\n"
                  "ID_BTN_SHOW_RESULT=Show Result\r\nIDC_STATIC_RDT_RESULT=RDT Result :\r\n");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address= PC01 \r\n");
        // The first demo image is written to the folder under its own name, and the same name goes
        // into ISP_MPBINCode further down. Both must come from bins.at(0), or the parameter file
        // would point at a file that is not there.
        const auto bins = qtest::binfile::DemoBinFiles();
        qtest::binfile::WriteFileBytes(Folder() / bins.at(0).name, bins.at(0).bytes);
        // The station's settings of the default drive, with the demo MP image.
        WriteFile("param.ini", qtest::DataFile("param.ini"));
        WriteFile("paramFDB.ini", qtest::DataFile("paramFDB.ini"));
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        // These two keys override the copied parameter files, so they must follow both the copies
        // and the Set calls that supply the paths.
        qp::IniWriteString("Device Info", "ISP_MPBINCode", ".\\" + bins.at(0).name, ParamIniPath.Get());
        qp::IniWriteString("Flash Info", "Flh_MPBinType", "8312", ParamFdbIniPath.Get());
        // Reads the key back so that a write that went astray stops the test here, and not later
        // as a scan result that is hard to explain.
        ASSERT_EQ(qp::IniReadString("Flash Info", "Flh_MPBinType", "", 260, ParamFdbIniPath.Get()), "8312");
        BuildErrorCodeMap();
        // A header click changes this global. Starting from false makes the first click of each
        // test sort descending, whichever test ran before.
        results::ResultSortDescending = false;
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the pointer may still be null
        // here; reset accepts that.
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
        LaterBadResultActive.store(0);
        RdtResultActive.store(0);
    }
    // Disk 1 behind a USB bridge, mapping entry 1.
    void Drive(const std::string& keys)
    {
        // The keys are appended behind the Drive line and so belong to the [Disk 1] section,
        // unless they open a section of their own.
        simulation = std::make_unique<qtest::ScopedSimWorld>("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n" + keys);
        // A fatal assertion returns from Drive only. The calling test goes on, with the mapping
        // entry still unset.
        ASSERT_TRUE(simulation->World()) << simulation->Error();
        UsbBridgeMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        // Copies the 8 characters of the path without a terminator; the zero after them comes from
        // the memset just before.
        std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
    }
    // The page of a bit, its picker listing port 1 (the port files of the
    // picker have tests of their own).
    static std::map<int, CPropertySheetWithLogoDlg::PageFactory> Pages(CResultPageWidget** page, int bit)
    {
        // The factory stores the new page through the caller's pointer, so that variable has to be
        // alive while the window builds its pages and stays null until then. Bit 5 gives the
        // LaterBad page, any other bit the RDT page.
        return {{bit, [page, bit]() -> QWidget* {
                     *page = bit == 5 ? MakeLaterBadResultPage() : MakeRdtResultPage();
                     (*page)->ResultPage().ListPorts = [] {
                         // Builds a fresh listing at each call, so listing the drives again still
                         // ends with a single entry. Port 1 leads to device 1, the disk that Drive
                         // sets up.
                         results::PortListing listing;
                         listing.items = {"1"};
                         listing.portDevice[1] = 1;
                         return listing;
                     };
                     return *page;
                 }}};
    }
    // Clicks the middle of the tab as an operator would, then polls, as the page change need not
    // be finished when the click returns.
    static void OpenTab(QTabWidget* tabs, QWidget* page)
    {
        QTabBar* bar = tabs->tabBar();
        const int index = tabs->indexOf(page);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_SOON_EQ(tabs->currentIndex(), index);
    }
    // Controls carry their number in decimal as object name. A missing one is recorded as a
    // failure but null is still returned, so a test that goes on to use the pointer needs an
    // ASSERT of its own.
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static QString StatusText(QWidget& page, int id) { return Named<CColorEdit>(page, id)->text(); }
    // Qt emits activated for a user's choice only, not for setCurrentIndex, so the signal is sent
    // by hand to reach the code behind the picker.
    static void Choose(QComboBox* disk, int index)
    {
        disk->setCurrentIndex(index);
        emit disk->activated(index);
    }
    static void Save(QWidget& window, const char* name)
    {
        QDir().mkpath(uitest::ScreenshotFolder());
        const QString file = uitest::ScreenshotFolder() + "/" + name;
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    // A cell without an item counts as an empty string, which keeps one entry per row and the
    // positions comparable.
    static QStringList Column(QTableWidget* table, int column)
    {
        QStringList cells;
        for (int r = 0; r < table->rowCount(); ++r)
            cells << (table->item(r, column) ? table->item(r, column)->text() : QString());
        return cells;
    }

    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

TEST_F(ResultPagesWindowTest, LaterBadResultScanSortAndCeMap)
{
    CResultPageWidget* page = nullptr;
    // The mask 0x7D is binary 1111101: bits 4 and 5 are both set, so it covers the page under test
    // here as well as the one in the RDT test.
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x7D, nullptr, Pages(&page, 5));
    window.resize(1366, 768);
    window.show();
    // The world's file comes after the production page chose its parameter file.
    Drive("RunningCode = Boot\nFlashImage = None\nRdtMode = 1\nCeCount = 4\nRunInfoCeMap = 0x0007\n"
          "Fault1 = BadBlocks blocks=0:5,0:17,1:9\n");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "326");
    QTabWidget* tabs = window.Tabs();
    EXPECT_EQ(tabs->tabText(tabs->indexOf(page)), "LaterBad Result");
    OpenTab(tabs, page);
    EXPECT_EQ(Named<QLabel>(*page, CPropertyPage_LBResult::kResultLabel)->text(), "Later Bad Result :");

    auto* disk = Named<QComboBox>(*page, CPropertyPage_LBResult::kDisk);
    auto* show = Named<QPushButton>(*page, CPropertyPage_LBResult::kShowResult);
    ASSERT_EQ(disk->count(), 1);
    // A limit of 10 bad blocks per plane for the scan.
    auto* limit = Named<QLineEdit>(*page, CPropertyPage_LBResult::kLimitEdit);
    EXPECT_FALSE(limit->isEnabled());
    QTest::mouseClick(Named<QCheckBox>(*page, CPropertyPage_LBResult::kLimitCheck), Qt::LeftButton);
    ASSERT_TRUE(limit->isEnabled());
    // Selects the old content so that the typed digits replace it and are not added to it.
    limit->selectAll();
    QTest::keyClicks(limit, "10");
    // Opening the list lists the drives anew, with none chosen.
    QTest::mouseClick(disk, Qt::LeftButton);
    // The click left the popup open; it is closed so that it does not take the input meant for the
    // page.
    disk->hidePopup();
    EXPECT_EQ(disk->count(), 1);
    EXPECT_EQ(page->ResultPage().Control(CPropertyPage_LBResult::kDisk).selection, -1);
    Choose(disk, 0);   // choosing a port runs Show Result
    // Checked before any event is processed: the button must be disabled as soon as the choice
    // returns, or the wait below could pass before the job began.
    EXPECT_FALSE(show->isEnabled());
    ASSERT_SOON_WITHIN(show->isEnabled(), 20000);
    {
        // The report path has backslashes, which are turned into slashes for ReadFile. The report
        // is read and printed only when the status is wrong.
        std::string path = results::MakeJobPaths("QC", 1).reportPath;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        EXPECT_EQ(StatusText(*page, CPropertyPage_LBResult::kStatus), "Pass") << ReadFile(path);
    }
    // The drive now runs the MP image's burner code: Show Result again.
    QTest::mouseClick(show, Qt::LeftButton);
    // Waits for the runner as well as the button, so that the lists are read and sorted with no
    // job still filling them.
    ASSERT_SOON_WITHIN(!page->ResultPage().Running() && show->isEnabled(), 20000);
    EXPECT_EQ(StatusText(*page, CPropertyPage_LBResult::kStatus), "Pass");

    QTableWidget* early = page->ListWidget(CPropertyPage_LBResult::kListEarlyBlocks);
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->isVisible());
    // The blocks appear in the order of the fault key: 0:5, 0:17 and 1:9 give 5, 17 and 9, the
    // number behind each colon.
    EXPECT_EQ(Column(early, 4), (QStringList{"5", "17", "9"}));
    QHeaderView* header = early->horizontalHeader();
    // Five pixels into the section of column 4, in viewport coordinates, which also hold when the
    // table is scrolled sideways.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
    // Text order compares the first characters, 9 over 5 over 1, so 17 comes last. By value the
    // order would be 17, 9, 5.
    EXPECT_EQ(Column(early, 4), (QStringList{"9", "5", "17"})) << "descending, as bytes";
    EXPECT_TRUE(results::ResultSortDescending);
    uitest::ExpectShownControlsInside(*page);
    Save(window, "laterbad-result.png");

    // "..." : the CE map dialog of the chosen drive, shown once its start-up ran.
    bool seen = false;
    // The steps must be in place before the click on "...", because the dialog runs modally inside
    // that click and the checks happen while it is open.
    uitest::ModalSteps steps({[&](QWidget* modal) {
        auto* dialog = qobject_cast<CCeMapDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        // The first label shows four ones for CeCount = 4. The second follows RunInfoCeMap: 0x0007
        // has bits 0 to 2 set, hence three ones, lowest bit first.
        EXPECT_EQ(dialog->findChild<QLabel*>("1911")->text(), "1 1 1 1 0 0 0 0   0 0 0 0 0 0 0 0 ");
        EXPECT_EQ(dialog->findChild<QLabel*>("1783")->text(), "1 1 1 0 0 0 0 0   0 0 0 0 0 0 0 0 ");
        QDir().mkpath(uitest::ScreenshotFolder());
        EXPECT_TRUE(dialog->grab().save(uitest::ScreenshotFolder() + "/ce-map.png"));
        // Ends the dialog; the click that opened it can return only after this.
        QTest::mouseClick(dialog->findChild<QPushButton*>("2"), Qt::LeftButton);
    }});
    QTest::mouseClick(Named<QPushButton>(*page, CPropertyPage_LBResult::kCeMap), Qt::LeftButton);
    EXPECT_TRUE(seen);

    // Load Data of a burn-in log: the page changes to its burn-in view.
    WriteFile("burnin.txt",
              "   Temperature_Time Log: \r\n"
              "   [OB]   CE: 1, CH: 0, Die: 0, Plane0=3, Plane1=4 \r\n"
              "   [RB_SLC] CE: 1, CH: 0, Die: 0, Plane0=0, Plane1=1 \r\n");
    // Stands in for the file dialog and is removed right after the click, so that no later dialog
    // gets this answer.
    qui::SetFileDialogScriptForTesting([](qui::FileDialogKind, const production::PageView::FileRequest& request) {
        EXPECT_EQ(request.filter, "(*.txt)|*.txt||");
        return std::string("burnin.txt");
    });
    QTest::mouseClick(Named<QPushButton>(*page, CPropertyPage_LBResult::kLoadData), Qt::LeftButton);
    qui::SetFileDialogScriptForTesting({});
    EXPECT_FALSE(page->ListWidget(CPropertyPage_LBResult::kListCurrentLater)->isVisible());
    EXPECT_FALSE(Named<QLineEdit>(*page, CPropertyPage_LBResult::kEarlyCount)->isVisible());
    EXPECT_EQ(Named<QLabel>(*page, CPropertyPage_LBResult::kLabelEarly)->text(), "Bad Block(Plane)");
    // The [OB] line becomes row "OB" and the [RB_SLC] line "SLC Bad"; the temperature heading
    // gives no row.
    EXPECT_EQ(Column(page->ListWidget(CPropertyPage_LBResult::kListEarly), 0), (QStringList{"OB", "SLC Bad"}));
    uitest::ExpectShownControlsInside(*page);
}

TEST_F(ResultPagesWindowTest, RdtResultReadsTheBurnInLog)
{
    CResultPageWidget* page = nullptr;
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x7D, nullptr, Pages(&page, 4));
    window.resize(1366, 768);
    window.show();
    // The log writer returns the keys that tie its files to the simulated drive. The 42 passed
    // here is the count expected back in the kEcc field.
    Drive(qtest::WriteFinishedBurnInLogs(std::filesystem::current_path().string(), 42));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), "324");
    QTabWidget* tabs = window.Tabs();
    EXPECT_EQ(tabs->tabText(tabs->indexOf(page)), "RDT Result");
    OpenTab(tabs, page);

    auto* disk = Named<QComboBox>(*page, CPropertyPage_RDTResult::kDisk);
    auto* show = Named<QPushButton>(*page, CPropertyPage_RDTResult::kShowResult);
    ASSERT_EQ(disk->count(), 1);
    // No port is chosen first: the click works on the one entry the picker already lists.
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_SOON_WITHIN(!page->ResultPage().Running() && show->isEnabled(), 20000);
    EXPECT_EQ(StatusText(*page, CPropertyPage_RDTResult::kStatus), "Pass");
    EXPECT_EQ(Named<QLineEdit>(*page, CPropertyPage_RDTResult::kEcc)->text(), "42");
    QTableWidget* later = page->ListWidget(CPropertyPage_RDTResult::kListLater);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->rowCount(), 2);
    EXPECT_EQ(Named<QLineEdit>(*page, CPropertyPage_RDTResult::kEraseFail)->text(), "1");
    QHeaderView* header = later->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(10) + 5, header->height() / 2));
    EXPECT_EQ(Column(later, 10).first(), "Read uncorrectable fail") << "descending by fail type";
    uitest::ExpectShownControlsInside(*page);
    Save(window, "rdt-result.png");
}

}  // namespace
