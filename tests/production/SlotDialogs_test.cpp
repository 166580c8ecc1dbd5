// What the slot dialogs show, without a display: the report tail, the block
// views, the error-code list, the report-path texts, the flash-table lookup,
// the Flash ID reading of a simulated drive and the bar-code serial numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "sim/World.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/SimWorld.h"
#include "tests/support/SlotFileBuilder.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "tests/support/SleepRecorder.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/SlotDialogs.h"

using namespace production;
namespace fs = std::filesystem;

namespace {

// Checks what the slot dialogs compute by calling plain functions on files and buffers, and the
// page's slot buttons through a subclass that records dialog requests instead of opening windows.
// Most tests write their report, block, settings or serial-number file into a temporary folder and
// then call the code that reads it. The Flash ID tests need a simulated world first, and for a
// bridge a port-mapping entry too, and reset that shared record afterwards. Rewrite keeps a time
// stamp that moves on with each call, so versions written in quick succession still differ for the
// report tail.
class SlotDialogsTest : public qtest::TempFolderTest {
protected:
    // Writes the file and moves its last-write time on, so the tail sees a change.
    void Rewrite(const std::string& name, const std::string& content) {
        // The file is written before its time is set, since writing would put the last-write time
        // back to the present.
        WriteFile(name, content);
        // A whole second is a step that even a file system with coarse time stamps keeps.
        stamp += std::chrono::seconds(1);
        fs::last_write_time(Folder() / name, stamp);
    }
    fs::file_time_type stamp = fs::file_time_type::clock::now();
};

// ---- report tail

TEST_F(SlotDialogsTest, TailAppendsOnlyTheNewNonEmptyLines) {
    ReportTail tail(".\\report.txt");
    std::vector<std::string> list;
    int selection = -1;
    EXPECT_FALSE(tail.Poll(list, selection));   // no file yet: the list stays
    Rewrite("report.txt", "first\r\n\r\nsecond  \r\n");
    EXPECT_TRUE(tail.Poll(list, selection));
    EXPECT_EQ(list, (std::vector<std::string>{"first", "second"}));
    // The selection follows the last line added, as an index into the list: two lines give 1,
    // three give 2.
    EXPECT_EQ(selection, 1);
    EXPECT_FALSE(tail.Poll(list, selection));   // unchanged file: not read again

    // The old lines are repeated and only "third" is new. The blank line and the one holding only
    // spaces give no entry, so the list grows from two to three.
    Rewrite("report.txt", "first\r\n\r\nsecond  \r\n\r\n   \r\nthird\r\n");
    EXPECT_TRUE(tail.Poll(list, selection));
    EXPECT_EQ(list, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(selection, 2);
}

TEST_F(SlotDialogsTest, TailCutsLongLinesAndEmptiesOnAShorterFile) {
    ReportTail tail(".\\report.txt");
    std::vector<std::string> list;
    int selection = -1;
    // A line of 300 characters is split rather than shortened: 254 go into the first entry and the
    // other 46 into a second, so two file lines give three entries.
    Rewrite("report.txt", std::string(300, 'x') + "\r\nnext\r\n");
    ASSERT_TRUE(tail.Poll(list, selection));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], std::string(254, 'x'));
    EXPECT_EQ(list[1], std::string(46, 'x'));
    EXPECT_EQ(list[2], "next");

    // The file now has fewer lines than were read. The poll reports a change and empties the list,
    // but does not yet show "only".
    Rewrite("report.txt", "only\r\n");
    EXPECT_TRUE(tail.Poll(list, selection));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(selection, -1);
    // Both lines appear here, so the emptying poll also moved the reading position back to the
    // start of the file.
    Rewrite("report.txt", "only\r\nmore\r\n");
    EXPECT_TRUE(tail.Poll(list, selection));
    EXPECT_EQ(list, (std::vector<std::string>{"only", "more"}));
}

// ---- message, captions and views

TEST(SlotDialogTexts, MessageIsCutAfterFortyCharacters) {
    // Exactly forty characters stay in one piece with an empty second part; the forty-first is the
    // first to move over.
    const std::string forty(40, 'm');
    EXPECT_EQ(SplitErrorMessage(forty), std::make_pair(forty, std::string()));
    EXPECT_EQ(SplitErrorMessage(forty + "Z"), std::make_pair(forty, std::string("Z")));
    EXPECT_EQ(TestMessageCaption(5), "Result :  Port [ 5 ]");
}

