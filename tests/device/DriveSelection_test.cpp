// Capacity, clock and interface selection from the settings, and the
// controller-version pairing against simulated drives.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;

// Writes settings files into a fixture world, builds a device on them and checks which capacity,
// clock level or interface code it selects. Most selection tests go through Device(), which fixes
// the CE count after construction; the pairing tests instead build a drive from disk keys and set
// that drive's reported flash and firmware against Flh_ID and Key.cfg. The rule tables run as
// parameterised suites, and single tests change one device between calls to show which inputs
// count. Tests that search Report() add a START line before the call under test.
class DriveSelectionTest : public FixtureWorldTest {
protected:
    // Both files are written before the device is built, and m_CENumber is set last so that the
    // test's CE count replaces whatever construction left there. With the default capacity the
    // Capacity key is present but empty, not absent. A second call in one test overwrites the same
    // two files.
    std::unique_ptr<CSsdDevice> Device(int32_t ces, const std::string& fdb, const std::string& capacity = "") {
        WriteFile("paramFDB.ini", fdb);
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nCapacity=" + capacity + "\r\n");
        auto device = StationDevice();
        device->m_CENumber = ces;
        return device;
    }
};

struct CapacityCase {
    const char* name;
    int32_t ces;
    const char* fdb;
    const char* capacity;
    uint32_t expected;
};
// gtest finds this overload through the namespace of the argument type, so a failing case prints
// its name instead of the raw bytes of the struct.
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class SelectCapacityTest : public DriveSelectionTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(SelectCapacityTest, Chooses) {
    const CapacityCase& c = GetParam();
    auto device = Device(c.ces, c.fdb, c.capacity);
    EXPECT_EQ(device->SelectCapacity(), c.expected);
}

// The physical size is 16384 * 8 = 131072, or 128 after division by 1024. That equals the last
// listed size, which is what separates a limit strictly below the physical size (120) from MaxSize
// (128).
constexpr const char* kEightCes =
    "[Flash Info]\r\nFlh_SingleCE_Capacity=16384\r\n[Options]\r\nAutoCapacity_SizeArray=60 120 128\r\n"
    "AutoCapacity_MaxBadPercent_8CE=3 2 1\r\n";
// Here 131072 * 4 / 1024 gives 512, above every listed size. The lists mix commas with and without
// blanks, while kEightCes uses blanks alone, so both separator styles are parsed.
constexpr const char* kFourCes =
    "[Flash Info]\r\nFlh_SingleCE_Capacity=131072\r\n[Options]\r\nAutoCapacity_SizeArray=120, 240,480\r\n"
    "AutoCapacity_MaxBadPercent_4CE=5, 0, 3\r\n";

// A limit of 100 leaves only 60 from 60, 120 and 128. In kFourCes 480 also lies below 512, yet 240
// is expected, the size whose percentage is 0. The last two cases give one percentage for several
// sizes: 120 and 240 yield 240, but adding 600, which exceeds the physical 512, turns the result
// into 0. Without a size list the result is 0 too.
INSTANTIATE_TEST_SUITE_P(
    Settings, SelectCapacityTest,
    ::testing::Values(
        CapacityCase{"LimitStrictlyBelowThePhysicalSize", 8, kEightCes, "", 120},
        CapacityCase{"DefaultLikeEmpty", 8, kEightCes, "default", 120},
        CapacityCase{"MaxSizeIsThePhysicalSize", 8, kEightCes, "MaxSize", 128},
        CapacityCase{"ExplicitLimit", 8, kEightCes, "100", 60},
        CapacityCase{"PairedWithAZeroPercentage", 4, kFourCes, "", 240},
        CapacityCase{"EmptySizeList", 4, "[Flash Info]\r\nFlh_SingleCE_Capacity=131072\r\n", "", 0},
        CapacityCase{"ShortPercentageList", 4,
                     "[Flash Info]\r\nFlh_SingleCE_Capacity=131072\r\n[Options]\r\nAutoCapacity_SizeArray=120 240 600\r\n"
                     "AutoCapacity_MaxBadPercent_4CE=4\r\n",
                     "", 0},
        CapacityCase{"ShortPercentageListReachesItsSize", 4,
                     "[Flash Info]\r\nFlh_SingleCE_Capacity=131072\r\n[Options]\r\nAutoCapacity_SizeArray=120 240\r\n"
                     "AutoCapacity_MaxBadPercent_4CE=4\r\n",
                     "", 240}),
    [](const auto& param) { return std::string(param.param.name); });

