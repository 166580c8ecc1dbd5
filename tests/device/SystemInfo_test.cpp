// The system-information sector of simulated drives: geometry, flags, the
// physical-size rules and the firmware's error report.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;

// Tests built on this fixture share one pattern: TesterSlot takes profile keys that change the
// simulated drive, GetSystemInfo queries that drive, and the expectations read the members the
// call filled in. Ini files and members that steer the decoding, such as m_CEMap, are put in place
// before GetSystemInfo runs. The parameterised suites derive from this class so that their tables
// of cases go through the same fixture.
class SystemInfoTest : public FixtureWorldTest {};

// With no keys given, the figures have to agree with one another: 4 CEs of 4096 blocks make 16384
// blocks, and 32 sectors of 512 bytes make the 16 KB page behind m_TLC_16K. The physical size is
// 4096 blocks per plane times size factor 131072, divided by 2048, which is 262144 MB.
TEST_F(SystemInfoTest, DefaultDrive) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_CENumber, 4);
    EXPECT_EQ(device->m_FlashKind, 2u);
    EXPECT_EQ(device->m_DDRSize, 32u);
    EXPECT_EQ(device->m_DiePerFlash, 1u);
    EXPECT_EQ(device->m_BlocksPerCE, 4096u);
    EXPECT_EQ(device->m_TotalBlocks, 4u * 4096u);
    EXPECT_EQ(device->m_PageSectors, 32u);
    EXPECT_EQ(device->m_BlocksPerPlane, 4096u);
    EXPECT_EQ(device->m_SizeFactor, 131072u);
    EXPECT_EQ(device->m_PhysicalSize, 262144u);
    EXPECT_EQ(device->m_PlaneNumber, 1u);
    EXPECT_EQ(device->m_CellTLC, 1);
    EXPECT_EQ(device->m_TLC_16K, 1);
    EXPECT_EQ(device->m_SysInfo312, 2048u);
    EXPECT_EQ(device->m_DashVersion, 0u);
    EXPECT_EQ(CountSent("ATA/E0"), 1) << "after its AP key";
}

// The values differ from one another where they can, so a field decoded from the wrong place shows
// up as a wrong number.
TEST_F(SystemInfoTest, FurtherFieldsFromTheProfile) {
    auto device = TesterSlot(
        "SysInfo16 = 0x11223344\nSysInfo204 = 0x0506\nSecondSizeBlocks = 2048\nSizeFactor = 2048\n"
        "SysInfo310 = 1\nForeignBbtParam2 = 7\nDieSizeCode = 3\nForeignBbt = 1\nRdtLoops = 4\n"
        "RdtFastPageLoops = 2\nStlLogSize = 0x0102\nDashVersion = 12\nFlashNotSupported = 1\nDpsTable = 1\n"
        "Planes = 4\n");
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(device->m_SysInfo16, 0x11223344u);
    EXPECT_EQ(device->m_SysInfo204, 0x0506u);
    EXPECT_EQ(device->m_SecondSize, 2048u);
    // This member is the inverse of its key: SysInfo310 = 1 in the profile leaves it at 0.
    EXPECT_EQ(device->m_SysInfo310Clear, 0);
    EXPECT_EQ(device->m_ForeignBbtParam2, 7u);
    EXPECT_EQ(device->m_DieSizeCode, 3u);
    EXPECT_EQ(device->m_ForeignBbt, 1u);
    // The total is the sum of two keys, 4 from RdtLoops and 2 from RdtFastPageLoops.
    EXPECT_EQ(device->m_RdtTotalLoops, 6u);
    EXPECT_EQ(device->m_StlLogSize, 0x0102u);
    EXPECT_EQ(device->m_DashVersion, 12u);
    EXPECT_EQ(device->m_FlashNotSupported, 1);
    EXPECT_EQ(device->m_DpsTableFlag, 1);
    EXPECT_EQ(device->m_PlaneNumber, 4u);
    EXPECT_EQ(device->m_FourPlane, 1);
}