TEST(SlotDialogTexts, ViewButtonCyclesBackToTheFirstView) {
    EXPECT_EQ(InitialViewCaption(2), "RDT");
    EXPECT_EQ(InitialViewCaption(10), "Scan 1");
    EXPECT_EQ(InitialViewCaption(3), "Bad");
    // Opening runs the switch once; three presses come back to that view.
    std::string caption = InitialViewCaption(2);
    std::vector<std::string> labels;
    for (int press = 0; press < 4; ++press) {
        const BlockViewStep step = NextBlockView(caption);
        // A caption names the view the next step will show: starting from "RDT", the first label
        // is "RDT" too, and nextCaption feeds the following step.
        labels.push_back(step.label);
        caption = step.nextCaption;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"RDT", "Scan 1 (Early Bad)", "Scan 2 (All Bad)", "RDT"}));
    EXPECT_EQ(NextBlockView("rdt").view, BlockView::Rdt);     // case ignored
    EXPECT_EQ(NextBlockView("Bad").view, BlockView::Scan2);
}

class BlockViewTest : public SlotDialogsTest {
protected:
    // SCA1, RDT, SCA2 (overwritten later), SCA2 again: the last of a kind wins.
    std::vector<uint8_t> File() {
        // Builds four records in the order scan, RDT, scan, scan, each with counts that make a
        // wrong row, die or record visible in the tables.
        qtest::SlotFileBuilder builder;
        auto scan1 = builder.AddScanRecord();
        scan1.SetEarlyBad(0, 0, 0, 7);
        auto rdt = builder.AddRdtRecord();
        // The third argument picks one of the four columns, here the second. Four early and two
        // later bad blocks show as "4 / 2" and add up to the row's total of 6.
        rdt.SetEarlyBad(3, 0, 1, 4).SetLaterBad(3, 0, 1, 2);   // die 0 of CE 3: ch0 row 3
        // Die 1 belongs to the ch1 table, whose rows start at CE 8, so CE 12 lands in row 12 - 8 =
        // 4.
        rdt.SetEarlyBad(12, 1, 2, 5).SetLaterBad(12, 1, 2, 1); // die 1 of CE 12: ch1 row 4
        rdt.SetEarlyBad(3, 1, 0, 9);                           // die 1 of CE 3: row -5, not shown
        rdt.SetEarlyBad(12, 0, 0, 9);                          // die 0 of CE 12: row 12, not shown
        auto first = builder.AddScanRecord();
        first.SetEarlyBad(1, 0, 0, 99);
        auto second = builder.AddScanRecord();
        // Four dies with 1 early and 2 later bad blocks each sum to "4 / 8", a total of 12, in the
        // row of CE 9, which is ch1 row 1.
        for (int die = 0; die < 4; ++die) second.SetEarlyBad(9, die, 3, 1).SetLaterBad(9, die, 3, 2);
        second.SetEarlyBad(9, 4, 3, 100);                      // die 4 is not summed
        builder.WriteTo(Folder() / "blocks.bin");
        return ReadBlockFile(".\\blocks.bin");
    }
};

TEST_F(BlockViewTest, RdtViewShowsDieZeroAndDieOneRowsInRange) {
    std::vector<uint8_t> file = File();
    // The scan test patches and cuts this buffer by record offsets, so the size must be exactly
    // four records.
    ASSERT_EQ(file.size(), 4 * qtest::SlotFileBuilder::kRecordSize);
    const BlockTables t = FillBlockTables(file, BlockView::Rdt);
    EXPECT_EQ(t.ch0[3], (BlockRow{"3", "6", "0 / 0", "4 / 2", "0 / 0", "0 / 0"}));
    EXPECT_EQ(t.ch1[4], (BlockRow{"12", "6", "0 / 0", "0 / 0", "5 / 1", "0 / 0"}));
    // Each other row must total 0, which shows that the counts of 9 set for rows out of range did
    // not end up elsewhere in the tables.
    for (int r = 0; r < 8; ++r) {
        if (r != 3) {
            EXPECT_EQ(t.ch0[r][1], "0") << r;
        }
        if (r != 4) {
            EXPECT_EQ(t.ch1[r][1], "0") << r;
        }
    }
}

