// The RDT pre-test stations (mode 1: RDT, ReRDT, SortRDT) on simulated
// drives: whatever code the drive runs, it ends on its burn-in firmware.
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

class RDTPretestTest : public StationWorldTest {
protected:
    // Runs `station` with the settings file of the default flash (bin types
    // 8312 and 7312) and without the channel population check.
    void Run(const std::string& station, int slot, const std::vector<std::pair<std::string, std::string>>& tool = {},
             int32_t mode = 1) {
        SetStation(station);
        const std::string path = ".\\Configuration\\System\\MPToolSetting.ini";
        ASSERT_TRUE(qp::IniWriteString("General Info", "IniFilePath", ".\\Setting\\B17A_S1_param.ini", path));
        ASSERT_TRUE(qp::IniWriteString("General Info", "ChkCHCE", "0", path));
        for (const auto& [key, value] : tool) ASSERT_TRUE(qp::IniWriteString("General Info", key, value, path));
        (new CSlotTestJob(Context(slot, mode)))->Run(0);
    }
};

// The burn-in firmware's bin code, which the end check compares with the
// settings' burn-in bin type.
const std::string kRdtBin = "FirmwareBinCode = 7312\n";
const std::string kFresh = "RunningCode = Boot\nFlashImage = None\n" + kRdtBin;

struct PretestCase {
    const char* name;
    std::string station;
    Transport transport;
    std::string driveKeys;
    std::vector<StationWorldTest::IniKey> param;
    std::vector<std::pair<std::string, std::string>> tool;
    std::string result;
    int32_t status;
    uint32_t background;                 // the slot's colour on pass (kind 1 green, kind 9 purple)
    std::vector<std::string> present;    // report texts that must be there
    std::vector<std::string> absent;     // report texts that must not
    std::string message{};
};
class RDTPretestCases : public RDTPretestTest, public testing::WithParamInterface<PretestCase> {};
TEST_P(RDTPretestCases, Run) {
    const PretestCase& c = GetParam();
    SetParamIni(c.param);
    const int slot = Place(c.transport, c.driveKeys);
    Run(c.station, slot, c.tool);
    const std::string report = SlotReport(slot);
    EXPECT_EQ(Result(slot), c.result) << Board(slot).errorMessage << "\n" << report;
    EXPECT_EQ(Status(slot), c.status);
    for (const std::string& text : c.present) EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report;
    for (const std::string& text : c.absent) EXPECT_EQ(report.find(text), std::string::npos) << text;
    if (c.status == 1) {
        EXPECT_EQ(Board(slot).backgroundColor, c.background);
        EXPECT_EQ(Board(slot).shownText, "Pass*FW Date: 240315-01");
        EXPECT_NE(report.find("   New Bin Type = 7312 \r\n[ Success ] ISP RDT Firmware OK"), std::string::npos)
            << "the burn-in firmware is programmed";
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::BurnIn) << "and runs";
    } else {
        EXPECT_EQ(Board(slot).errorMessage, c.message);
    }
}
const uint32_t kGreen = 0x00FF00u;
const uint32_t kPurple = 0xFF2894u;
INSTANTIATE_TEST_SUITE_P(
    Cases, RDTPretestCases,
    testing::Values(
        PretestCase{"FreshDrive", "RDT", Transport::Tester, kFresh, {}, {}, "0_00", 1, kGreen,
                    {"   Boot mode \r\n", "[ Success ] RDT PreTest OK, Total take(sec): "},
                    {"ROM mode"}},
        // Flash firmware: locked, forced to boot code, the burner loaded before
        // and after the erase.
        PretestCase{"FlashDriveTester", "RDT", Transport::Tester, kRdtBin, {}, {}, "0_00", 1, kGreen,
                    {"   ROM mode \r\n", "Force To Boot Code OK"}, {}},
        PretestCase{"FlashDriveBridge", "RDT", Transport::Bridge, kRdtBin, {}, {}, "0_00", 1, kGreen,
                    {"   ROM mode \r\n", "Force To Boot Code OK"}, {}},
        PretestCase{"ReRdtCarriesTheCeMap", "ReRDT", Transport::Tester, kFresh + "RunInfoCeMap = 3\n",
                    {{"Options", "CHCEMap", ""}}, {}, "0_00", 1, kGreen, {"   Run Info CHCE Map : 3 \r\n", "Original CE Map="}, {}},
        // No operator's map and no record: no CE map is sent before the erase.
        PretestCase{"ReRdtUnreadableRecord", "ReRDT", Transport::Tester, kFresh + "BbtState = NoMVRT\n",
                    {{"Options", "CHCEMap", ""}}, {}, "0_00", 1, kGreen, {}, {"Run Info CHCE Map", "Original CE Map="}},
        PretestCase{"SortRdtSkippedWithoutTable", "SortRDT", Transport::Tester, kFresh + "ThirdPartyBbt = 0\n",
                    {{"Options", "SkipSortBBT", "1"}}, {}, "0_00", 1, kPurple, {}, {"Check Thrid Party BBT fail!"}},
        PretestCase{"SortRdtSkippedWithTable", "SortRDT", Transport::Tester, kFresh,
                    {{"Options", "SkipSortBBT", "1"}}, {}, "0_00", 1, kGreen, {}, {}},
        PretestCase{"SortRdtWithoutTable", "SortRDT", Transport::Tester, kFresh + "ThirdPartyBbt = 0\n", {}, {},
                    "F_x50", 0, 0, {"Check Thrid Party BBT fail!"}, {}, "Read 3rd BBT Failed !!!"},
        PretestCase{"CapacityDefault", "RDT", Transport::Tester, kFresh, {}, {{"Capacity", "default"}}, "0_00", 1,
                    kGreen, {}, {}},
        PretestCase{"CapacityAboveTheCes", "RDT", Transport::Tester, kFresh, {}, {{"Capacity", "300"}}, "M_T54", 0,
                    0, {}, {}, "Capacity is not match!!(size:300, max:256)"},
        PretestCase{"WrongFirmwareBin", "RDT", Transport::Tester, "RunningCode = Boot\nFlashImage = None\n", {}, {},
                    "S_x30", 0, 0, {}, {}, "Bin file fail!! FW do not equal to ini(8312)"}),
    [](const auto& test) { return std::string(test.param.name); });