struct FlagCase {
    const char* name;
    const char* keys;
    uint8_t slc, mlc, tlc;
    const char* type;  // the one type flag set, or ""
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure; without it the parameter would be dumped as raw bytes.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class SystemInfoFlagTest : public SystemInfoTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SystemInfoFlagTest, CellAndType) {
    const FlagCase& c = GetParam();
    auto device = TesterSlot(c.keys);
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(device->m_CellSLC, c.slc);
    EXPECT_EQ(device->m_CellMLC, c.mlc);
    EXPECT_EQ(device->m_CellTLC, c.tlc);
    const std::pair<const char*, uint8_t> types[] = {
        {"SLC", device->m_SLC},         {"SLC_2K", device->m_SLC_2K},   {"SLC_4K", device->m_SLC_4K},
        {"SLC_8K", device->m_SLC_8K},   {"SLC_16K", device->m_SLC_16K}, {"MLC", device->m_MLC},
        {"MLC_2K", device->m_MLC_2K},   {"MLC_4K", device->m_MLC_4K},   {"MLC_8K", device->m_MLC_8K},
        {"MLC_16K", device->m_MLC_16K}, {"TLC_8K", device->m_TLC_8K},   {"TLC_16K", device->m_TLC_16K}};
    // An empty c.type equals none of the names, so such a row demands that all twelve flags are 0.
    // In the other rows the named flag must be 1 and the remaining ones 0.
    for (const auto& [name, flag] : types) EXPECT_EQ(flag, std::string(name) == c.type ? 1 : 0) << name;
}

