// The run's files: the kind folders and what they hold, the serial-number
// record, the summary logs, the yield reset and the temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/ErrorCode.h"
#include "foundation/Station.h"
#include "platform/SystemInfo.h"
#include "tests/production/RunFixture.h"
#include "tests/support/ScriptedAnswerer.h"
#include "ui/production/RunFiles.h"

using namespace production;
namespace fs = std::filesystem;

namespace {

// Checks the folders and files around a run by calling the run-file functions on a small parameter
// set and reading the written files back. Setup builds the folder trees and log headers, the
// summary functions then add counts to those logs, and the yield reset takes them back to zero. A
// second fixture covers the temporary folder, which is deleted and made again, or has its block
// files zeroed when deletion fails. The last tests check plain text builders, one of which reads
// the global slot tables and so has to restore them.
class RunFilesTest : public runtest::RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        // WorkingNo has blanks around it while the expected paths and logs hold plain WO7, so the
        // trimming is tested along with the folder names.
        WriteFile("param.ini",
                  "[General Info]\r\nWorkingNo= WO7 \r\nModelName=QS-1\r\nMaxCurrent=450\r\n"
                  "[Log Path]\r\nSetLogFolderPath=.\\Logs\r\n"
                  "[Device Info]\r\nISP_MPBINCode=.\\15002C0100MP0101.bin\r\nSATASpeed=6\r\n"
                  "[Options]\r\nOnlyDoISP=0\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_Type=B17A\r\nFlh_Capacity=512\r\nFlh_ID=2C A4 64\r\n");
    }
    // Spells the path out instead of calling KindFolderPath, so an error in that function cannot
    // hide in the expected values.
    static std::string Kind(const char* kind) { return std::string(".\\Logs\\WO7\\") + kind; }
};

TEST_F(RunFilesTest, EveryKindFolderGetsItsTree)
{
    WriteFile("param.ini", ReadFile("param.ini") + "[Log]\r\nsave_current=1\r\n");
    const RunFolderSetup setup = SetupRunFolders(3);
    ASSERT_TRUE(setup.written);
    // Station 3 decides which folder is reported back, but the trees of the other kinds are made
    // in the same call, as the loop below checks.
    EXPECT_EQ(setup.reportFolder, Kind("MP"));
    EXPECT_EQ(setup.totalLogPath, Kind("MP") + "\\Total_Init.log");
    EXPECT_EQ(setup.stationLabel, "04_MP(" + std::to_string(GetEraseType()) + ")");
    EXPECT_FALSE(setup.boardControlsShown);
    // Maps a kind folder to the word in its WO_ file name. The two differ for RDTlog and QC, which
    // both use Init.
    const std::map<std::string, std::string> listWords = {
        {"RDTtest", "RDTtest"}, {"MP", "MP"}, {"EA", "EA"}, {"RDTlog", "Init"},
        {"QC", "Init"}, {"RMADBG", "RMADBG"}, {"ScanBB", "ScanBB"}};
    for (const auto& [kind, word] : listWords) {
        SCOPED_TRACE(kind);
        const fs::path folder = Folder() / "Logs/WO7" / kind;
        for (const char* sub : {"D_Reports", "Fail_Log", "Pass_Log", "Current"})
            EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
        EXPECT_TRUE(fs::is_empty(folder / "Pass_Log"));
        const std::string base = Kind(kind.c_str());
        const std::string total = base + "\\Total_Init.log";
        EXPECT_EQ(Ini(total, "General Info", "MPVersion"), "2.0a");
        EXPECT_EQ(Ini(total, "General Info", "WorkingNo"), "WO7");
        EXPECT_EQ(Ini(total, "General Info", "NetCardID"), "PC01");
        EXPECT_EQ(Ini(total, "General Info", "TestStation"), "MP");
        EXPECT_EQ(Ini(total, "Flash Info", "Flh_ID"), "2C A4 64");
        // The capacity comes from Flh_Capacity in paramFDB.ini, not from param.ini.
        EXPECT_EQ(Ini(total, "Card Info", "Capacity"), "512");
        EXPECT_EQ(Ini(total, "Options", "DDRSize"), "32");
        EXPECT_EQ(Ini(total, "Total Results", "Total"), "0");
        EXPECT_EQ(Ini(total, "Time", "Start Time"), "2024-05-07 09:03:01");
        // The heading line is stored as an INI entry: the column pattern is the key and the error
        // pattern the value. ErrorCode=count in the summary log works the same way.
        EXPECT_EQ(Ini(base + "\\Error_Init.log", "Error List", "[Year-Month-Day Hour:Min:Sec]   SlotNo:No   SN:xxxxx"),
                  "--Error_Code:Error_Msg");
        const std::string summary = base + "\\_Summary.log";
        // The key exists but stays empty until the summary is written at the end of a loop.
        EXPECT_EQ(Ini(summary, "Time", "End Time"), "");
        EXPECT_EQ(Ini(summary, "Results", "TotalErrorCount"), "0");
        EXPECT_EQ(Ini(summary, "ErrorList", "ErrorCode"), "count");
        EXPECT_EQ(Ini(base + "\\SATA_RecordSN.ini", "Tester-24 Error", "[Year-Month-Day-Hour-Minute-Second]"),
                  "xxxxxxxxxxxxxxxxxxxx");
        // "Init" is only in the QC and RDTlog file names: the first text carries the kind's own word.
        const std::string list = ReadFile("Logs/WO7/" + kind + "/WO_WO7_" + word + ".txt");
        // rfind with position 0 tests whether the text begins with this prefix.
        EXPECT_EQ(list.rfind("WO7\\" + kind + "\\PC01\\", 0), 0u) << list;
    }
    // The serial-number file on the drive of the working folder (D: here).
    EXPECT_TRUE(fs::exists(Folder() / "drive_d/SATA_Setting.ini"));
}