// The expected values follow the next listed size above the argument: 240 gets the 3 of 480, not
// its own 0, and 60 gets the 5 of 120. Nothing lies above 1000, so it gets 0. The second Device()
// call replaces the settings files, so the checks on the first device come before it.
TEST_F(DriveSelectionTest, MaxBadPercentWalksTheShorterList) {
    auto device = Device(4, kFourCes);
    device->AddReportLine("START", 0);
    EXPECT_EQ(device->GetMaxBadPercentForSize(240), 3);
    EXPECT_EQ(device->GetMaxBadPercentForSize(1000), 0);
    EXPECT_EQ(device->GetMaxBadPercentForSize(60), 5) << "below every size: the last examined";
    EXPECT_NE(Report().find("   Select AutoCapacity_MaxBadPercent_4CE \r\n"), std::string::npos);
    auto empty = Device(2, "");
    EXPECT_EQ(empty->GetMaxBadPercentForSize(240), 0);
}

TEST_F(DriveSelectionTest, PhysicalSizeMismatchIsLogged) {
    auto device = Device(8, kEightCes);
    device->AddReportLine("START", 0);
    // Set by hand to disagree with the settings. The log line compares it with 16384 * 8 = 131072,
    // the product before any division by 1024.
    device->m_PhysicalSize = 100;
    device->SelectCapacity();
    EXPECT_NE(Report().find("   PhysicalSize 100 != 131072 \r\n"), std::string::npos) << Report();
}

struct ClockCase {
    const char* name;
    const char* options;
    uint8_t rdt;
    int32_t ces;
    int32_t level;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class SelectFlashClockTest : public DriveSelectionTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SelectFlashClockTest, Level) {
    const ClockCase& c = GetParam();
    auto device = Device(c.ces, std::string("[Flash Info]\r\nFlh_SingleCE_Capacity=16384\r\n[Options]\r\n") + c.options);
    EXPECT_EQ(device->SelectFlashClock(c.rdt), c.level);
}

// The expected levels tie together: 100 gives 5, 200 gives 7, 83 gives 4 and 40 gives 2, and 150
// ends at the level of 100. In RdtCeLevel 4 CEs miss the list "2 8" and match the second level, so
// 200 replaces 100. ZeroLevelStopsTheWalk has no Level_2 keys, so the matching Level_3 entry is
// not reached and the base clock stays. EnableToggle2=1 likewise keeps the base 100 although
// Level_1_CE matches.
INSTANTIATE_TEST_SUITE_P(
    Settings, SelectFlashClockTest,
    ::testing::Values(
        ClockCase{"MpClockZero", "MPClock=0\r\n", 0, 4, 7},
        ClockCase{"MpClock166", "MPClock=166\r\n", 0, 4, 6},
        ClockCase{"RdtClock133", "RDTClock=133\r\n", 1, 4, 9},
        ClockCase{"RdtClockNotInTheTable", "RDTClock=150\r\n", 1, 4, 5},
        ClockCase{"RdtCeLevel", "RDTClock=100\r\nLevel_1_CERDTClock=50\r\nLevel_1_RDTCE=2 8\r\n"
                                "Level_2_CERDTClock=200\r\nLevel_2_RDTCE=4\r\n",
                  1, 4, 7},
        ClockCase{"CapacityLevel", "MPClock=100\r\nSetSSDSize=240\r\nLevel_1_Clock=83\r\nLevel_1_Cap=120,240\r\n", 0, 4,
                  4},
        ClockCase{"CeLevelWinsOverCapacity",
                  "MPClock=100\r\nSetSSDSize=240\r\nLevel_1_Clock=83\r\nLevel_1_Cap=240\r\nLevel_1_CEClock=40\r\n"
                  "Level_1_CE=4\r\n",
                  0, 4, 2},
        ClockCase{"ZeroLevelStopsTheWalk",
                  "MPClock=100\r\nLevel_1_CEClock=40\r\nLevel_1_CE=2\r\nLevel_3_CEClock=50\r\nLevel_3_CE=4\r\n", 0, 4,
                  5},
        ClockCase{"ToggleTwoSkipsTheLevels", "MPClock=100\r\nEnableToggle2=1\r\nLevel_1_CEClock=40\r\nLevel_1_CE=4\r\n",
                  0, 4, 5}),
    [](const auto& param) { return std::string(param.param.name); });

