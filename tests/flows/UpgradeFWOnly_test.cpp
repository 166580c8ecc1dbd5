// The firmware-only upgrade (MP stations with [Options] OnlyDoISP set): a
// drive on its flash firmware takes the MP BIN image by firmware download;
// every failure only paints the slot.
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

// Section, key and value. Every case below passes it as its param, so the whole suite runs with
// this option set.
const std::vector<StationWorldTest::IniKey> kOnlyIsp = {{"Options", "OnlyDoISP", "1"}};
// In a passing run these lines follow directly after START or the tester I/O lines: there is no
// burner load and no ISP erase as in the UpdateFW reports.
const std::vector<std::string> kDownloadAndPass = {
    "[ Success ] DownLoadMicroCode OK- Total take #.### sec.",
    "[ Success ] Upgrade  Firmware Total take(sec): #.### sec.",
    "END",
};

class UpgradeFWOnlyTest : public StationGoldenTest {};

// No platform skip is needed as in UpdateFWTest, because none of these cases sets worldExtra and
// so none depends on volume letters.
TEST_P(UpgradeFWOnlyTest, GoldenRun) {
    RunCase("MP", 1);
}

// The running code decides the outcome on both transports: flash and burn-in code pass, while boot
// and burner code end with I_B67 and 0x442. The transport only changes what comes before: a tester
// case prints TesterIoLines("MP") first, a bridge case goes from START straight to the download or
// the FailBlock. TesterDownloadRefused gets past the running-code check, so its fault on cmd=92
// shows as I_F42 with 0x429. TesterEmptySlot stops earlier still and is the one case with status
// 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeFWOnlyTest,
    ::testing::Values(
        StationCase{.name = "TesterFlash", .param = kOnlyIsp, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines("MP"), kDownloadAndPass})},
        StationCase{.name = "BridgeFlash", .transport = Transport::Bridge, .param = kOnlyIsp, .result = "0_00",
                    .status = 1, .report = Join({{"START"}, kDownloadAndPass})},
        // The burn-in firmware is flash firmware too.
        StationCase{.name = "TesterBurnIn", .driveKeys = "RunningCode = BurnIn\nFlashImage = BurnIn\n",
                    .param = kOnlyIsp, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines("MP"), kDownloadAndPass})},
        StationCase{.name = "BridgeBurnIn", .transport = Transport::Bridge,
                    .driveKeys = "RunningCode = BurnIn\nFlashImage = BurnIn\n", .param = kOnlyIsp,
                    .result = "0_00", .status = 1, .report = Join({{"START"}, kDownloadAndPass})},
        StationCase{.name = "TesterEmptySlot", .param = kOnlyIsp, .result = "P_A01", .status = 4,
                    .report = {"START", qtest::kAnyLines}, .drivePresent = false},
        StationCase{.name = "TesterBootCode", .driveKeys = "RunningCode = Boot\nFlashImage = None\n",
                    .param = kOnlyIsp, .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, TesterIoLines("MP"),
                                    FailBlock("[ChkRC]Not Running on Flash Code now", "0x442")}),
                    .message = "[ChkRC]Not Running on Flash Code now"},
        // In bridge mode the I/O check is skipped: the first failure is the
        // running-code check's.
        StationCase{.name = "BridgeBurnerCode", .transport = Transport::Bridge, .driveKeys = "RunningCode = Burner\n",
                    .param = kOnlyIsp, .result = "I_B67", .status = 0,
                    .report = Join({{"START"}, FailBlock("[ChkRC]Not Running on Flash Code now", "0x442")}),
                    .message = "[ChkRC]Not Running on Flash Code now"},
        StationCase{.name = "BridgeBootCode", .transport = Transport::Bridge,
                    .driveKeys = "RunningCode = Boot\nFlashImage = None\n", .param = kOnlyIsp, .result = "I_B67",
                    .status = 0,
                    .report = Join({{"START"}, FailBlock("[ChkRC]Not Running on Flash Code now", "0x442")}),
                    .message = "[ChkRC]Not Running on Flash Code now"},
        StationCase{.name = "TesterDownloadRefused", .driveKeys = "Fault1 = AtaStatus51 cmd=92\n", .param = kOnlyIsp,
                    .result = "I_F42", .status = 0,
                    .report = Join({{"START"}, TesterIoLines("MP"), FailBlock("DownLoadMicroCode Failed !!", "0x429")}),
                    .message = "DownLoadMicroCode Failed !!"}),
    CaseName);

}  // namespace
