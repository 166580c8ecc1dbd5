// The block map dialog, offscreen: the port's report found where the result
// pages keep it, else asked for; its grids and legend filled; the CE buttons
// scrolling one group (380 pixels); and its screenshot on a scan report with
// early, later and cause marks.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "foundation/Globals.h"
#include "tests/support/TestData.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ReportListCtrl.h"
#include "ui/dialogs/BlockMapDlg.h"

namespace {

// Stands in for the page that would show a file picker. Every request is kept in asked, so a test
// can check both that a question came and what it offered; answer goes back unchanged. An object
// whose answer is left unset plays the cancelled picker.
struct FileAnswer : production::PageView {
    std::string answer;
    std::vector<FileRequest> asked;
    std::string AskOpenFile(const FileRequest& request) override
    {
        asked.push_back(request);
        return answer;
    }
};

class BlockMapDlgTest : public uitest::ControlTest {
protected:
    // ParamIniPath is a global, so its old value is kept here and put back in TearDown; otherwise
    // the path set for this fixture would leak into tests that run later in the same process.
    void SetUp() override
    {
        previous = ParamIniPath.Get();
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO1\r\n");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=00E04C680123\r\n");
        ParamIniPath.Set(".\\param.ini");
    }
    void TearDown() override { ParamIniPath.Set(previous); }
    std::string previous;
};

TEST_F(BlockMapDlgTest, ThePortsReportIsLoadedWithoutAsking)
{
    const std::string path = results::ResultReportPath("QC", 4);
    // The report path starts with two characters that are cut off here, and its backslashes become
    // slashes, so the file can be written below the test folder. The dialog is still compared with
    // the untouched path.
    std::string relative = path.substr(2);
    for (char& c : relative)
        if (c == '\\') c = '/';
    WriteFile(relative, qtest::DataFile("results/laterbad.txt"));
    FileAnswer files;
    CBlockMapDlg dlg(4, "QC", &files);
    // Loading happens in the constructor: the dialog is neither shown nor run here, yet the grids
    // are full and no request was recorded.
    EXPECT_TRUE(files.asked.empty());
    EXPECT_EQ(dlg.LoadedPath(), path);
    EXPECT_EQ(dlg.Grid(1)->GetItemText(2, 22), "1_Erase-RDT");
    EXPECT_EQ(dlg.Grid(0)->GetItemCount(), 129);
    EXPECT_EQ(dlg.Legend()->GetItemText(3, 1), "RUN");
}

TEST_F(BlockMapDlgTest, AMissingReportIsAskedForInItsFolder)
{
    WriteFile("picked.txt", qtest::DataFile("results/laterbad.txt"));
    FileAnswer files;
    files.answer = "picked.txt";
    CBlockMapDlg dlg(2, "RDTlog", &files);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0].filter, "(*.txt)|*.txt||");
    EXPECT_EQ(files.asked[0].folder, results::ResultReportFolder("RDTlog"));
    EXPECT_EQ(dlg.Grid(0)->GetItemText(1, 2), "0_Early Bad");

    FileAnswer cancel;
    CBlockMapDlg empty(2, "RDTlog", &cancel);
    // Without a report the grid has no rows, but its 137 columns and the four legend rows are
    // there, so neither depends on a loaded file.
    EXPECT_EQ(empty.Grid(0)->GetItemCount(), 0);
    EXPECT_EQ(empty.Grid(0)->Model()->columnCount(), 137);
    EXPECT_EQ(empty.Legend()->GetItemCount(), 4);
}

TEST_F(BlockMapDlgTest, CeButtonsScrollOneGroupAndScreenshot)
{
    WriteFile("picked.txt", qtest::DataFile("results/laterbad.txt"));
    FileAnswer files;
    files.answer = "picked.txt";
    CBlockMapDlg dlg(2, "QC", &files);
    dlg.show();
    QApplication::processEvents();
    QScrollBar* bar0 = dlg.Grid(0)->horizontalScrollBar();
    QScrollBar* bar1 = dlg.Grid(1)->horizontalScrollBar();
    // ASSERT_NE leaves only the lambda, not the test. A missing button is reported with its id and
    // the following steps still run.
    auto click = [&](const char* id) {
        auto* b = dlg.findChild<QPushButton*>(id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    click("1272");
    click("1272");
    // Two clicks of 380 pixels each make 760. Buttons 1272 and 1307 move the first grid right and
    // left, 1896 and 1897 the second, and the two bars are checked apart from each other.
    EXPECT_EQ(bar0->value(), 760);   // the third CE's group at the left edge
    click("1307");
    EXPECT_EQ(bar0->value(), 380);
    click("1896");
    EXPECT_EQ(bar1->value(), 380);
    click("1897");
    click("1897");
    // The first click takes the bar from 380 to 0 and the second finds it at its start, where it
    // has to stay.
    EXPECT_EQ(bar1->value(), 0);
    // Brings the first grid from 380 back to 0, so the screenshot begins with the first group.
    click("1307");

    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/block-map.png";
    uitest::ExpectShownControlsInside(dlg);
    EXPECT_LE(dlg.width(), 1366);
    EXPECT_LE(dlg.height(), 768);
    EXPECT_TRUE(dlg.grab().save(file)) << file.toStdString();
    click("2");
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
