// The MP stations against simulated drives: how each ending of the
// procedure shows on the slot, and the station and code-branch differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "badblock/BlockInfoRecord.h"
#include "tests/flows/MpStationFixture.h"
#include "tests/support/GoldenReport.h"

namespace {

using flowtest::MpStationTest;

constexpr int kSlot = 3;
constexpr const char* kLabel = "0000000000*0000000001";  // the first generated serial number, split

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsOnBurnerCode(const std::string& drive) { return Has(drive, "RunningCode = Burner"); }

enum class Ending { Labelled, Plain, StatusOnly, EmptySlot };

// A tester's power-on restarts the drive from flash: a drive that is to
// start on its burner code sits behind a USB bridge.
class MpSlotTest : public MpStationTest {
protected:
    void SlotWorld(const std::string& drive) {
        if (StartsOnBurnerCode(drive)) {
            BridgeWorld(kSlot, drive);
        } else {
            TesterWorld({kSlot}, drive);
        }
    }
};

struct EndingCase {
    const char* name;
    const char* station;
    const char* drive;   // profile keys and fault lines of the slot's drive
    const char* param;   // "Section/Key=value;..." of param.ini
    const char* fdb;     // ... of paramFDB.ini
    const char* tool;    // ... of MPToolSetting.ini
    const char* code;
    const char* message;
    Ending ending;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class MpEndingTest : public MpSlotTest, public ::testing::WithParamInterface<EndingCase> {};

// Every ending leaves the code as the slot's result and shows it; the
// labelled tail adds the serial number's label, the plain and status-only
// ones do not, an empty slot shows white.
TEST_P(MpEndingTest, EndsAsTheProcedureSays) {
    const EndingCase& c = GetParam();
    UseStation(c.station);
    if (*c.param) Param(c.param);
    if (*c.fdb) Fdb(c.fdb);
    if (*c.tool) Tool(c.tool);
    if (c.ending == Ending::EmptySlot) {
        UseWorld("[Disk 3]\nKind = Tester\nDrive = 0\n");
    } else {
        SlotWorld(c.drive);
    }
    RunSlot(kSlot);

    EXPECT_EQ(Result(kSlot), c.code);
    const SlotBoardState board = Board(kSlot);
    const std::size_t index = kSlot - 1;
    if (c.ending == Ending::EmptySlot) {
        EXPECT_EQ(SlotStatusTable.Get(index), 4);
        return;
    }
    EXPECT_EQ(SlotStatusTable.Get(index), 0);
    EXPECT_EQ(board.errorMessage, c.message);
    EXPECT_EQ(board.failLabel, c.ending == Ending::Labelled ? kLabel : "");
    const std::string report = Report(kSlot);
    EXPECT_TRUE(Has(report, std::string("[ Fail ]  Error Message : ") + c.message)) << report;
}

const EndingCase kEndings[] = {
    {"IcVersion", "MP", "IcVariant = 3\n", "", "", "", "I_V01", "IC ver error!!", Ending::Labelled},
    {"OneChannel", "MP", "", "", "", "General Info/ChkCHCE=1", "S_x19", "Not Support one CH!", Ending::Plain},
    {"BinClass", "MP", "", "", "", "General Info/IniFilePath=.\\Setting\\B17A_S3_C1_param.ini", "S_x30",
     "INI class & Bintype Fail !!", Ending::Labelled},
    {"KeepSnRunningCodeRead", "MP", "Fault1 = GenFailure board=50/60\n", "", "", "General Info/KeepSN=1", "I_B06",
     "[ChkRC]GetICFWName Command Fail", Ending::StatusOnly},
    {"KeepDeviceInfoOnBurnerCode", "MP", "RunningCode = Burner\n", "Special/Keep_Device_Info=1", "", "", "S_T20",
     "Keep_Device_Info must running on Normal Code.", Ending::Labelled},
    {"EraseMpOnBurnInResults", "EraseMP", "RunningCode = Burner\n", "", "", "", "P_x18",
     "BBT exists, not recommended to Erase MP !", Ending::Plain},
    {"EraseMpOnBurnInResultsFromBoot", "EraseMP", "RunningCode = Boot\nFlashImage = None\n", "", "", "", "P_x18",
     "BBT exists, not recommended to Erase MP !", Ending::Plain},
    {"EraseMpOnNormalFirmwareWithARecord", "EraseMP", "", "", "", "", "P_x18",
     "BBT exists, not recommended to Erase MP !", Ending::Plain},
    {"EraseMpOnBurnInFirmware", "EraseMP", "RunningCode = BurnIn\n", "", "", "", "P_x18",
     "BBT exists, not recommended to Erase MP !", Ending::Plain},
    {"RdtVersion", "MP", "RunningCode = Burner\nRdtVersion = V174\n", "", "Options/ChkRDTver=1X3", "", "P_x17",
     "RDT version(174) is not equel to ini(1X3)!", Ending::Plain},
    {"SortMpWithoutMakerTable", "SortMP", "RunningCode = Burner\nThirdPartyBbt = 0\n", "", "", "", "F_x50",
     "Read 3rd BBT Failed !!!", Ending::Labelled},
    {"PowerResetOfTheScanWindow", "MP", "RunningCode = Boot\nFlashImage = None\nFault1 = GenFailure board=85 after=1\n",
     "", "", "", "T_I02", "Issue Power Reset Card Command Fail", Ending::Labelled},
    {"EmptySlot", "MP", "", "", "", "", "P_A01", "", Ending::EmptySlot},
};
INSTANTIATE_TEST_SUITE_P(Mp, MpEndingTest, ::testing::ValuesIn(kEndings),
                         [](const auto& test) { return std::string(test.param.name); });

// Switches that turn an ending off: the run goes past the step.
struct PassOnCase {
    const char* name;
    const char* station;
    const char* drive;
    const char* param;
    const char* fdb;
    const char* refused;   // the code that must not end the run
    const char* line;      // a report line the run leaves instead ("" none)
};
void PrintTo(const PassOnCase& c, std::ostream* os) { *os << c.name; }

class MpPassOnTest : public MpSlotTest, public ::testing::WithParamInterface<PassOnCase> {};

TEST_P(MpPassOnTest, GoesOn) {
    const PassOnCase& c = GetParam();
    UseStation(c.station);
    if (*c.param) Param(c.param);
    if (*c.fdb) Fdb(c.fdb);
    SlotWorld(c.drive);
    RunSlot(kSlot);
    EXPECT_NE(Result(kSlot), c.refused);
    const std::string report = Report(kSlot);
    EXPECT_FALSE(Has(report, "[ Fail ]  Error Message : " + std::string(c.refused))) << report;
    // The run got past the drive's checks.
    EXPECT_TRUE(Has(report, "[ Success ] Verify param.ini with Device Info OK")) << report;
    if (*c.line) {
        EXPECT_TRUE(Has(report, c.line)) << report;
    }
}

const PassOnCase kPassOn[] = {
    {"BinClassOnlyReported", "MP", "", "Options/SkipCheckINIBinClass=1", "Flash Info/Flh_MPBinType=8311", "S_x30",
     "   INI class & Bintype Fail !!"},
    {"EraseMpCheckOff", "EraseMP", "RunningCode = Burner\n", "Options/EraseMPChkBBT=0", "", "P_x18", ""},
    {"EraseMpWithoutResults", "EraseMP", "RunningCode = Burner\nBurnedIn = 0\n", "", "", "P_x18", ""},
    {"RdtVersionAnyMiddle", "MP", "RunningCode = Burner\nRdtVersion = V183\n", "", "Options/ChkRDTver=1X3", "P_x17", ""},
    {"RdtVersionOff", "MP", "RunningCode = Burner\nRdtVersion = V999\n", "", "Options/ChkRDTver=0", "P_x17", ""},
    {"RdtVersionByte27", "MP", "RunningCode = Burner\nRdtVersion = V999\nRdtMode = 5\n", "", "Options/ChkRDTver=1X3",
     "P_x17", ""},
    {"RdtVersionNotAtSortMp", "SortMP", "RunningCode = Burner\nRdtVersion = V999\n", "", "Options/ChkRDTver=1X3", "P_x17",
     ""},
    {"SortMpSkipSortBbt", "SortMP", "RunningCode = Burner\nThirdPartyBbt = 0\n", "Options/SkipSortBBT=1", "", "F_x50",
     ""},
};
INSTANTIATE_TEST_SUITE_P(Mp, MpPassOnTest, ::testing::ValuesIn(kPassOn),
                         [](const auto& test) { return std::string(test.param.name); });

// SortMP rebuilds the table from the maker's table and writes it back.
TEST_F(MpSlotTest, SortMpWritesTheMergedTable) {
    UseStation("SortMP");
    SlotWorld("RunningCode = Burner\nFault1 = BadBlocks blocks=0:12,2:40\n");
    RunSlot(kSlot);
    EXPECT_GE(CountVendor(0x21, 0x47), 1);  // the maker's table read
    EXPECT_GE(CountVendor(0x31, 0x81), 1);  // the table written back
    EXPECT_FALSE(Has(Report(kSlot), "Check Thrid Party BBT fail!"));
}

}  // namespace

namespace {

// Slots that run at once take their serial numbers one at a time: each gets
// its own, and together they are consecutive.
TEST_F(MpStationTest, ParallelSlotsTakeDistinctConsecutiveSerialNumbers) {
    const std::vector<int> slots = {1, 2, 3, 4};
    TesterWorld(slots);
    std::vector<std::thread> threads;
    for (int slot : slots) threads.emplace_back([this, slot] { RunSlot(slot); });
    for (auto& t : threads) t.join();

    std::set<std::string> serials;
    for (int slot : slots) {
        const std::string report = Report(slot);
        const std::string marker = "Serial Number write to infoblock: ";
        const std::size_t at = report.find(marker);
        ASSERT_NE(at, std::string::npos) << report;
        serials.insert(report.substr(at + marker.size(), 20));
    }
    EXPECT_EQ(serials, (std::set<std::string>{"00000000000000000001", "00000000000000000002", "00000000000000000003",
                                              "00000000000000000004"}));
}

}  // namespace
namespace {

// The label of the serial number the run took: Head*Tail.
std::string SerialLabel(const std::string& report) {
    const std::string marker = "Serial Number write to infoblock: ";
    const std::size_t at = report.find(marker);
    if (at == std::string::npos) return {};
    const std::string serial = report.substr(at + marker.size(), 20);
    return serial.substr(0, 10) + "*" + serial.substr(10);
}

// 130 early bad blocks on CE 0: over the 122 a plane may hold.
std::string TooManyEarlyBadBlocks() {
    std::string blocks;
    for (int b = 200; b < 330; ++b) blocks += (blocks.empty() ? "" : ",") + std::string("0:") + std::to_string(b);
    return "Fault1 = BadBlocks blocks=" + blocks + "\n";
}

// A failed scan still leaves its record in the slot's block file; the fail
// label takes the summary only where the slot has room for it.
TEST_F(MpStationTest, FailedFirstScanKeepsItsRecordAndEndsLabelled) {
    struct Case {
        int slots;
        bool showBinLevel;
        bool summaryInLabel;
    } cases[] = {{8, false, false}, {8, true, false}, {16, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        SCOPED_TRACE(c.showBinLevel);
        UseStation("MP");
        Tool("General Info/SlotNumber=" + std::to_string(c.slots));
        Param(c.showBinLevel ? "Options/ShowBinLevel=1;Options/SetBin1Cap=120" : "Options/ShowBinLevel=0");
        std::filesystem::remove(Folder() / "program/Configuration/Temp/#3.bin");
        TesterWorld({kSlot}, TooManyEarlyBadBlocks());
        RunSlot(kSlot);
        EXPECT_EQ(Result(kSlot), "F_J10");
        const std::string file = ReadFile("program/Configuration/Temp/#3.bin");
        ASSERT_EQ(file.size(), bbt::BlockInfoRecord::kSize);
        EXPECT_EQ(file.substr(0, 4), "SCA1");
        const std::string label = Board(kSlot).failLabel;
        const std::string serial = SerialLabel(Report(kSlot));
        if (!c.showBinLevel) {
            EXPECT_EQ(label, serial);
        } else if (c.summaryInLabel) {
            EXPECT_NE(label.find(serial + "*"), std::string::npos) << label;
        } else {
            EXPECT_EQ(label.substr(label.size() - serial.size()), serial) << label;
        }
    }
}

// Later bad blocks that grew since the burn-in, with ChkLBBIncreasing 2: the
// drive is erased (type 1) before the run fails.
TEST_F(MpStationTest, IncreasedLaterBadBlocksEraseFirstWithTheirSwitch) {
    for (const int rule : {1, 2}) {
        SCOPED_TRACE(rule);
        Param("Options/ChkLBBIncreasing=" + std::to_string(rule));
        TesterWorld({kSlot}, "Fault1 = BadBlocks blocks=1:100 category=later cause=erase\n");
        RunSlot(kSlot);
        EXPECT_EQ(Result(kSlot), "F_x15");
        // MP itself never erases (type 1): an erase here is the one before the failure.
        EXPECT_EQ(CountVendor(0x31, 0x26), rule == 2 ? 1 : 0);
        backend->Clear();
    }
}

}  // namespace

namespace {

using qtest::kAnyLines;

// The step order of each station and starting code, up to a first scan that
// finds too many bad blocks (so the list ends the same way whatever follows).
struct GoldenCase {
    const char* name;
    const char* station;
    bool bridge;
    const char* drive;
    const char* param;
    std::vector<std::string> lines;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class MpGoldenTest : public MpStationTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(MpGoldenTest, StepOrder) {
    const GoldenCase& c = GetParam();
    UseStation(c.station);
    if (*c.param) Param(c.param);
    const std::string drive = std::string(c.drive) + TooManyEarlyBadBlocks();
    if (c.bridge) {
        BridgeWorld(kSlot, drive);
    } else {
        TesterWorld({kSlot}, drive);
    }
    RunSlot(kSlot);
    EXPECT_EQ(Result(kSlot), "F_J10");
    EXPECT_TRUE(qtest::ReportMatches(Report(kSlot), c.lines));
}

const std::vector<std::string> kOpening = {
    "START", "   Serial Number write to infoblock: 00000000000000000001", kAnyLines, "   UI CHCE Map : F", kAnyLines,
    "[ Success ] Check ICVer. OK, Total take #.### sec."};
const std::vector<std::string> kScanFails = {
    kAnyLines, "   Start Scan Bad Block Progress ...", kAnyLines,
    "[ Fail ]  Error Message : Flash Bad Block Too Much, Ref. CENo-CHNo to replace corresponding Flash.[]", kAnyLines,
    "[ Error End ] Time: (##:##:##)"};

std::vector<std::string> Golden(std::vector<std::string> middle) {
    std::vector<std::string> lines = kOpening;
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.insert(lines.end(), kScanFails.begin(), kScanFails.end());
    return lines;
}

const GoldenCase kGoldens[] = {
    {"MpFromFlashFirmware", "MP", false, "", "",
     Golden({"   Drive Letter are Not Locked.", "   ROM mode", kAnyLines,
             "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.", "   Run info CE map=f",
             "[ Success ] Force To Boot Code OK.- Total take #.### sec.", kAnyLines,
             "[ Success ] ISP Program PRAM OK- Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f", "   Scan Window:", kAnyLines,
             "[ Success ] Scan Window Process OK- Total take #.### sec.",
             "[ Success ] Force To Boot Code OK.- Total take #.### sec.", kAnyLines,  // power reset, then boot code
             "[ Success ] ISP Program PRAM OK- Total take #.### sec.", "[ Success ] eFuse Info", kAnyLines,
             "[ Success ] Check eFuse OK, Total take #.### sec.", kAnyLines,
             "[ Success ] DMA Write_Read SDR test ok, Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f"})},  // erase type 1: no erase
    {"MpFromBootRom", "MP", false, "RunningCode = Boot\nFlashImage = None\n", "",
     Golden({"   Boot mode", kAnyLines, "[ Success ] ISP Program PRAM OK- Total take #.### sec.", kAnyLines,
             "   Run Info CHCE Map : F", "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f",
             "   Scan Window:", kAnyLines, "[ Success ] Scan Window Process OK- Total take #.### sec.", kAnyLines,
             "[ Success ] ISP Program PRAM OK- Total take #.### sec.", "[ Success ] eFuse Info", kAnyLines,
             "[ Success ] Check eFuse OK, Total take #.### sec.", kAnyLines,
             "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.", kAnyLines,
             "[ Success ] DMA Write_Read SDR test ok, Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f",     // after the boot-code branch
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f"})},  // once more before the scan
    {"MpFromBurnerCode", "MP", true, "RunningCode = Burner\n", "",
     Golden({kAnyLines, "   Run Info CHCE Map : F", "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f",
             kAnyLines, "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f"})},
    {"SortMpFromBurnerCode", "SortMP", true, "RunningCode = Burner\n", "",
     Golden({"   Find BBT parameter", "   Write BBT checksum:1bf3", kAnyLines,
             "   Original CE Map=0, UI CE Map=f, Compare=0", "   Set CE Map=f", "   Do EraseAll Block, Type=0x05",
             "[ Success ] Erase All Block OK(05)- Total take #.### sec.", kAnyLines,
             "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.",
             "   Original CE Map=0, UI CE Map=f, Compare=0", "   Set CE Map=f"})},
    {"EraseMpWithoutBurnInRecord", "EraseMP", true, "RunningCode = Burner\nBurnedIn = 0\n", "",
     Golden({"   Original CE Map=0, UI CE Map=f, Compare=0", "   Set CE Map=f", "   Do EraseAll Block, Type=0x09",
             "[ Success ] Full Erase All Block OK(09)- Total take #.### sec.", kAnyLines,
             "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=f, Compare=0", "   Set CE Map=f"})},
    {"EraseMpCheckOffKeepsTheRecordsCeMap", "EraseMP", true, "RunningCode = Burner\n", "Options/EraseMPChkBBT=0",
     Golden({kAnyLines, "   Run Info CHCE Map : F", "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f",
             "   Do EraseAll Block, Type=0x09", "[ Success ] Full Erase All Block OK(09)- Total take #.### sec.",
             kAnyLines, "[ Success ] Verify param.ini with Device Info OK- Total take #.### sec.",
             "   Original CE Map=f, UI CE Map=0, Compare=1", "   Set CE Map=f"})},
};
INSTANTIATE_TEST_SUITE_P(Mp, MpGoldenTest, ::testing::ValuesIn(kGoldens),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

// No UI CE map and no dynamic CE map: nothing sends a CE map (31h/06h) before
// the scan; either one sends it.
TEST_F(MpSlotTest, CeMapIsSentOnlyWithAMapSetting) {
    struct Case {
        const char* param;
        const char* fdb;
        bool sent;
    } cases[] = {{"Options/CHCEMap=", "Options/AutoCapacity_DynamicCE_En=0", false},
                 {"Options/CHCEMap=F", "Options/AutoCapacity_DynamicCE_En=0", true},
                 {"Options/CHCEMap=", "Options/AutoCapacity_DynamicCE_En=1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        SCOPED_TRACE(c.fdb);
        Param(c.param);
        Fdb(c.fdb);
        SlotWorld("RunningCode = Burner\n" + TooManyEarlyBadBlocks());  // the run ends at the first scan
        RunSlot(kSlot);
        EXPECT_EQ(Result(kSlot), "F_J10");
        EXPECT_EQ(CountVendor(0x31, 0x06) > 0, c.sent);
        EXPECT_EQ(Has(Report(kSlot), "Original CE Map="), c.sent);
        backend->Clear();
    }
}

}  // namespace