// The whole burn-in road on one drive: the pre-test leaves it on its burn-in
// firmware, which burns in on its own from the settings the pre-test sent;
// the result station then reads its logs. A drive still burning in fails
// there.
struct RoadCase {
    const char* name;
    uint32_t burnInMs;
    uint32_t waitMs;
    bool passes;
};
class RDTRoad : public RDTPretestTest, public testing::WithParamInterface<RoadCase> {};
TEST_P(RDTRoad, PretestThenResult) {
    const RoadCase& c = GetParam();
    SetFdbIni({{"RDT", "Cycle", "2"}, {"RDT", "Cycle_SLC", "1"}});
    const int slot = Place(Transport::Tester, kFresh + "BurnInMs = " + std::to_string(c.burnInMs) + "\n");
    Run("RDT", slot);
    ASSERT_EQ(Result(slot), "0_00") << Board(slot).errorMessage << "\n" << SlotReport(slot);
    EXPECT_NE(SlotReport(slot).find("[ Success ] ISP RDT Firmware OK"), std::string::npos);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::BurnIn) << "the pre-test starts the burn-in firmware";

    // The operator moves the drive to the burn-in rack, then to the result
    // station: a power cycle, the burn-in time, a fresh slot.
    Drive()->HardReset();
    qp::SleepMs(c.waitMs);
    ASSERT_EQ(Drive()->Code(), sim::RunningCode::BurnIn) << "the burn-in firmware stays in flash";
    backend->Clear();
    SlotStatusTable.Fill(-1);
    resultTexts[static_cast<std::size_t>(slot - 1)].Set("H_F8");
    Run("RDTResult", slot, {}, 10);
    const std::string report = SlotReport(slot);
    if (c.passes) {
        EXPECT_EQ(Result(slot), "0_00") << Board(slot).errorMessage << "\n" << report;
        EXPECT_EQ(Status(slot), 1);
        EXPECT_EQ(Board(slot).shownText.rfind("Pass*CE:OB/RB*", 0), 0u) << Board(slot).shownText;
        EXPECT_NE(report.find("[ Success ] Read RDT Log, Total take(sec): "), std::string::npos) << report;
    } else {
        EXPECT_EQ(Status(slot), 0);
        EXPECT_NE(Result(slot), "0_00");
        EXPECT_NE(Result(slot), "") << report;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, RDTRoad,
                         testing::Values(RoadCase{"BurnedIn", 9000, 10000, true},
                                         RoadCase{"StillBurningIn", 3600000, 1000, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The second bin type of a drive with more CEs than Flash2ndBinCELimit (1 to
// 16): the RDT BIN's image is chosen by it and the firmware's bin code is
// checked against it; at the limit, or with the limit 0, the first one. (The
// simulated flash spreads 16 CEs at most over its channels; the limit's top,
// 16 against 17 CEs, is a case of the rule's own test.)
struct SecondBinCase {
    const char* name;
    int limit;      // against the default drive's 4 CEs
    std::string binType;
};
class RDTPretestSecondBin : public RDTPretestTest, public testing::WithParamInterface<SecondBinCase> {};
TEST_P(RDTPretestSecondBin, ByCeCount) {
    const SecondBinCase& c = GetParam();
    SetFdbIni({{"Flash Info", "Flash2ndBinCELimit", std::to_string(c.limit)},
               {"Flash Info", "Flash2ndRDTBinType", "73.4"}});
    const int slot = Place(Transport::Tester, "RunningCode = Boot\nFlashImage = None\nFirmwareBinCode = " + c.binType + "\n");
    Run("RDT", slot);
    const std::string report = SlotReport(slot);
    EXPECT_EQ(Result(slot), "0_00") << Board(slot).errorMessage << "\n" << report;
    EXPECT_NE(report.find("   New Bin Type = " + c.binType + " \r\n[ Success ] ISP RDT Firmware OK"), std::string::npos)
        << report;
}
INSTANTIATE_TEST_SUITE_P(Cases, RDTPretestSecondBin,
                         testing::Values(SecondBinCase{"BelowTheCes", 3, "73.4"},
                                         SecondBinCase{"AtTheCes", 4, "7312"},
                                         SecondBinCase{"Off", 0, "7312"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
