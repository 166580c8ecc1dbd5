// EraseAll (mode 1): boot code, controller and flash-population checks,
// burner code and the erase of every block. Failures end through the report
// tail without a fail label; a held volume is dismounted by the pass tail.
#include "tests/flows/StationWorld.h"

namespace {

using namespace flowtest;

// The drive shows its flash IDs by channel: the default 03 03 puts two CEs
// on each channel.
const std::string kByChannel = "ScanAllByChannel = 1\n";
const std::vector<std::string> kIcVersion = {"   IC Ver: MV5180", "[ Success ] Check ICVer. OK, Total take #.### sec."};
const std::string kForced = "[ Success ] Force To Boot Code OK.- Total take #.### sec.";
const std::vector<std::string> kEraseAndPass = {
    "   Original CE Map=0, UI CE Map=f, Compare=0",
    "   Set CE Map=f",
    "   Do EraseAll Block, Type=0x09",
    "[ Success ] Full Erase All Block OK(09)- Total take #.### sec.",
    "[ Success ] Erase Progress OK, Total take(sec): #.### sec.",
    "END",
};
const std::vector<std::string> kFlashDriveOpening = {"   Drive Letter are Not Locked.", "   ROM mode", kForced};

class EraseAllTest : public StationGoldenTest {};

TEST_P(EraseAllTest, GoldenRun) {
    if (WorldLettersOnLinux(GetParam().worldExtra)) GTEST_SKIP() << kWorldLettersOnly;
    RunCase("EraseAll", 1);
    if (GetParam().status == 1 && GetParam().transport == Transport::Tester) {
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot) << "erased, reset and back on the boot ROM";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseAllTest,
    ::testing::Values(
        StationCase{.name = "TesterFlash", .driveKeys = kByChannel, .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, kFlashDriveOpening, BurnerLoadLines(),
                                    kEraseAndPass})},
        StationCase{.name = "BridgeFlashWithVolume", .transport = Transport::Bridge, .driveKeys = kByChannel,
                    .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion,
                                    {"   Delete Disk.", "   Drive Letter are Locked.", "   ROM mode", kForced},
                                    BurnerLoadLines(), kEraseAndPass}),
                    .worldExtra = "[Volumes]\nE = 1\n"},
        // The layout went, the lock was refused: the flag stays, the pass
        // tail's dismount fails and says so, and the drive still passes.
        StationCase{.name = "BridgeLayoutDeletedLockRefused", .transport = Transport::Bridge, .driveKeys = kByChannel,
                    .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion,
                                    {"   Delete Disk.", "   Drive Letter are Not Locked.", "   ROM mode", kForced},
                                    BurnerLoadLines(),
                                    {"   Original CE Map=0, UI CE Map=f, Compare=0", "   Set CE Map=f",
                                     "   Do EraseAll Block, Type=0x09",
                                     "[ Success ] Full Erase All Block OK(09)- Total take #.### sec.",
                                     "[ Success ] Erase Progress OK, Total take(sec): #.### sec.",
                                     "   UN Lock Drive Fail", "END"}}),
                    .worldExtra = "[Volumes]\nE = 1 LockRefused\n"},
        StationCase{.name = "BridgeBurnIn", .transport = Transport::Bridge,
                    .driveKeys = kByChannel + "RunningCode = BurnIn\nFlashImage = BurnIn\n", .result = "0_00",
                    .status = 1,
                    .report = Join({{"START"}, kIcVersion, kFlashDriveOpening, BurnerLoadLines(), kEraseAndPass})},
        // Boot code: no layout, no lock, no jump.
        StationCase{.name = "TesterBootCode", .driveKeys = kByChannel + "RunningCode = Boot\nFlashImage = None\n",
                    .result = "0_00", .status = 1,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, {"   Boot mode"}, BurnerLoadLines(),
                                    kEraseAndPass})},
        // Burner code: forced to boot code, with no mode line.
        StationCase{.name = "BridgeBurnerCode", .transport = Transport::Bridge,
                    .driveKeys = kByChannel + "RunningCode = Burner\n", .result = "0_00", .status = 1,
                    .report = Join({{"START"}, kIcVersion, {kForced}, BurnerLoadLines(), kEraseAndPass})},
        StationCase{.name = "TesterEmptySlot", .driveKeys = kByChannel, .result = "P_A01", .status = 4,
                    .report = {"START", qtest::kAnyLines}, .drivePresent = false},
        // The card reset after the erase: its 'x' becomes 'I'.
        StationCase{.name = "TesterCardResetFails", .driveKeys = kByChannel + "Fault1 = GenFailure board=85 after=1\n",
                    .result = "T_I02", .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), kIcVersion, kFlashDriveOpening, BurnerLoadLines(),
                                    {qtest::kAnyLines, "[ Success ] Full Erase All Block OK(09)- Total take #.### sec."},
                                    FailBlock("Issue Power Reset Card Command Failed", "0x601")}),
                    .message = "Issue Power Reset Card Command Failed"},
        StationCase{.name = "TesterOtherController", .driveKeys = kByChannel + "IcVariant = 2\n", .result = "I_V01",
                    .status = 0,
                    .report = Join({{"START"}, TesterIoLines(""), {"   IC Ver: KR3370"}, FailBlock("IC ver error!!", "0x42B")}),
                    .message = "IC ver error!!"},
        StationCase{.name = "BridgeSpecialFlashWithNormalFirmware", .transport = Transport::Bridge,
                    .driveKeys = kByChannel + "FlashId = EC A4 64 32 AA 04 00 00\n", .result = "I_V02", .status = 0,
                    .report = Join({{"START"}, kIcVersion, kFlashDriveOpening,
                                    FailBlock("Controller version is not correct!!", "0x472")}),
                    .message = "Controller version is not correct!!",
                    .fdb = {{"Flash Info", "Flh_ID", "ec a4 64 32 aa 04 00"}}},
        StationCase{.name = "BridgeJumpRefused", .transport = Transport::Bridge,
                    .driveKeys = kByChannel + "Fault1 = AtaStatus51 cmd=31/0F\n", .result = "I_x05", .status = 0,
                    .report = Join({{"START"}, kIcVersion, {"   Drive Letter are Not Locked.", "   ROM mode"},
                                    FailBlock("Failed! Jump to Boot Fail !!", "0x404")}),
                    .message = "Failed! Jump to Boot Fail !!"},
        StationCase{.name = "BridgeChannelZeroOnly", .transport = Transport::Bridge,
                    .driveKeys = kByChannel + "ChannelCeMask = 0F 00\n", .result = "S_x19", .status = 0,
                    .report = Join({{"START"}, kIcVersion, kFlashDriveOpening,
                                    FailBlock("Not Support one CH!", "0x012")}),
                    .message = "Not Support one CH!"}),
    CaseName);