TEST_F(BlockViewTest, ScanViewsSumDiesAndTheLastRecordWins) {
    // The builder gives all its scan records the same tag, so the test turns the last two into
    // second scans by overwriting the first four bytes of each. Records lie end to end: the third
    // starts at 2 * kRecordSize and the fourth at 3 * kRecordSize.
    std::vector<uint8_t> file = File();
    // Mark records 3 and 4 as second scans.
    std::memcpy(file.data() + 2 * qtest::SlotFileBuilder::kRecordSize, "SCA2", 4);
    std::memcpy(file.data() + 3 * qtest::SlotFileBuilder::kRecordSize, "SCA2", 4);
    const BlockTables scan2 = FillBlockTables(file, BlockView::Scan2);
    EXPECT_EQ(scan2.ch1[1], (BlockRow{"9", "12", "0 / 0", "0 / 0", "0 / 0", "4 / 8"}));
    EXPECT_EQ(scan2.ch0[1][1], "0");   // the first SCA2 record's count is replaced
    const BlockTables scan1 = FillBlockTables(file, BlockView::Scan1);
    // With the other two retagged, record 1 is the only first scan left: 7 early and 0 later on CE
    // 0.
    EXPECT_EQ(scan1.ch0[0][2], "7 / 0");
    // A short tail (a record cut off) is not read.
    file.resize(file.size() - 10);
    // Ten bytes short, the fourth record is no longer whole, so the third becomes the last second
    // scan and its 99 shows up again.
    EXPECT_EQ(FillBlockTables(file, BlockView::Scan2).ch0[1][1], "99");
}

TEST_F(SlotDialogsTest, MissingBlockFileLeavesZeros) {
    const BlockTables t = FillBlockTables(ReadBlockFile(".\\none.bin"), BlockView::Rdt);
    const BlockTables zero = EmptyBlockTables();
    EXPECT_EQ(t.ch0, zero.ch0);
    EXPECT_EQ(t.ch1, zero.ch1);
    // Rows nothing was filled into hold a plain "0" in the pair columns, not "0 / 0", and ch1
    // starts at CE 8.
    EXPECT_EQ(zero.ch1[0], (BlockRow{"8", "0", "0", "0", "0", "0"}));
}

// ---- report-path texts

TEST(SlotReportTexts, ReportAndFolderFromTheReportFolder) {
    const SlotReportTexts t = MakeSlotReportTexts(".\\WO1_PC\\Report", "0011AABB", 5, "/opt/quillon");
    EXPECT_EQ(t.reportFile, ".\\WO1_PC\\Report\\D_Reports\\0011AABB_5_Report.txt");
    // The leading ".\" is dropped before the report folder is joined to the program folder, and a
    // backslash is put between the two.
    EXPECT_EQ(t.folderToOpen, "/opt/quillon\\WO1_PC\\Report\\D_Reports\\");
    const SlotReportTexts u = MakeSlotReportTexts("D:\\Logs\\\\Run", "PC", 12, "C:\\Tool\\");
    // A doubled backslash inside the report folder stays in the file name but becomes a single one
    // in the folder to open. The trailing backslash of the program folder is not doubled either.
    EXPECT_EQ(u.reportFile, "D:\\Logs\\\\Run\\D_Reports\\PC_12_Report.txt");
    EXPECT_EQ(u.folderToOpen, "C:\\Tool\\D:\\Logs\\Run\\D_Reports\\");
}

// ---- error-code list

struct FieldCase {
    // Becomes part of the test's name, where googletest takes only letters, digits and underscores
    // and needs each name to be unique.
    const char* name;
    const char* line;
    std::array<const char*, 4> fields;
};

class GetFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTest, Fields) {
    const FieldCase& c = GetParam();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetField(c.line, '\t', i), c.fields[i]) << i;
}

