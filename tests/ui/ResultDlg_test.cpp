// The Result Message dialog, offscreen: the report tail in its list, the
// folder button through the desktop opener, the button caption from the
// language file, and Space closing it in the RDTResult station only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Path.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/ResultDlg.h"
#include "tests/support/QtSoon.h"

using namespace production;

namespace {

class ResultDlgTest : public uitest::ControlTest {
protected:
    static constexpr const char* kReport = ".\\D_Reports\\PC01_3_Report.txt";
    // Writes the report with a write time of its own, so that every write
    // is a change the tail sees.
    void WriteReport(const std::string& text)
    {
        const std::filesystem::path real(qp::MapPath(kReport));
        std::filesystem::create_directories(real.parent_path());
        std::ofstream(real, std::ios::binary | std::ios::trunc) << text;
        m_Stamp += std::chrono::seconds(1);
        std::filesystem::last_write_time(real, m_Stamp);
    }
    static QStringList Lines(QListWidget* list)
    {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

private:
    std::filesystem::file_time_type m_Stamp = std::filesystem::file_time_type::clock::now();
};

TEST_F(ResultDlgTest, ListFollowsTheReport)
{
    Settings("TestStation=MP\r\n");
    CResultDlg dialog(3, kReport, ".\\D_Reports\\");
    dialog.show();
    QListWidget* list = dialog.List();
    EXPECT_EQ(dialog.windowTitle(), "Result :  Tester [ 3 ]");
    EXPECT_EQ(list->count(), 0);   // no report yet

    WriteReport("first\r\n\r\nsecond   \r\n");
    ASSERT_SOON_EQ(Lines(list), (QStringList{"first", "second"}));

    WriteReport("first\r\n\r\nsecond\r\nthird\r\n\r\nfourth\r\n");
    ASSERT_SOON_EQ(Lines(list), (QStringList{"first", "second", "third", "fourth"}));
    EXPECT_EQ(list->currentRow(), 3);

    // Rewritten shorter: emptied, then refilled at the next change.
    WriteReport("new\r\n");
    ASSERT_SOON_EQ(list->count(), 0);
    WriteReport("new\r\nrun\r\n");
    ASSERT_SOON_EQ(Lines(list), (QStringList{"new", "run"}));
    EXPECT_EQ(list->currentRow(), 1);

    // Lines scroll sideways over 1500 pixels, however short they are.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 1500 - list->viewport()->width());
}

TEST_F(ResultDlgTest, SpaceClosesInTheRdtResultStationOnly)
{
    const struct {
        const char* station;
        bool closes;
    } cases[] = {{"RDTResult", true}, {"0MB", true}, {"MP", false}, {"QC", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.station);
        Settings(std::string("TestStation=") + c.station + "\r\n");
        CResultDlg dialog(1, kReport, ".\\D_Reports\\");
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QTest::keyClick(&dialog, Qt::Key_Space);
        EXPECT_EQ(!dialog.isVisible(), c.closes);
        if (!c.closes) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_FALSE(dialog.isVisible());
        }
    }
}

TEST_F(ResultDlgTest, FolderButtonCaptionFromTheLanguageFileAndOpensThroughTheOpener)
{
    Settings("Language=1\r\n");
    WriteFile("Configuration/System/ENG.ini", "[Result Dialog]\r\nIDC_BUTTON_Open=   Open Folder  \r\n");
    std::vector<std::pair<std::string, std::string>> calls;
    const DesktopOpener saved = DesktopOpenerHook();
    DesktopOpenerHook() = [&](const std::string& verb, const std::string& path) {
        calls.emplace_back(verb, path);
        return true;
    };
    {
        CResultDlg dialog(2, kReport, "D:\\Reports\\WO1\\");
        auto* button = dialog.findChild<QPushButton*>("1272");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Open Folder");
        button->click();
    }
    // Without the key the caption is empty.
    WriteFile("Configuration/System/ENG.ini", "[Result Dialog]\r\nUnknown=u\r\n");
    CResultDlg dialog(2, kReport, "D:\\Reports\\WO1\\");
    EXPECT_EQ(dialog.findChild<QPushButton*>("1272")->text(), "");
    EXPECT_EQ(dialog.LoadCaption(1), "u");   // any other control reads "Unknown"
    DesktopOpenerHook() = saved;
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"explore", "D:\\Reports\\WO1\\"}}));
}

}  // namespace