// SystemInfoBytes overwrites single sector bytes as offset:hex value. 229:18 sets two bits at once
// and must still give SLC alone. Adding 231:00 takes the page size away, turning SLC_16K into
// plain SLC. TLC has type flags for 8K and 16K pages only, so a TLC drive reduced to 4K ends up
// with no type at all.
INSTANTIATE_TEST_SUITE_P(
    Sectors, SystemInfoFlagTest,
    ::testing::Values(FlagCase{"SlcWinsOverMlc", "SystemInfoBytes = 229:18 231:00\n", 1, 0, 0, "SLC"},
                      FlagCase{"Slc16K", "SystemInfoBytes = 229:18\n", 1, 0, 0, "SLC_16K"},
                      FlagCase{"Mlc8K", "Cell = MLC\nPageKB = 8\n", 0, 1, 0, "MLC_8K"},
                      FlagCase{"Mlc2K", "Cell = MLC\nPageKB = 2\n", 0, 1, 0, "MLC_2K"},
                      FlagCase{"TlcWith4KOnlyHasNoType", "SystemInfoBytes = 229:20 228:04 231:00\n", 0, 0, 1, ""},
                      FlagCase{"Tlc8K", "PageKB = 8\n", 0, 0, 1, "TLC_8K"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SystemInfoTest, InterfaceFlags) {
    auto a = TesterSlot("InterfaceFlagA = 1\n");
    ASSERT_TRUE(a->GetSystemInfo());
    EXPECT_EQ(a->m_InterfaceFlagA, 1);
    EXPECT_EQ(a->m_InterfaceFlagB, 0);
    // The first simulation is dropped before TesterSlot is called with another profile, so the two
    // drives do not mix.
    simulation.reset();
    auto b = TesterSlot("InterfaceFlagA = 1\nInterfaceFlagB = 1\n");
    ASSERT_TRUE(b->GetSystemInfo());
    EXPECT_EQ(b->m_InterfaceFlagA, 0) << "flag B hides flag A";
    EXPECT_EQ(b->m_InterfaceFlagB, 1);
    EXPECT_EQ(b->m_InterfaceFlagB2, 1);
    simulation.reset();
    // Overwriting byte 221 hides flag A as well, although its key is 1 and flag B is not asked
    // for.
    auto hidden = TesterSlot("InterfaceFlagA = 1\nSystemInfoBytes = 221:04\n");
    ASSERT_TRUE(hidden->GetSystemInfo());
    EXPECT_EQ(hidden->m_InterfaceFlagA, 0);
}

// A raw size within a fifth of a nominal size snaps to it; other sizes stay as computed. For
// 262144 the bounds are 209715.2 and 314572.8, so 209716 and 314572 snap while 209715 is kept.
// 157287 is kept too, since it lies just past 157286.4, six fifths of 131072.
struct SizeCase {
    const char* name;
    uint32_t blocksPerPlane;
    // Multiplied by the blocks before the division by 2048. In the two-terabyte case 16384 *
    // 262144 is 2^32, which would wrap to 0 in 32 bits; the expected 2097152 needs a wider
    // product.
    uint32_t sizeFactor;
    // With this flag 1000 blocks count as 512, while 300 blocks are taken as they are.
    bool b0kb;
    uint32_t physical;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PhysicalSizeTest : public SystemInfoTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PhysicalSizeTest, Rounding) {
    const SizeCase& c = GetParam();
    auto device = TesterSlot("BlocksPerPlane = " + std::to_string(c.blocksPerPlane) + "\nSizeFactor = " +
                             std::to_string(c.sizeFactor) + "\nB0KB = " + (c.b0kb ? "1" : "0") + "\n");
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(device->m_B0KBFlag, c.b0kb ? 1 : 0);
    EXPECT_EQ(device->m_PhysicalSize, c.physical);
}

// With size factor 2048 the raw size in MB is the block count.
INSTANTIATE_TEST_SUITE_P(
    Bounds, PhysicalSizeTest,
    ::testing::Values(SizeCase{"JustAboveFourFifths", 209716, 2048, false, 262144},
                      SizeCase{"JustBelowFourFifths", 209715, 2048, false, 209715},
                      SizeCase{"AboveSixFifthsOfTheSmaller", 157287, 2048, false, 157287},
                      SizeCase{"JustBelowSixFifths", 314572, 2048, false, 262144},
                      SizeCase{"TwoMegabytes", 2, 2048, false, 2},
                      SizeCase{"OneMegabyte", 1, 2048, false, 1},
                      SizeCase{"AboveTheLargest", 2516583, 2048, false, 2516583},
                      SizeCase{"TwoTerabytesNoWrap", 16384, 262144, false, 2097152},
                      SizeCase{"B0kbRoundsTheBlocksDown", 1000, 2048, true, 512},
                      SizeCase{"B0kbFewBlocks", 300, 2048, true, 300},
                      SizeCase{"ZeroSizes", 0, 0, false, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// With the dynamic option on, the geometry in the sector no longer decides: the CE count comes
// from the map and the size is that count times Flh_SingleCE_Capacity, here 2 * 16384 = 32768.
TEST_F(SystemInfoTest, DynamicCeCountAndSize) {
    WriteFile("paramFDB.ini",
              "[Options]\r\nAutoCapacity_DynamicCE_En=1\r\n[Flash Info]\r\nFlh_SingleCE_Capacity=16384\r\n");
    auto device = TesterSlot();
    // Bits 0 and 2 are set, hence two CEs instead of the 4 that the default drive reports.
    device->m_CEMap = 0x0005;
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(device->m_CENumber, 2);
    EXPECT_EQ(device->m_PhysicalSize, 32768u);
}

struct ErrorCase {
    const char* name;
    uint32_t id, info;
    // The CE map takes part in the verdict. The DDR time-out passes when the map is 0, and an
    // error bit for a CE outside the map is ignored.
    uint16_t ceMap;
    const char* message;  // "" passes
    // Expected report text without its three leading blanks; "" means that no Fail CE line may
    // appear.
    const char* failCeLine;
    const char* label;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FirmwareErrorTest : public SystemInfoTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FirmwareErrorTest, Report) {
    const ErrorCase& c = GetParam();
    auto device = TesterSlot("ErrorId = " + std::to_string(c.id) + "\nErrorInfo = " + std::to_string(c.info) + "\n");
    device->AddReportLine("START", 0);
    device->m_CEMap = c.ceMap;
    device->m_FailLabelFlag = 1;
    // Seeding the label and its flag makes both outcomes visible: a pass leaves the old text
    // alone, while a failure replaces it or clears it together with the flag.
    device->m_FailLabelText = "before";
    const bool passes = *c.message == '\0';
    EXPECT_EQ(device->GetSystemInfo(), passes);
    const std::string report = Report();
    if (passes) {
        EXPECT_EQ(device->m_FailLabelText, "before");
        return;
    }
    EXPECT_EQ(device->m_ErrorCode, "I_x08");
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    if (*c.failCeLine) {
        EXPECT_NE(report.find(std::string("   ") + c.failCeLine + " \r\n"), std::string::npos) << report;
    } else {
        EXPECT_EQ(report.find("Fail CE"), std::string::npos) << report;
    }
    EXPECT_EQ(device->m_FailLabelText, c.label);
    EXPECT_EQ(device->m_FailLabelFlag, *c.label ? 1 : 0);
}

// For the flash errors the info word is a bit mask of CEs: 6 has bits 1 and 2 set and is reported
// as "1,2,". 0x10 is bit 4, which map 0x000F does not cover, so that drive passes. The DDR rows
// read the info as a code instead and report no CE list. Of these errors only the overdrive
// failure fills the label.
INSTANTIATE_TEST_SUITE_P(
    Sectors, FirmwareErrorTest,
    ::testing::Values(
        ErrorCase{"DdrTimeOut", 0x8000, 0xFF, 0x0001, "     DDR_TEST_TIME_OUT", "", ""},
        ErrorCase{"DdrTimeOutWithoutCeMap", 0x8000, 0xFF, 0x0000, "", "", ""},
        ErrorCase{"DdrInitOtherInfo", 0x8000, 0x03, 0x0001, "     HW_INIT_ERR_DDR_INIT_FAIL.", "", ""},
        ErrorCase{"DdrEccZone2", 0x4001, 2, 0x000F, "     DDR ECC/CRC/UNC error.-ZONE2_DDR_ECC", "", ""},
        ErrorCase{"CodeBlockMiss", 2, 6, 0x000F, "     Code block miss.", "     Fail CE: 1,2,", ""},
        ErrorCase{"OverdriveFillsTheLabel", 4, 6, 0x000F, "     HW_SET_FLASH_OVERDRIVE_FAIL.", "     Fail CE: 1,2,",
                  "Fail CE: 1,2,"},
        ErrorCase{"UnknownId", 9, 1, 0x0001, "Have Error happened, check Error_ID & Error_Info. !!!", "     Fail CE: 0,",
                  ""},
        ErrorCase{"ErrorOnACeOutsideTheMap", 2, 0x10, 0x000F, "", "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// A query that fails must not wipe what an earlier one decoded, so size and CE count are compared
// with the values of the first, successful call.
TEST_F(SystemInfoTest, FailedCallKeepsThePreviousGeometry) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->GetSystemInfo());
    std::string error;
    // The fault is added between the two calls because the first one has to succeed.
    ASSERT_TRUE(world->AddFault(3, "Timeout cmd=21/13", error)) << error;
    device->m_BlocksPerCE = 4096;
    EXPECT_FALSE(device->GetSystemInfo());
    EXPECT_EQ(device->m_ErrorCode, "I_x08");
    EXPECT_EQ(device->m_ErrorMessage, "Issue GetSystemInfo Command Failed.");
    EXPECT_EQ(device->m_PhysicalSize, 262144u);
    EXPECT_EQ(device->m_CENumber, 4);
}

// Implausible bytes are no reason to fail the call. The CE count is taken over without a limit, so
// 0xFF becomes 255, and the size comes out as 0.
TEST_F(SystemInfoTest, GarbledSectorDecodesWithinTheBlock) {
    auto device = TesterSlot("SystemInfoBytes = 0:FF 3:FF 201:41 202:7A 208:00 209:00 210:00 211:00\n");
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(device->m_CENumber, 255);
    EXPECT_EQ(device->m_DDRSize, 0u);
    EXPECT_EQ(device->m_DashVersion, 0u);
    EXPECT_EQ(device->m_PhysicalSize, 0u);
}

// The dump is switched on in param.ini and is named after the slot number.
TEST_F(SystemInfoTest, DumpWritesOneSector) {
    WriteFile("param.ini", "[Options]\r\nDownLoadInfo=1\r\n");
    auto device = TesterSlot();
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_EQ(std::filesystem::file_size(Folder() / "SystemInfo-3.bin"), 512u);
    // Byte 0 of the sector is the CE count, 4 on the default drive, so the file holds the sector
    // from its beginning.
    EXPECT_EQ(ReadFile("SystemInfo-3.bin")[0], 4);
}

}  // namespace