// A line without a tab has no fields at all, so even field 0 is empty. Two touching tabs enclose
// an empty field that still counts, so "C" is field 2. Spaces and the line end around a field are
// trimmed, those inside it are kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, GetFieldTest,
    ::testing::Values(FieldCase{"FourFields", "F_x02\tFlash ID\tcheck\tnote", {"F_x02", "Flash ID", "check", "note"}},
                      FieldCase{"NoTab", "F_x02 only", {"", "", "", ""}},
                      FieldCase{"Empty", "", {"", "", "", ""}},
                      FieldCase{"TrailingTab", "A\tB\t", {"A", "B", "", ""}},
                      FieldCase{"TouchingTabs", "A\t\tC", {"A", "", "C", ""}},
                      FieldCase{"Trimmed", "  A \t  a long text  \t x\r\n", {"A", "a long text", "x", ""}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SlotDialogsTest, ErrorCodeListRowsFollowTheFile) {
    WriteFile("Configuration/System/ErrorCodeList.txt",
              "Code\tDescription\tOther\tnote\r\nonly a code\r\n\r\n" + std::string(300, 'd') + "\n");
    const auto rows = LoadErrorCodeList();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::array<std::string, 3>{"Code", "Description", "Other"}));
    // A line without a tab, blank or not, still gives a row of three empty strings, so the rows
    // below it keep their place. The fourth field of a line is not part of a row.
    EXPECT_EQ(rows[1], (std::array<std::string, 3>{"", "", ""}));
    EXPECT_EQ(rows[2], (std::array<std::string, 3>{"", "", ""}));
    EXPECT_TRUE(LoadErrorCodeList(".\\missing.txt").empty());
}

// ---- flash table

class FlashTableTest : public SlotDialogsTest {
protected:
    void SetUp() override {
        // Each key is the first ID byte in hex and a running number. 2C_3 is left out on purpose,
        // and 98_1 has a short mask and two empty fields.
        WriteFile("Configuration/System/FlashInfo_s.ini",
                  "[Flash]\r\n"
                  "2C_1=MT29F_B27A,2C A4 64 32 AA 04 00,FFFFFFFFFFFFFF,x,y,1Tb\r\n"
                  "2C_2=OTHER_B17,2C 84 64 3C A5 00 00,FFFFFFFFFFFFFF,x,y,512Gb\r\n"
                  "2C_4=LATE_B47,2C C4 E5 32 A6 00 00,FFFFFFFFFFFFFF,x,y,late\r\n"
                  "98_1=TC58_X,98 3C 98 B3 76 00 00,FFFF0000000000,,,a,b,any\r\n");
    }
    bool Lookup(std::array<uint8_t, 8> id, std::string& text) {
        // The buffer serves both ways: the ID goes in at its start and the text comes back over
        // it. After a failed lookup the text means nothing, and the tests then look at the result
        // alone.
        uint8_t buffer[512] = {};
        std::memcpy(buffer, id.data(), 8);
        const bool found = LookupFlashInfo(buffer, 0);
        text = reinterpret_cast<const char*>(buffer);
        return found;
    }
};

TEST_F(FlashTableTest, MatchesTheFirstSevenBytesUnderTheMask) {
    qtest::DebugCapture trace;
    std::string text;
    ASSERT_TRUE(Lookup({0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00, 0x5A}, text));   // the eighth byte is ignored
    // The text joins the name up to its underscore with the last field: MT29F_B27A and 1Tb give
    // "MT29F_1Tb".
    EXPECT_EQ(text, "MT29F_1Tb");
    EXPECT_TRUE(trace.Contains("2C_1"));
    // Differs from the first entry in its second byte, 84 instead of A4, so the search has to go
    // on to 2C_2.
    ASSERT_TRUE(Lookup({0x2C, 0x84, 0x64, 0x3C, 0xA5, 0x00, 0x00, 0x00}, text));
    EXPECT_EQ(text, "OTHER_512Gb");
    // The mask keeps the first two bytes; empty fields are skipped when counting.
    ASSERT_TRUE(Lookup({0x98, 0x3C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00}, text));
    // Only 98 3C is compared, so the other bytes may differ. With the two empty fields skipped,
    // "any" is the sixth field, the same place 1Tb has in the first entry.
    EXPECT_EQ(text, "TC58_any");
}

