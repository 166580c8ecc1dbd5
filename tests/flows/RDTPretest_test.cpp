// The RDT pre-test stations (mode 1: RDT, ReRDT, SortRDT) on simulated
// drives: whatever code the drive runs, it ends on its burn-in firmware.
#include "platform/Ini.h"
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

class RDTPretestTest : public StationWorldTest {
protected:
    // Runs `station` with the settings file of the default flash (bin types
    // 8312 and 7312) and without the channel population check.
    void Run(const std::string& station, int slot, const std::vector<std::pair<std::string, std::string>>& tool = {}) {
        SetStation(station);
        const std::string path = ".\\Configuration\\System\\MPToolSetting.ini";
        ASSERT_TRUE(qp::IniWriteString("General Info", "IniFilePath", ".\\Setting\\B17A_S1_param.ini", path));
        ASSERT_TRUE(qp::IniWriteString("General Info", "ChkCHCE", "0", path));
        for (const auto& [key, value] : tool) ASSERT_TRUE(qp::IniWriteString("General Info", key, value, path));
        (new CSlotTestJob(Context(slot, 1)))->Run(0);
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
                    {{"Options", "CHCEMap", ""}}, {}, "0_00", 1, kGreen, {"   Run Info CHCE Map : 3 \r\n"}, {}},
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

}  // namespace