// MPClock=200 would give level 7; the rule lowers it to 6. The test then drops one condition at a
// time, first the 8 CEs and then m_CellTLC, and 7 returns both times. Reusing one device also
// shows that the level is worked out anew on each call.
TEST_F(DriveSelectionTest, B0kbRuleForEightCesOfOneFlash) {
    auto device = Device(8, "[Options]\r\nMPClock=200\r\nEnableToggle2=1\r\n");
    device->AddReportLine("START", 0);
    device->m_FlashIdText = "89 cc f9 32 aa 01 00";
    device->m_CellTLC = 1;
    EXPECT_EQ(device->SelectFlashClock(0), 6);
    EXPECT_NE(Report().find("   B0KB 8CE up, Change Clock to 6 \r\n"), std::string::npos);
    device->m_CENumber = 4;
    EXPECT_EQ(device->SelectFlashClock(0), 7);
    device->m_CENumber = 8;
    device->m_CellTLC = 0;
    EXPECT_EQ(device->SelectFlashClock(0), 7);
}

struct InterfaceCase {
    const char* options;
    uint8_t rdt;
    bool flag;
    int32_t code;
};

class SelectFlashInterfaceTest : public DriveSelectionTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(SelectFlashInterfaceTest, Code) {
    const InterfaceCase& c = GetParam();
    auto device = Device(4, std::string("[Options]\r\n") + c.options);
    device->m_InterfaceFlagB = c.flag ? 1 : 0;
    EXPECT_EQ(device->SelectFlashInterface(c.rdt), c.code);
}

// m_InterfaceFlagB turns 2 into 4 and, with no toggle key, 3 into 5. RDT_EnableToggle2 counts only
// when rdt is 1: the same settings give 1 with it and 2 without. An explicit Interface=6 overrides
// both the toggle value and the flag. These cases carry no name, so gtest numbers them.
INSTANTIATE_TEST_SUITE_P(Settings, SelectFlashInterfaceTest,
                         ::testing::Values(InterfaceCase{"EnableToggle2=2\r\n", 0, false, 2},
                                           InterfaceCase{"EnableToggle2=2\r\n", 0, true, 4},
                                           InterfaceCase{"EnableToggle2=3\r\n", 0, true, 1},
                                           InterfaceCase{"", 0, false, 3}, InterfaceCase{"", 0, true, 5},
                                           InterfaceCase{"EnableToggle2=2\r\nRDT_EnableToggle2=3\r\n", 1, false, 1},
                                           InterfaceCase{"EnableToggle2=2\r\nRDT_EnableToggle2=3\r\n", 0, false, 2},
                                           InterfaceCase{"EnableToggle2=3\r\nInterface=6\r\n", 0, true, 6}));

// ---- the controller-version pairing

struct VersionCase {
    const char* name;
    const char* keyCfg;  // nullptr: no file
    std::string drive;   // disk keys
    const char* flhId;   // paramFDB.ini "Flh_ID"
    bool allowed;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ControllerVersionTest : public DriveSelectionTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ControllerVersionTest, Pairing) {
    const VersionCase& c = GetParam();
    if (c.keyCfg) WriteFile("Configuration/System/Key.cfg", c.keyCfg);
    WriteFile("paramFDB.ini", std::string("[Flash Info]\r\nFlh_ID=") + c.flhId + "\r\n");
    auto device = TesterSlot(c.drive);
    EXPECT_EQ(device->CheckControllerVersion(), c.allowed);
    // The firmware flag depends on the drive's firmware name alone, in either letter case, and
    // must be right even where the pairing is refused.
    EXPECT_EQ(device->m_SpecialFirmware != 0, c.drive.find("SBRM07.0") != std::string::npos ||
                                             c.drive.find("sbrm07.0") != std::string::npos);
}

