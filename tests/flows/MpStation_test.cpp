// The MP stations against simulated drives: how each ending of the
// procedure shows on the slot, and the station and code-branch differences.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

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
    {"EraseMpOnBurnInFirmware", "EraseMP", "RunningCode = BurnIn\n", "", "", "", "P_x18",
     "BBT exists, not recommended to Erase MP !", Ending::Plain},
    {"RdtVersion", "MP", "RunningCode = Burner\nRdtVersion = 174\n", "", "Options/ChkRDTver=1X3", "", "P_x17",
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
    {"RdtVersionAnyMiddle", "MP", "RunningCode = Burner\nRdtVersion = 183\n", "", "Options/ChkRDTver=1X3", "P_x17", ""},
    {"RdtVersionOff", "MP", "RunningCode = Burner\nRdtVersion = 999\n", "", "Options/ChkRDTver=0", "P_x17", ""},
    {"RdtVersionByte27", "MP", "RunningCode = Burner\nRdtVersion = 999\nRdtMode = 5\n", "", "Options/ChkRDTver=1X3",
     "P_x17", ""},
    {"RdtVersionNotAtSortMp", "SortMP", "RunningCode = Burner\nRdtVersion = 999\n", "", "Options/ChkRDTver=1X3", "P_x17",
     ""},
    {"SortMpSkipSortBbt", "SortMP", "RunningCode = Burner\nThirdPartyBbt = 0\n", "Options/SkipSortBBT=1", "", "F_x50",
     ""},
};
INSTANTIATE_TEST_SUITE_P(Mp, MpPassOnTest, ::testing::ValuesIn(kPassOn),
                         [](const auto& test) { return std::string(test.param.name); });

// No UI CE map and no dynamic CE map: nothing sends a CE map.
TEST_F(MpSlotTest, WithoutACeMapSettingNoCeMapIsSent) {
    Param("Options/CHCEMap=");
    SlotWorld("RunningCode = Burner\n");
    RunSlot(kSlot);
    const std::string report = Report(kSlot);
    EXPECT_FALSE(Has(report, "Original CE Map=")) << report;
    EXPECT_TRUE(Has(report, "Run Info CHCE Map : F")) << report;
}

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