// The one-channel check over the Scan-all entries 0..15: the verdict, and
// the CE count the device keeps whether the check runs or not (read where a
// refused burner load stops the run, before the system information is read
// again).
struct ChannelCase {
    const char* name;
    std::string driveKeys;
    std::string toolKeys;  // MPToolSetting.ini [General Info]
    const char* result;
    int32_t ceCount;       // -1: not looked at
};

TEST_F(StationWorldTest, EraseAllOneChannelCheck) {
    const std::string stopAtLoad = "Fault1 = PramSpoil section=0\n";
    const ChannelCase cases[] = {
        {"two channels", kByChannel, "", "0_00", -1},
        {"channel 0 only, four CEs", kByChannel + "ChannelCeMask = 0F 00\n", "", "S_x19", 4},
        {"channel 0 only, one CE", kByChannel + "CeCount = 1\nChannelCeMask = 01 00\n", "", "0_00", -1},
        {"more on channel 1", kByChannel + "CeCount = 3\nChannelCeMask = 01 03\n", "", "S_x19", 3},
        {"check off keeps the count", kByChannel + "ChannelCeMask = 0F 00\nNoFlashCes = 3\n" + stopAtLoad,
         "ChkCHCE=0\r\n", "I_C0Ba", 3},
        // Entries 16 and 17 would make channel 1 the larger: they are not read.
        {"entries from 16 on", "CeCount = 18\nNoFlashCes = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n" + stopAtLoad, "",
         "I_C0Ba", 1},
    };
    SetParamIni({{"Options", "SkipCEMapAtEraseAll", "1"}});
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = Place(Transport::Bridge, c.driveKeys);
        SetStation("EraseAll", c.toolKeys);
        int32_t ceCount = -1;
        auto* job = new CSlotTestJob(Context(slot, 1));
        job->SetProcedureForTesting([&](CSlotTestJob& j) {
            const bool pass = j.RunEraseAll();
            ceCount = j.Device()->m_CENumber;
            return pass;
        });
        job->Run(0);
        EXPECT_EQ(Result(slot), c.result);
        if (c.ceCount >= 0) {
            EXPECT_EQ(ceCount, c.ceCount);
        }
    }
}

// CHCEMap: sent in replace mode when it reads as a non-zero hex number
// (at most 9 characters); skipped altogether with SkipCEMapAtEraseAll.
TEST_F(StationWorldTest, EraseAllSendsTheSettingsCeMap) {
    struct MapCase {
        std::vector<IniKey> keys;
        const char* line;  // the step's line, or null when no map is sent
    };
    const MapCase cases[] = {
        {{{"Options", "CHCEMap", "FFFF"}}, "   Original CE Map=0, UI CE Map=ffff, Compare=0"},
        {{{"Options", "CHCEMap", " 3 "}}, "   Original CE Map=0, UI CE Map=3, Compare=0"},
        {{{"Options", "CHCEMap", "0"}}, nullptr},
        {{{"Options", "CHCEMap", ""}}, nullptr},
        {{{"Options", "CHCEMap", "1234567890F"}}, "   Original CE Map=0, UI CE Map=6789, Compare=0"},
        {{{"Options", "SkipCEMapAtEraseAll", "1"}}, nullptr},
    };
    for (const MapCase& c : cases) {
        SetParamIni(c.keys);
        const int slot = Place(Transport::Bridge, kByChannel);
        RunStation("EraseAll", 1, slot);
        const std::string report = SlotReport(slot);
        SCOPED_TRACE(c.keys[0].value);
        if (c.line) {
            EXPECT_NE(report.find(std::string(c.line) + " \r\n"), std::string::npos) << report;
        } else {
            EXPECT_EQ(report.find("UI CE Map="), std::string::npos) << report;
        }
        EXPECT_NE(report.find("Do EraseAll Block"), std::string::npos) << "the erase runs whatever the map";
    }
}

}  // namespace
