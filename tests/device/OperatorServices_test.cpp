/*
 * Checks the flash ID mask lookup, the creation of the report folders with their error log, and
 * the replaceable report clock. These services keep process-wide state, so a test that changes it
 * must put it back before the next one runs. The fixture gives each test its own temporary folder,
 * against which the relative Windows-style paths are resolved. The mask is also read from several
 * threads while its source is being replaced.
 */
#include "device/OperatorServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/TempFolder.h"

namespace {

class OperatorServicesTest : public qtest::TempFolderTest {
protected:
    // An empty function removes the mask source, and the path is cleared as well; otherwise a
    // later test would read this one's mask.
    void TearDown() override {
        device::SetFlashIdMaskSource({});
        ParamFdbIniPath.Clear();
    }
};

// Shows the order of precedence: a source that is set wins over FlhIDMask in [Options], and the
// built-in mask applies when neither exists. The text from the file comes back unchanged, blanks
// included.
TEST_F(OperatorServicesTest, FlashIdMaskFromThePageOrFromParamFdb) {
    ParamFdbIniPath.Set(".\\paramFDB.ini");
    EXPECT_EQ(device::GetFlashIdMask(), "FF036F000F3200");
    WriteFile("paramFDB.ini", "[Options]\r\nFlhIDMask=FF FF FF 00 0F 32 00\r\n");
    EXPECT_EQ(device::GetFlashIdMask(), "FF FF FF 00 0F 32 00");
    device::SetFlashIdMaskSource([] { return std::string("00000000000000"); });
    EXPECT_EQ(device::GetFlashIdMask(), "00000000000000");
}

TEST_F(OperatorServicesTest, MaskSourceMayBeSwappedWhileWorkersRead) {
    // Set before the readers start, as they accept just the two test masks and would fail on the
    // built-in one.
    device::SetFlashIdMaskSource([] { return std::string("AAAAAAAAAAAAAA"); });
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([] {
            for (int n = 0; n < 2000; ++n) {
                const std::string mask = device::GetFlashIdMask();
                // A mask must be seen whole, either old or new, never a mixture of both.
                ASSERT_TRUE(mask == "AAAAAAAAAAAAAA" || mask == "BBBBBBBBBBBBBB") << mask;
            }
        });
    }
    for (int n = 0; n < 200; ++n) {
        device::SetFlashIdMaskSource([] { return std::string("BBBBBBBBBBBBBB"); });
        device::SetFlashIdMaskSource([] { return std::string("AAAAAAAAAAAAAA"); });
    }
    // Joining comes before the end of the test: destroying a running thread object ends the
    // process, and TearDown would take the source away from the readers.
    for (auto& reader : readers) reader.join();
}

TEST_F(OperatorServicesTest, ReportFoldersAndTheErrorLogHeaderOnce) {
    ASSERT_TRUE(device::SetupReportFolders(".\\Report\\04_MP", ".\\Report\\04_MP\\Error_Init.log"));
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "Report/04_MP/D_Reports"));
    EXPECT_TRUE(std::filesystem::is_directory(Folder() / "Report/04_MP/Fail_Log"));
    const std::string log = ".\\Report\\04_MP\\Error_Init.log";
    EXPECT_EQ(qp::IniReadString("Error List", "[Year-Month-Day Hour:Min:Sec]   SlotNo:No   SN:xxxxx", "", 100, log),
              "--Error_Code:Error_Msg");

    // An existing log is left as it is.
    qp::IniDeleteSection("Error List", log);
    // This single entry replaces the header. If the second setup call wrote the header again, the
    // section would hold two keys.
    qp::IniWriteString("Error List", "[2024-01-01 00:00:00]   SlotNo:01   SN:A", " 0x400:x", log);
    ASSERT_TRUE(device::SetupReportFolders(".\\Report\\04_MP", log));
    EXPECT_EQ(qp::IniKeyNames("Error List", log).size(), 1u);
}

TEST_F(OperatorServicesTest, ReportFolderThatCannotBeMadeIsRefused) {
    // A plain file takes the name of the parent folder, so nothing can be created beneath it.
    WriteFile("Report", "a file where the folder should go");
    EXPECT_FALSE(device::SetupReportFolders(".\\Report\\04_MP", ".\\Report\\04_MP\\Error_Init.log"));
}

TEST_F(OperatorServicesTest, ReportClockCanBeFixed) {
    device::SetReportClockForTesting([] { return qp::CalendarTime{2030, 1, 2, 3, 4, 5, 0, 3}; });
    EXPECT_EQ(device::ReportTimeNow().year, 2030);
    // TearDown does not reset the clock, so the test itself returns to real time.
    device::SetReportClockForTesting({});
    EXPECT_NE(device::ReportTimeNow().year, 2030);
}

}  // namespace