TEST_F(FlashTableTest, SearchStopsAtTheFirstMissingNumber) {
    std::string text;
    // The ID equals that of 2C_4 in all seven bytes and still fails, so the numbers in the table
    // must run without a gap.
    EXPECT_FALSE(Lookup({0x2C, 0xC4, 0xE5, 0x32, 0xA6, 0x00, 0x00, 0x00}, text));   // 2C_4 after a missing 2C_3
    EXPECT_FALSE(Lookup({0xEC, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00, 0x00}, text));   // no entry of that maker
}

// ---- Flash ID on the simulator

class FlashIdReadTest : public SlotDialogsTest {
protected:
    // A USB bridge at disk 1, mapped as port-mapping entry 1 (its buffer is
    // the drive's IDENTIFY data).
    FlashIdView Read(const std::string& extra) {
        // The extra lines follow the section's own and therefore set options or faults of disk 1.
        world = std::make_unique<qtest::ScopedSimWorld>("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n" + extra);
        // Not a fatal check, because googletest allows those only in functions returning void.
        EXPECT_TRUE(world->World()) << world->Error();
        UsbBridgeMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        // Copies the eight characters without a terminator; the memset above provides it.
        std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
        return ReadFlashIdView(1, "");
    }
    void TearDown() override {
        world.reset();
        // The mapping record and the mode are process-wide and would otherwise carry over into the
        // next test.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 0;
    }
    std::unique_ptr<qtest::ScopedSimWorld> world;
};

TEST_F(FlashIdReadTest, DifferingCesAreListedPerChannel) {
    const FlashIdView v = Read("CeCount = 16\nNoFlashCes = 5\nFault1 = WrongFlashId ce=2\nFault2 = WrongFlashId ce=9\n");
    ASSERT_TRUE(v.scanned) << v.error;
    EXPECT_EQ(v.flashId, "2C A4 64 32 AA 04 00");
    // CE 2 is listed under CH0 and CE 9 under CH1 with its full number. The scan counts as done
    // although the error text is not empty, so scanned and error must be looked at separately.
    EXPECT_EQ(v.error, "CH0: 2, CH1: 9, ");
    EXPECT_EQ(v.ch0[5], "00 00 00 00 00 00 00");   // listed, no mismatch
    EXPECT_EQ(v.ch0[0], "2C A4 64 32 AA 04 00");
    EXPECT_FALSE(v.serial.empty());
    EXPECT_NE(v.serial, "Not ROM Mode");
}

TEST_F(FlashIdReadTest, BlankSerialShowsNotRomMode) {
    const FlashIdView v = Read("BlankSerial = 1\n");
    ASSERT_TRUE(v.identified) << v.error;
    // The drive was identified, as the assertion before shows; a blank serial number replaces the
    // model and firmware texts as well.
    EXPECT_EQ(v.serial, "Not ROM Mode");
    EXPECT_EQ(v.model, "Not ROM Mode");
    EXPECT_EQ(v.firmware, "Not ROM Mode");
}

TEST_F(FlashIdReadTest, TesterWithoutDriveFails) {
    world = std::make_unique<qtest::ScopedSimWorld>("[Disk 3]\nKind = Tester\nDrive = 0\n");
    UsbBridgeMode = 0;
    // In tester mode the test passes disk number 3 directly and sets up no mapping entry.
    const FlashIdView v = ReadFlashIdView(3, "");
    EXPECT_FALSE(v.identified);
    EXPECT_FALSE(v.error.empty());
    EXPECT_EQ(v.partName, "-");
}

TEST(FlashIdTexts, IdentifyWordsSwapAndStopAtZero) {
    uint8_t buffer[512] = {};
    std::memcpy(buffer + 20, "BA DC", 5);   // words "BA" -> "AB", " D" -> "D ", "C\0" -> nothing
    buffer[27] = 'E';                       // word "\0E" -> "E"
    // A zero ends only its own word, not the whole text: "AB", "D ", nothing and "E" join to "ABD
    // E".
    EXPECT_EQ(IdentifyText(buffer, 20, 40), "ABD E");
}

// ---- bar codes