// The word sits on the even positions 0, 2, 4, 6 and 8 and the two letters on positions 1 and 3;
// the x positions are filler.
constexpr const char* kMarker = "SQBLRxMxKx";     // word SBRMK, letters Q and L
constexpr const char* kMarkerIn9 = "SQBLRxMxK";
constexpr const char* kShortMarker = "SQBLRxMx";  // position 8 missing
constexpr const char* kEcFlash = "FlashId = EC D7 94 32 76 55 08 00\n";
constexpr const char* kEcId = "ec d7 94 32 76 55 08";
constexpr const char* kOrdinaryId = "2c a4 64 32 aa 04 00";

// Without a marker one combination is refused: special flash without the special firmware. A
// marker in Key.cfg adds the reverse, special firmware on ordinary flash. A file one byte too
// short for the marker behaves like no file. The last case shows that Flh_ID from the settings can
// demand the special firmware by itself, even if the drive text names no flash.
INSTANTIATE_TEST_SUITE_P(
    Truth, ControllerVersionTest,
    ::testing::Values(
        VersionCase{"NoFileSpecialBoth", nullptr, "FirmwareName = SBRM07.0\n" + std::string(kEcFlash), kEcId, true},
        VersionCase{"NoFileSpecialFlashOnly", nullptr, kEcFlash, kEcId, false},
        VersionCase{"NoFileOrdinaryFlash", nullptr, "FirmwareName = SBRM07.0\n", kOrdinaryId, true},
        VersionCase{"NoFileOrdinaryFlashAnyFirmware", nullptr, "", kOrdinaryId, true},
        VersionCase{"NoFileLowerCaseFirmware", nullptr, "FirmwareName = sbrm07.0\n" + std::string(kEcFlash), kEcId,
                    true},
        VersionCase{"NoFileFirmwareOneCharacterShort", nullptr, "FirmwareName = SBRM07.\n" + std::string(kEcFlash),
                    kEcId, false},
        VersionCase{"MarkerSpecialFirmwareOrdinaryFlash", kMarker, "FirmwareName = SBRM07.0\n", kOrdinaryId, false},
        VersionCase{"MarkerOrdinaryBoth", kMarker, "", kOrdinaryId, true},
        VersionCase{"MarkerSpecialBoth", kMarker, "FirmwareName = SBRM07.0\n" + std::string(kEcFlash), kEcId, true},
        VersionCase{"MarkerSpecialFlashOnly", kMarker, kEcFlash, kEcId, false},
        VersionCase{"MarkerInNineBytes", kMarkerIn9, "FirmwareName = SBRM07.0\n", kOrdinaryId, false},
        VersionCase{"ShorterFileHasNoMarker", kShortMarker, "FirmwareName = SBRM07.0\n", kOrdinaryId, true},
        VersionCase{"ProductFlashIdMakesEveryDriveSpecial", nullptr, "", "89 D3 1C 32 C6 00 00", false}),
    [](const auto& param) { return std::string(param.param.name); });

// The result is 0 without a file, 1 for a file lacking the marker, even an empty one, and 2 when
// it is found. The same device sees each rewritten file, so nothing is cached between calls. The
// last step replaces the word and letters through the settings but keeps the layout: A, B, C, D, E
// on even positions, x and y on 1 and 3.
TEST_F(DriveSelectionTest, KeyCfgMarkerStates) {
    auto device = StationDevice();
    EXPECT_EQ(device->ReadKeyCfgMarker(), 0);
    WriteFile("Configuration/System/Key.cfg", "SQBLRxMxKx");
    EXPECT_EQ(device->ReadKeyCfgMarker(), 2);
    WriteFile("Configuration/System/Key.cfg", "");
    EXPECT_EQ(device->ReadKeyCfgMarker(), 1);
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nKeyCfgMarker=ABCDE\r\nKeyCfgLetters=xy\r\n");
    WriteFile("Configuration/System/Key.cfg", "AxByC-D-E-");
    EXPECT_EQ(device->ReadKeyCfgMarker(), 2);
}

}  // namespace