TEST_F(RunFilesTest, WithoutALogPathTheFoldersAreNamedByWorkOrderAndComputer)
{
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO7\r\n");
    std::string computer = qp::ComputerName();
    // At most 15 characters of the computer name go into the folder name; a shorter name such as
    // PC01 is used whole.
    EXPECT_EQ(KindFolderPath("QC"), ".\\WO7_" + computer.substr(0, 15) + "\\QC");
    const RunFolderSetup setup = SetupRunFolders(5);
    EXPECT_EQ(setup.stationLabel, "QC");
    EXPECT_EQ(SetupRunFolders(6).stationLabel, "07_UpdateFW");
    // Station 10 shows the board controls, while station 3 in the test above does not.
    EXPECT_TRUE(SetupRunFolders(10).boardControlsShown);
}

TEST_F(RunFilesTest, AStationOutsideTheTableIsRefused)
{
    qtest::ScriptedAnswerer answers;
    const RunFolderSetup setup = SetupRunFolders(12);
    EXPECT_FALSE(setup.stationValid);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Test Station error!");
    // The station is checked before any folder is made, so a refused setup leaves nothing behind.
    EXPECT_FALSE(fs::exists(Folder() / "Logs"));
}

TEST_F(RunFilesTest, AnUnwritableLogPathStopsTheSetupAndSaysSo)
{
    // A plain file takes the name of the log folder, so creating a directory below it must fail.
    WriteFile("Logs", "a file where the folder should be");
    qtest::ScriptedAnswerer answers;
    EXPECT_FALSE(SetupRunFolders(3).written);
    // One message in total, although several kind folders would have failed in the same way.
    EXPECT_EQ(answers.Count(), 1u);
}