TEST_F(SlotDialogsTest, EmptyPresentPortsRefuseTheSave) {
    BarCodeTexts texts;
    // The array counts from 0 and ports from 1, so this is the code of port 1; indexes 2 and 6
    // below are ports 3 and 7.
    texts[0] = "1234";
    auto present = [](int port) { return port == 1 || port == 3 || port == 7; };
    // Names each present port without a code, in rising order. Absent ports are not mentioned
    // although their codes are empty too, and an empty answer means the codes may be saved.
    EXPECT_EQ(CheckBarCodes(texts, present), "Serial Numbers Empty \r\n Port:3 7 ");
    texts[2] = "A";
    texts[6] = "B";
    EXPECT_EQ(CheckBarCodes(texts, present), "");
}

TEST_F(SlotDialogsTest, SavePadsPresentPortsOnly) {
    BarCodeTexts texts;
    texts[0] = "1234";
    texts[1] = "5678";
    texts[2] = "123456789012345";
    auto present = [](int port) { return port == 1 || port == 3; };
    ASSERT_TRUE(SaveBarCodes(texts, present, ".\\sn.ini"));
    const BarCodeTexts back = LoadBarCodes(".\\sn.ini");
    // Codes are filled up with zeros on the left to twelve characters. Port 2 is not present, so
    // its code is saved as typed, and the fifteen characters of port 3 are neither padded nor cut.
    EXPECT_EQ(back[0], "000000001234");
    EXPECT_EQ(back[1], "5678");
    EXPECT_EQ(back[2], "123456789012345");
    // The answer is empty and not "missing", so the key is written even for a port without a code.
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No24", "missing", 40, ".\\sn.ini"), "");
}

// The slots draw their serial numbers from the saved codes: a save that
// fails part way leaves every code as it was.
TEST_F(SlotDialogsTest, FailedSaveLeavesEveryCodeAsItWas) {
    BarCodeTexts texts;
    texts[0] = "1111";
    texts[1] = "2222";
    auto present = [](int) { return true; };
    ASSERT_TRUE(SaveBarCodes(texts, present, ".\\sn.ini"));
    texts[0] = "3333";
    // The first code is valid and changed, the second cannot be stored. The old first code must
    // survive, so a bad code has to stop the save before any of it reaches the file.
    texts[1] = "44\r\n44";  // a scanner's line end inside the code
    EXPECT_FALSE(SaveBarCodes(texts, present, ".\\sn.ini"));
    EXPECT_EQ(LoadBarCodes(".\\sn.ini")[0], "000000001111");
    texts[1] = "4444";
    // The codes are good this time, so the hook alone makes the save fail, at the last moment
    // before the new file would take the old one's place.
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(SaveBarCodes(texts, present, ".\\sn.ini"));
    // The hook stays set until it is replaced, so it is removed before anything else writes an ini
    // file.
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(LoadBarCodes(".\\sn.ini")[1], "000000002222");
}

TEST(BarCodeFile, LocalSettingPicksTheToolFile) {
    qtest::ScopedTempFolder folder;
    folder.WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nUseLocalSN=1\r\n");
    EXPECT_EQ(BarCodeFilePath(), ".\\Configuration\\System\\MPToolSetting.ini");
}

// ---- the slot buttons of the page

class SlotButtonPage : public CPropertyPage_MVMP {
public:
    std::vector<TestMessageRequest> opened;
    std::vector<std::pair<int, int>> flashIds;   // slot, device index
    // What the recorded message dialog answers to the page; a test sets it before the click to
    // play the user's choice.
    int dialogResult = 0;

protected:
    int RunTestMessageDialog(const TestMessageRequest& request) override {
        opened.push_back(request);
        return dialogResult;
    }
    bool RunFlashIdDialog(const std::string&, int slot, int deviceIndex) override {
        flashIds.emplace_back(slot, deviceIndex);
        return true;
    }
    void SlotStatusTexts(int slot, TestMessageRequest& request) const override {
        request.stateText = "Fail";
        request.errorCode = "F_x02";
        // The message carries the slot number, so a test can tell which slot the page asked about.
        request.errorMessage = "slot " + std::to_string(slot);
    }
};

class SlotButtonTest : public SlotDialogsTest {
protected:
    void SetUp() override {
        qp::SetProgramFolderForTesting((Folder() / "program").string());
        // The spaces around the name are deliberate: the report file expected below starts with
        // "PC01_", so the page has to trim them.
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address= PC01 \r\n");
        page.ReportFolder = ".\\WO1_PC\\Report";
        // All slots start out selected, and a test clears the one whose refusal it wants to see.
        page.SlotSelected.fill(1);
    }
    void TearDown() override { qp::SetProgramFolderForTesting(""); }
    SlotButtonPage page;
};