TEST_F(RunFilesTest, TheStartSerialNumberComesFromLastSnOrTheRule)
{
    struct Case {
        const char* file;
        const char* expected;
        const char* startSnWritten;
    };
    // Last SN comes first: it is trimmed, then padded with zeros on the left or cut to its last
    // characters, so 123 with length 8 gives 00000123 and ABCDEFGHIJ with length 4 gives GHIJ.
    // Without a length, 20 characters are used. With no Last SN the number comes from SerialNum,
    // or else starts at 1, and in these two cases it is also written back as Start SN.
    const Case cases[] = {
        {"[Global_Setting]\r\nLast SN=123\r\n[General Info]\r\nSerialNumLength=8\r\n", "00000123", "<absent>"},
        {"[Global_Setting]\r\nLast SN= ABCDEFGHIJ \r\n[General Info]\r\nSerialNumLength=4\r\n", "GHIJ", "<absent>"},
        {"[Global_Setting]\r\nLast SN=77\r\n", "00000000000000000077", "<absent>"},
        {"[General Info]\r\nSerialNum=SN0005\r\n", "SN0005", "SN0005"},
        {"[Global_Setting]\r\nSN_Log_Path=\r\n", "00000000000000000001", "00000000000000000001"},
    };
    for (const Case& c : cases) {
        // The file is rewritten for each case, because the call itself may add Start SN to it.
        WriteFile("drive_c/SATA_Setting.ini", c.file);
        EXPECT_EQ(StartSerialNumber("C:\\SATA_Setting.ini"), c.expected) << c.file;
        EXPECT_EQ(Ini("C:\\SATA_Setting.ini", "Global_Setting", "Start SN"), c.startSnWritten) << c.file;
    }
}

TEST_F(RunFilesTest, AnExistingSerialNumberRecordKeepsItsTesterEntries)
{
    WriteFile("drive_d/SATA_Setting.ini", "[Global_Setting]\r\nLast SN=5\r\n");
    ASSERT_TRUE(SetupRunFolders(3).written);
    const std::string record = Kind("MP") + "\\SATA_RecordSN.ini";
    EXPECT_EQ(Ini(record, "Serial Number", "Start Serial Number"), "00000000000000000005");
    // Plays the part of a tester that has recorded a drive between the two setups.
    qp::IniWriteString("Tester-3 PASS", "[2024-05-07-09-03-01]", "SN42", record);
    qp::IniWriteString("Serial Number", "Last Serial Number", "SN42", record);
    WriteFile("drive_d/SATA_Setting.ini", "[Global_Setting]\r\nLast SN=9\r\n");
    ASSERT_TRUE(SetupRunFolders(3).written);
    EXPECT_EQ(Ini(record, "Serial Number", "Start Serial Number"), "00000000000000000009");
    // The second setup renews the start number and empties the last one, but leaves the entries in
    // the tester sections alone.
    EXPECT_EQ(Ini(record, "Serial Number", "Last Serial Number"), "");
    EXPECT_EQ(Ini(record, "Tester-3 PASS", "[2024-05-07-09-03-01]"), "SN42");
}

TEST_F(RunFilesTest, SummaryLogsCountPassesAndFailuresByErrorNumber)
{
    const std::string folder = devtest::kRunFolder;
    const std::string total = folder + "\\Total_Init.log";
    const std::string summary = folder + "\\_Summary.log";
    ASSERT_TRUE(WriteSummaryStart(summary));
    std::vector<std::string> results(48, "H_F8");
    // Of the first eight, H_AF, T_01 and P_A01 are not counted, which leaves 5: one pass and four
    // failures, T_x06, Q_Z77, ABC and the empty text.
    const std::vector<std::string> loop = {"0_00", "T_x06", "H_AF", "T_01", "P_A01", "Q_Z77", "ABC", "", "0_00"};
    std::copy(loop.begin(), loop.end(), results.begin());
    // The ninth slot is past the slot count: not counted.
    YieldCounts counts = WriteSummaryLogs(folder, results, 8);
    EXPECT_EQ(counts.total, 5);
    EXPECT_EQ(counts.good, 1);
    EXPECT_EQ(counts.bad, 4);
    // Missing, the Total log got its run record first.
    EXPECT_EQ(Ini(total, "General Info", "MPVersion"), "2.0a");
    EXPECT_EQ(Ini(total, "Total Results", "Bad"), "4");
    EXPECT_EQ(Ini(summary, "Results", "Pass"), "1");
    EXPECT_EQ(Ini(summary, "Results", "TotalErrorCount"), "4");
    EXPECT_EQ(Ini(summary, "ErrorList", LookupErrorCodeNumber("T_x06")), "1");
    // These two are Q_Z77 and the empty result. ABC is not among them, since it keeps its own text
    // as key.
    EXPECT_EQ(Ini(summary, "ErrorList", "ABC"), "1");
    // Unknown and empty codes go under 0xFFF.
    EXPECT_EQ(Ini(summary, "ErrorList", "0xFFF"), "2");
    EXPECT_EQ(Ini(summary, "Time", "End Time"), "2024-05-07 09:03:01");

    // Just the first two slots are read this time, one pass and one T_x06. The returned counts are
    // the running totals of the log, so 5 + 2 gives 7.
    counts = WriteSummaryLogs(folder, results, 2);
    EXPECT_EQ(counts.total, 7);
    EXPECT_EQ(Ini(summary, "ErrorList", LookupErrorCodeNumber("T_x06")), "2");

    ASSERT_TRUE(ResetYieldLogs(folder, total));
    EXPECT_EQ(Ini(total, "Total Results", "Total"), "0");
    EXPECT_EQ(Ini(total, "Total Results", "Good"), "0");
    EXPECT_EQ(Ini(summary, "Results", "TotalCount"), "0");
    EXPECT_EQ(Ini(summary, "Results", "Pass"), "0");
    EXPECT_EQ(Ini(summary, "Time", "End Time"), "");
    // The reset removes the error entries rather than setting them to 0; the heading entry is what
    // remains.
    EXPECT_EQ(qp::IniKeyNames("ErrorList", summary), (std::vector<std::string>{"ErrorCode"}));
}

// The end-of-loop counts that a log does not take are told to the operator.
TEST_F(RunFilesTest, SummaryLogsThatCannotBeWrittenAreReported)
{
    const std::string folder = devtest::kRunFolder;
    // A directory with the log's name cannot be opened as a file, so writing the summary fails
    // while its folder stays writable.
    std::filesystem::create_directories(Folder() / "Report/04_MP/_Summary.log");  // not a file
    std::vector<std::string> results(48, "H_F8");
    results[0] = "0_00";
    qtest::ScriptedAnswerer answers;
    const YieldCounts counts = WriteSummaryLogs(folder, results, 8);
    EXPECT_EQ(counts.good, 1);
    // The failure of one log does not hold up the other: the total log still takes the count.
    EXPECT_EQ(Ini(folder + "\\Total_Init.log", "Total Results", "Good"), "1");
    ASSERT_EQ(answers.Count(), 1u);
    // Compares the text up to the opening bracket and leaves the wording inside it unchecked.
    EXPECT_NE(answers.Messages()[0].text.find("Cannot write " + folder + "\\_Summary.log ("), std::string::npos)
        << answers.Messages()[0].text;
}

TEST_F(RunFilesTest, ErrorKeysFollowTheTable)
{
    EXPECT_EQ(SummaryErrorKey("T_x06"), LookupErrorCodeNumber("T_x06"));
    // Guards the line above, which would also hold if both lookups fell back to 0xFFF.
    EXPECT_NE(SummaryErrorKey("T_x06"), "0xFFF");
    EXPECT_EQ(SummaryErrorKey("Q_Z77"), "0xFFF");
    EXPECT_EQ(SummaryErrorKey("B3"), "B3");
    EXPECT_EQ(SummaryErrorKey(""), "0xFFF");
}

class TempFolderTest : public runtest::RunTest {
protected:
    fs::path Temp() const { return Folder() / "program/Configuration/Temp"; }
    // Sets up the cases that the tests tell apart: a read-only block file, one with an upper-case
    // extension, a file of another type and a block file one level down.
    void Fill() const
    {
        fs::create_directories(Temp() / "sub");
        WriteFile("program/Configuration/Temp/#1.bin", "abc");
        WriteFile("program/Configuration/Temp/#2.BIN", "abcdef");
        WriteFile("program/Configuration/Temp/notes.txt", "keep");
        WriteFile("program/Configuration/Temp/sub/#3.bin", "xyz");
        ::chmod((Temp() / "#1.bin").c_str(), 0444);
    }
    void TearDown() override
    {
        // The hook is set through a free function and outlives the test object; left in place, it
        // would refuse deletions in later tests too.
        SetRemoveEntryHookForTesting({});
        runtest::RunTest::TearDown();
    }
};