TEST_F(SlotButtonTest, SlotFiveInMpOpensItsReport) {
    page.StationIndex = 3;
    page.ClickSlotButton(5);
    ASSERT_EQ(page.opened.size(), 1u);
    const auto& r = page.opened[0];
    EXPECT_EQ(r.slot, 5);
    // The report file keeps its relative path, while the folder to open is built on the program
    // folder set in SetUp.
    EXPECT_EQ(r.reportFile, ".\\WO1_PC\\Report\\D_Reports\\PC01_5_Report.txt");
    EXPECT_EQ(r.reportFolder, (Folder() / "program").string() + "\\WO1_PC\\Report\\D_Reports\\");
    EXPECT_EQ(r.errorCode, "F_x02");
    EXPECT_EQ(r.errorMessage, "slot 5");
    EXPECT_FALSE(r.rdtResultStation);
}

TEST_F(SlotButtonTest, ComputerNameWithoutMacFile) {
    // Takes away the file SetUp wrote, so the report name has to be built from the computer name
    // instead.
    std::filesystem::remove(Folder() / "PC_MAC_Address.txt");
    page.ClickSlotButton(2);
    ASSERT_EQ(page.opened.size(), 1u);
    EXPECT_NE(page.opened[0].reportFile.find(qp::ComputerName() + "_2_Report.txt"), std::string::npos);
}

TEST_F(SlotButtonTest, SpaceOutsideRdtResultDoesNotStartAgain) {
    // Stands in before the click and notes each sleep; an empty list at the end shows that the
    // click waited for nothing.
    qtest::SleepRecorder sleeps;
    page.StationIndex = 3;
    page.dialogResult = 1;
    page.ClickSlotButton(1);
    EXPECT_FALSE(page.RdtResultOneShot);
    EXPECT_TRUE(sleeps.Sleeps().empty());
}

TEST_F(SlotButtonTest, FlashIdOnlyForSelectedSlotsWithADrive) {
    // Slot 3 gets device 7, two different numbers, so the recorded pair would give away a mix-up
    // of slot and device.
    page.SlotDevices.SetBoth(3, 7);
    EXPECT_TRUE(page.OpenSlotFlashIdDialog(1, 3));
    EXPECT_FALSE(page.OpenSlotFlashIdDialog(1, 4));     // no drive: the item is ignored
    EXPECT_FALSE(page.OpenSlotFlashIdDialog(0, 3));     // the menu was dismissed
    page.SlotSelected[3] = 0;
    // The drive is still there; clearing the selection is enough to refuse the dialog.
    EXPECT_FALSE(page.OpenSlotFlashIdDialog(1, 3));
    EXPECT_EQ(page.flashIds, (std::vector<std::pair<int, int>>{{3, 7}}));
    // Buttons count from 0, so offset 23 is slot 24, the last one with a menu.
    EXPECT_TRUE(CPropertyPage_MVMP::SlotButtonHasPopup(kSlotButtonFirst + 23));
    EXPECT_FALSE(CPropertyPage_MVMP::SlotButtonHasPopup(kSlotButtonFirst + 24));   // slot 25

    // "Scan all ID": the click opens the Flash ID dialog, nothing else.
    page.SlotSelected[3] = 1;
    page.Control(kScanAllId).checked = true;
    page.ClickSlotButton(3);
    page.ClickSlotButton(4);
    // One entry from the menu and one from the click on slot 3. The click on slot 4, which has no
    // drive, adds nothing and does not fall back to the message dialog.
    EXPECT_EQ(page.flashIds.size(), 2u);
    EXPECT_TRUE(page.opened.empty());
}

TEST_F(SlotButtonTest, TimeButtonToggles) {
    page.Control(kElapsedTime).text = "01:02:03";
    page.ToggleTimeButton();
    EXPECT_EQ(page.Control(kElapsedTime).text, "xx:xx:xx");
    page.ToggleTimeButton();
    // The earlier time 01:02:03 is not kept: switching back starts from zero.
    EXPECT_EQ(page.Control(kElapsedTime).text, "00:00:00");
}

}  // namespace