TEST_F(TempFolderTest, TheTemporaryFolderIsDeletedWithItsReadOnlyBlockFileAndMadeAgain)
{
    Fill();
    PrepareTempFolder();
    EXPECT_TRUE(fs::is_directory(Temp()));
    EXPECT_TRUE(fs::is_empty(Temp()));
}

TEST_F(TempFolderTest, AnUndeletableTemporaryFolderHasItsBlockFilesZeroed)
{
    Fill();
    // Refusing each removal forces the fallback, in which the files stay and their content is
    // overwritten.
    SetRemoveEntryHookForTesting([](const std::string&) { return false; });
    PrepareTempFolder();
    for (const char* name : {"#1.bin", "#2.BIN"}) {
        // The files held 3 and 6 bytes, so they are grown to a fixed size, not just cleared at
        // their old length. The read-only mark on the first must not prevent this, nor the
        // upper-case extension of the second.
        EXPECT_EQ(fs::file_size(Temp() / name), 229392u) << name;
        std::ifstream file(Temp() / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFile("program/Configuration/Temp/notes.txt"), "keep");
    // Zeroing stays in the folder itself and does not go down into subfolders.
    EXPECT_EQ(ReadFile("program/Configuration/Temp/sub/#3.bin"), "xyz");
}

TEST_F(TempFolderTest, LinksAreRemovedNeverFollowed)
{
    WriteFile("outside/keep.bin", "outside");
    fs::create_directories(Temp());
    // Two kinds of link are needed: deleting could go astray through the directory link, zeroing
    // through the file link, whose name looks like a block file.
    fs::create_directory_symlink(Folder() / "outside", Temp() / "linked");
    fs::create_symlink(Folder() / "outside/keep.bin", Temp() / "#9.bin");
    ZeroTempBinFiles(Temp().string());
    EXPECT_EQ(ReadFile("outside/keep.bin"), "outside");
    // The result is 1 when the tree was deleted and 0 when there is no such folder, as the second
    // call shows.
    EXPECT_EQ(DeleteDirectoryTree(Temp().string()), 1);
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_EQ(ReadFile("outside/keep.bin"), "outside");
    EXPECT_EQ(DeleteDirectoryTree(Temp().string()), 0);
}

TEST(RunTexts, ElapsedTimeKeepsHoursPast99)
{
    EXPECT_EQ(ElapsedTimeText(3 * 3600 + 25 * 60 + 7), "03:25:07");
    // Hours are padded to two digits but never cut or turned into days: 360,059 seconds give
    // 100:00:59.
    EXPECT_EQ(ElapsedTimeText(100 * 3600 + 59), "100:00:59");
    EXPECT_EQ(ElapsedTimeText(0), "00:00:00");
}

TEST(RunTexts, TheHandlerReplyHoldsSixteenSlots)
{
    // A code goes into the reply when the slot's status is 0 or 1. The last two slots, with status
    // 2 and 4, hold B1 in the table yet appear as FFFF, as do the six slots that were never set.
    const int statuses[] = {1, 1, 0, 1, 1, 0, 1, 1, 2, 4};
    SlotStatusTable.Fill(-1);
    SlotResultCodeTable.Fill("FFFF");
    for (int s = 0; s < 10; ++s) {
        SlotStatusTable.Set(static_cast<std::size_t>(s), statuses[s]);
        SlotResultCodeTable.Set(static_cast<std::size_t>(s), statuses[s] == 0 ? "0x106" : "B1");
    }
    EXPECT_EQ(BuildTestDoneReply(),
              "@TEST_DONE  B1 B1 0x106 B1 B1 0x106 B1 B1 FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF");
    // The tables are global, so they are put back to their fill values for the tests that follow.
    SlotStatusTable.Fill(-1);
    SlotResultCodeTable.Fill("FFFF");
}

}  // namespace
