// Step G, the InfoBlock build: golden images written out by hand from the
// record's layout, built from settings fixtures, and the step's modes,
// report lines and failures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/SystemInfo.h"
#include "tests/device/DeviceFixture.h"
#include "tests/device/FixtureWorld.h"
#include "tests/support/SlotFileBuilder.h"

namespace {

using Image = std::array<uint8_t, 512>;

// The last field is the weekday counted from Sunday as 0: 9 March 2021 was a Tuesday, hence 2.
// Fixed times keep the date bytes of the image the same on every run.
const qp::CalendarTime kBuildTime{2021, 3, 9, 14, 5, 0, 0, 2};
const qp::CalendarTime kProgramTime{2020, 12, 31, 23, 59, 0, 0, 4};

// Stores the low byte first; bits above 16 are dropped, so the caller's value has to fit.
void Le16(Image& b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
uint32_t GetLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// The end index is included, unlike the usual half-open range.
void Spaces(Image& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to; ++i) b[i] = 0x20;
}

// The image of the fixture's settings, byte by byte: the template's mark,
// pads, blank texts and WWN prefix; the model blank (no ModelName); serial
// AB12; form factor 05h; vendor words; interface 3 and clock level 5 from
// paramFDB.ini; customer 19h; temperatures 255/54/0 and the unset bad-CE
// mask 0010h in MpInfo; version bytes of "V3.07_T5"; both dates; blank work
// order and burn-in version.
Image Expected() {
    Image b{};
    std::memcpy(b.data(), "Morvek", 6);
    // This run and the mark before it come from the template; bytes not set in this function stay
    // zero, so the comparison also catches stray writes.
    for (int i = 9; i <= 17; ++i) b[i] = 0x0C;
    Spaces(b, 18, 77);
    // Has to follow the blanking of 18 to 77, which covers the serial number (18 to 37) and the
    // model (38 to 77). The text AB12 is stored with the characters of each pair swapped.
    b[18] = 'B', b[19] = 'A', b[20] = '2', b[21] = '1';
    b[91] = 0x50;
    Spaces(b, 270, 289);
    b[98] = 0x05;
    b[107] = 3;
    b[108] = 5;
    b[87] = 0x19;
    b[202] = 1;
    Le16(b, 198, 0x2020);
    Le16(b, 200, 0x5180);
    // MpInfo is a 64-byte record starting at 401, so offsets inside it are written as 401 plus the
    // field's own offset.
    b[401 + 24] = 255;
    b[401 + 25] = 54;
    Le16(b, 401 + 44, 0x0010);
    b[465] = 2;
    b[466] = 0x0A;
    b[467] = 0xC0;  // 2020-12: year digit 0, month 12
    // Day, hour and minute share one word: 31 + 23 * 32 + 59 * 1024 = 61183, or EEFFh, stored as
    // FF EE. Even the last minute of a day fits in 16 bits.
    Le16(b, 468, 31 + 23 * 32 + 59 * 1024);
    // The work order takes 16 bytes from 476 and the burn-in version 8 bytes from 492.
    Spaces(b, 476, 499);
    b[500] = 2;
    // The first byte is 3 << 2 | 2 << 5 = 4Ch, and the five bytes are the ones the report prints
    // as "4C 03 07 05 FF".
    b[501] = 3 << 2 | 2 << 5, b[502] = 3, b[503] = 7, b[504] = 5, b[505] = 255;
    // The build date in the same packing: month 3 and year digit 1 give 31h, and 9 + 14 * 32 + 5 *
    // 1024 = 5577 = 15C9h is stored low byte first.
    b[506] = 0x31, b[507] = 0xC9, b[508] = 0x15;
    return b;
}

class InfoBlockBuildTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion=V3.07_T5\r\nTestStation=MP\r\n" + tool);
        Settings("", "");
    }
    // param.ini and paramFDB.ini with extra lines in their [Options].
    void Settings(const std::string& paramOptions, const std::string& fdbOptions, const std::string& more = "") {
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Options]\r\n" + paramOptions + more);
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\n[Options]\r\nMPClock=100\r\n" + fdbOptions);
    }
    void Tool(const std::string& lines) {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion=V3.07_T5\r\nTestStation=MP\r\n" + lines);
    }
    // Gives a device whose build can pass and be compared byte by byte: a serial number is set,
    // because an empty one fails at station 3, and both time sources return constants. Tests that
    // need other values change the members afterwards.
    std::unique_ptr<CSsdDevice> Device(int station = 3) {
        auto device = StationDevice();
        device->SetTestStation(station);
        device->AddReportLine("START", 0);
        device->m_SerialNumber = "AB12";
        device->m_BuildTimeSource = [] { return kBuildTime; };
        device->m_ProgramFileTimeSource = [] { return std::optional<qp::CalendarTime>(kProgramTime); };
        return device;
    }
    // Copies the image out of the device's buffer so that whole images can be compared with ==; it
    // reads 512 bytes, so a build has to come first.
    Image Built(CSsdDevice& device) {
        Image b{};
        std::memcpy(b.data(), device.m_InfoBlockImage.get(), 512);
        return b;
    }
    // Covers the builds that start without an MpInfo record; the test of the starting record calls
    // BuildInfoBlock directly.
    bool Build(CSsdDevice& device, bool serialOnly = false, bool keep = false) {
        return device.BuildInfoBlock(serialOnly, keep, nullptr, false);
    }
    std::string tool;
};

TEST_F(InfoBlockBuildTest, SettingsFixtureGivesTheGoldenImage) {
    auto device = Device();
    ASSERT_TRUE(Build(*device)) << device->m_ErrorMessage;
    EXPECT_EQ(Built(*device), Expected());
    const std::string report = Report();
    // Each line is searched for on its own, so neither the order of the lines nor others between
    // them matter.
    for (const char* line : {"   MPver 4C 03 07 05 FF \r\n", "   ssd size=0(GB), m_PhysicalSize=0 \r\n",
                             "   SLC CacheSize= 0 GB \r\n", "   FLH_IF=3 \r\n", "   Flh_Clk=5 \r\n",
                             "   Run Info CE map=0, CE map=0 \r\n", "   Two Pass Program Type = 0 \r\n",
                             "[ Success ] Modify InfoBlock OK. \r\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
}

TEST_F(InfoBlockBuildTest, TextsInAtaAndPlainOrder) {
    WriteFile("param.ini", "[General Info]\r\nModelName=XYZ\r\nWorkingNo=WO-2021-0001-LONGER\r\n");
    auto device = Device();
    device->m_RdtFwVersion = "1234567";
    ASSERT_TRUE(Build(*device));
    Image expected = Expected();
    // XYZ has an odd length: its last character is paired with a space, and the swap puts that
    // space first.
    expected[38] = 'Y', expected[39] = 'X', expected[40] = ' ', expected[41] = 'Z';
    // The work order is in plain order and is cut from 19 to 16 characters.
    std::memcpy(expected.data() + 476, "WO-2021-0001-LON", 16);
    // The burn-in version is swapped like the model, but its odd last character is paired with a
    // zero byte where the model has a space.
    const uint8_t rdt[8] = {'2', '1', '4', '3', '6', '5', 0x00, '7'};
    std::memcpy(expected.data() + 492, rdt, 8);
    EXPECT_EQ(Built(*device), expected);
}

TEST_F(InfoBlockBuildTest, BurnInStationsKeepTheBlankBurnInVersion) {
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nBuildVersion=V3.07_T5\r\nTestStation=SortRDT\r\n");
    auto device = Device(9);
    // A version is present and still must not reach the image: the field stays zero here, while at
    // station 3 it would be filled with text or spaces.
    device->m_RdtFwVersion = "RDT1";
    ASSERT_TRUE(Build(*device));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(device->m_InfoBlockImage.get()) + 492, 8), std::string(8, '\0'))
        << "the template's bytes";
}

// One row of settings with the sector count expected at offset 100. Each settings text goes into
// the section named beside it, so it must consist of complete lines ending in a line break.
struct CapacityCase {
    const char* name;
    std::string param;  // [Options] lines of param.ini
    std::string fdb;    // [Flash Info] lines of paramFDB.ini
    std::string tool;   // [General Info] lines of MPToolSetting.ini
    uint32_t sectors;
    // Expected byte at 475; EEh means the case does not check it.
    uint8_t scanMaxBad;
    const char* line;
};
// Without this googletest would print the struct as raw bytes, which include string pointers that
// can change from run to run.
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class InfoBlockCapacityTest : public InfoBlockBuildTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(InfoBlockCapacityTest, SectorsAndLines) {
    const CapacityCase& c = GetParam();
    WriteFile("param.ini", "[Options]\r\n" + c.param);
    // [Flash Info] is written last so that the lines of the case fall into it.
    WriteFile("paramFDB.ini", "[Options]\r\nMPClock=100\r\n[Flash Info]\r\n" + c.fdb);
    Tool(c.tool);
    auto device = Device();
    ASSERT_TRUE(Build(*device)) << device->m_ErrorMessage;
    EXPECT_EQ(GetLe32(device->m_InfoBlockImage.get() + 100), c.sectors);
    if (c.scanMaxBad != 0xEE) {
        EXPECT_EQ(device->m_InfoBlockImage[475], c.scanMaxBad);
    }
    EXPECT_NE(Report().find(c.line), std::string::npos) << Report();
}

// SetSize follows the decimal capacity rule: 97696368 + 1953504 * (120 - 50) = 234441648 sectors.
// Percent counts binary gigabytes: 120 * 0.5 * 2097152 = 125829120. An LBA setting replaces the
// count, though the report still says 120 GB. Partial reads 262144 as 256 GB (divided by 1024) and
// lowers it to 240; a set size then overrides the result, but the partial line is still reported.
INSTANTIATE_TEST_SUITE_P(
    Settings, InfoBlockCapacityTest,
    ::testing::Values(
        CapacityCase{"SetSize", "SetSSDSize=120\r\n", "", "", 234441648, 0xEE, "ssd size=120(GB)"},
        CapacityCase{"Percent", "SetSSDSize=120\r\n", "", "SSDSizePercent=0.5\r\n", 125829120, 0xEE,
                     "ssd size=120(GB)"},
        CapacityCase{"LbaSetting", "SetSSDSize=120\r\nSetSSDSizeLBA=1000000\r\n", "", "", 1000000, 0xEE,
                     "ssd size=120(GB)"},
        CapacityCase{"ScanMaxBad", "SetSSDSize=120\r\nScan_MaxBadPercent=7\r\n", "", "", 234441648, 7,
                     "ssd size=120(GB)"},
        CapacityCase{"Partial", "Use Partial Size=1\r\n", "Flh_Capacity=262144\r\n", "", 468862128, 0,
                     "   Use Partial Size, 256 GB -> 240 GB. \r\n"},
        CapacityCase{"SetSizeReplacesPartial", "Use Partial Size=1\r\nSetSSDSize=120\r\n",
                     "Flh_Capacity=262144\r\n", "", 234441648, 0xEE, "Use Partial Size, 256 GB -> 240 GB."},
        CapacityCase{"NoSize", "", "", "", 0, 0, "ssd size=0(GB), m_PhysicalSize=0"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(InfoBlockBuildTest, AutoCapacityReplacesTheSetSize) {
    Settings("SetSSDSize=120\r\n", "");
    auto device = Device();
    // Wins over SetSSDSize=120: 97696368 + 1953504 * 190 = 468862128 sectors.
    device->m_AutoCapacitySize = 240;
    ASSERT_TRUE(Build(*device));
    EXPECT_EQ(GetLe32(device->m_InfoBlockImage.get() + 100), 468862128u);
}

struct CacheCase {
    const char* setting;
    // Expected 32-bit value at offset 136; one gigabyte of cache is 262144 entries.
    uint32_t entries;
    uint8_t enable;
    const char* line;
};

// A quarter of 120 GB is 30 GB, and 30 * 262144 = 7864320 entries. The setting 64 is taken as
// gigabytes, giving 16777216, while 5 stores nothing and leaves the enable byte 0. Optimize stores
// no size but sets a performance bit.
TEST_F(InfoBlockBuildTest, SlcCacheAt120Gb) {
    const CacheCase cases[] = {
        {"1/4", 7864320, 1, "   SLC CacheSize= 30 GB \r\n"},
        {"5", 0, 0, "   SLC CacheSize= 0 GB \r\n"},
        {"64", 16777216, 1, "   SLC CacheSize= 64 GB \r\n"},
    };
    for (const CacheCase& c : cases) {
        Settings("SetSSDSize=120\r\n", std::string("SetCacheSize=") + c.setting + "\r\n");
        auto device = Device();
        ASSERT_TRUE(Build(*device));
        EXPECT_EQ(GetLe32(device->m_InfoBlockImage.get() + 136), c.entries) << c.setting;
        EXPECT_EQ(device->m_InfoBlockImage[203], c.enable) << c.setting;
        EXPECT_NE(Report().find(c.line), std::string::npos) << c.setting;
    }
    Settings("", "SetCacheSize=Optimize\r\n");
    auto device = Device();
    ASSERT_TRUE(Build(*device));
    // The word is stored low byte first, so its bit 24 is the lowest bit of the fourth byte, hence
    // the + 3.
    EXPECT_EQ(device->m_InfoBlockImage[401 + 15 + 3] & 0x01, 0x01) << "MP_Performance1_EN, bit 24 of the word at 15";
    EXPECT_NE(Report().find("   Performance1EN= 1 \r\n"), std::string::npos);
}

// The low three bits hold the clock code and bit 3 enables it. 133 has code 6, giving 0Eh. 50 has
// code 0, so only the enable bit tells it from 120, which has no code and leaves all four bits
// clear.
TEST_F(InfoBlockBuildTest, WriteClockCodeAndEnable) {
    const struct {
        const char* clock;
        uint8_t bits;
    } cases[] = {{"133", 0x0E}, {"120", 0x00}, {"50", 0x08}};
    for (const auto& c : cases) {
        WriteFile("paramFDB.ini", std::string("[Options]\r\nMPClock=100\r\n[Flash Info]\r\nFlash Write Clock=") +
                                      c.clock + "\r\n");
        auto device = Device();
        ASSERT_TRUE(Build(*device));
        EXPECT_EQ(device->m_InfoBlockImage[401 + 15] & 0x0F, c.bits) << c.clock;
    }
    // A level found by the CE count replaces the clock value.
    WriteFile("paramFDB.ini", "[Options]\r\nMPClock=100\r\nLevel_1_CEwClock=266\r\nLevel_1_wCE=2, 4\r\n"
                              "[Flash Info]\r\nFlash Write Clock=133\r\n");
    auto device = Device();
    // Matches the 4 in the list "2, 4", so the level's clock 266 is used: code 5 with the enable
    // bit gives 0Dh, where 133 would have given 0Eh.
    device->m_CENumber = 4;
    ASSERT_TRUE(Build(*device));
    EXPECT_EQ(device->m_InfoBlockImage[401 + 15] & 0x0F, 0x0D);
}

// Interface 1 is refused with a clock above 100; the other fixtures use 100 and pass.
TEST_F(InfoBlockBuildTest, FastClockOnInterfaceOneFails) {
    WriteFile("paramFDB.ini", "[Options]\r\nInterface=1\r\nMPClock=166\r\n");
    auto device = Device();
    EXPECT_FALSE(Build(*device));
    EXPECT_EQ(device->m_ErrorCode, "S_xMC");
    EXPECT_EQ(device->m_ErrorMessage, "Flash Clock > 100MHz, Must use Toggle2 to run !!!, set FLH_Interface=1");
}

// The number in Byte_N is the offset in the image, and the value is read as hexadecimal, like the
// DMA mode 7f; PE Cycle is read as decimal. The overrides are applied over the template, so Byte_0
// replaces the M of its mark.
TEST_F(InfoBlockBuildTest, SettingsTableAndOverrides) {
    Settings("Disable_NCQ=1\r\nEnable_NCQ=1\r\nSet_UltraDMAMode=7f\r\nPE Cycle=3000\r\nTemperature_Fixed=1\r\n"
             "Win10TxBenchTrim=3\r\nVendorInfo=AB\r\n",
             "", "[InfoBlock]\r\nByte_0=41\r\nByte_1=123\r\nByte_2=zz\r\n");
    auto device = Device();
    ASSERT_TRUE(Build(*device));
    const uint8_t* b = device->m_InfoBlockImage.get();
    EXPECT_EQ(b[0], 0x41);
    EXPECT_EQ(b[1], 0x12) << "two hex digits at most";
    EXPECT_EQ(b[2], 'r') << "a value without hex digits sets nothing";
    EXPECT_EQ(b[111], 1) << "Enable_NCQ wins";
    EXPECT_EQ(b[113], 1);
    EXPECT_EQ(b[116], 0x7F);
    EXPECT_EQ(GetLe32(b + 120), 3000u);
    EXPECT_EQ(b[109], 2) << "fixed temperature";
    // The golden image has 255 here; a fixed temperature clears it.
    EXPECT_EQ(b[401 + 24], 0);
    EXPECT_EQ(b[401 + 12] & 0x08, 0x08);
    // VendorInfo is stored with its pair swapped, like the serial number.
    EXPECT_EQ(b[140], 'B');
    EXPECT_EQ(b[141], 'A');
}

// The file is taken as the finished image, so even the Byte_0 override in the same section has no
// effect and byte 0 stays 5Ah.
TEST_F(InfoBlockBuildTest, OutsideFileReplacesEverything) {
    std::string outside(512, '\x5A');
    WriteFile("outside.bin", outside);
    Settings("", "", "[InfoBlock]\r\nByte_0=41\r\nInfoB_FileName=.\\outside.bin\r\n");
    auto device = Device();
    ASSERT_TRUE(Build(*device));
    Image all;
    all.fill(0x5A);
    EXPECT_EQ(Built(*device), all);
    EXPECT_NE(Report().find("[ Success ] Modify InfoBlock: from OutSide File .\\outside.bin \r\n"), std::string::npos);
}

// The size has to be exactly 512 bytes: one byte less fails with the actual size in the message. A
// file that cannot be loaded has its own code, so the two causes can be told apart.
TEST_F(InfoBlockBuildTest, OutsideFileFailures) {
    WriteFile("short.bin", std::string(511, '\0'));
    Settings("", "", "[InfoBlock]\r\nInfoB_FileName=.\\short.bin\r\n");
    auto device = Device();
    EXPECT_FALSE(Build(*device));
    EXPECT_EQ(device->m_ErrorCode, "S_xMB");
    EXPECT_EQ(device->m_ErrorMessage, "InfoBlock File Size != 512 (511) !!!");

    Settings("", "", "[InfoBlock]\r\nInfoB_FileName=.\\missing.bin\r\n");
    device = Device();
    EXPECT_FALSE(Build(*device));
    EXPECT_EQ(device->m_ErrorCode, "S_xMA");
    EXPECT_EQ(device->m_ErrorMessage, "Load Outside InfoBlock File: .\\missing.bin failed!!!");
}

TEST_F(InfoBlockBuildTest, EmptySerialFailsInSerialStationsOnly) {
    for (int station : {1, 3, 4, 7, 8, 9}) {
        auto device = Device(station);
        device->m_SerialNumber.clear();
        EXPECT_FALSE(Build(*device)) << station;
        EXPECT_EQ(device->m_ErrorCode, "S_x21");
        EXPECT_EQ(device->m_ErrorMessage, "Serial Number is empty !!!");
    }
    // Station 5 builds without a serial number, so the rule must not be widened to every station.
    auto qc = Device(5);
    qc->m_SerialNumber.clear();
    EXPECT_TRUE(Build(*qc));
}

// In serial mode the build starts from the template, fills in the serial number and ends with
// success, so later fields keep the template's values. At station 5 the same flag has no such
// effect and the complete image comes out.
TEST_F(InfoBlockBuildTest, SerialModeStopsAfterTheSerialNumberExceptAtQc) {
    WriteFile("drive_d/SATA_Setting.ini", "[General Info]\r\nSerialNum=SN0001\r\n");
    auto device = Device();
    ASSERT_TRUE(Build(*device, true)) << device->m_ErrorCode << device->m_ErrorMessage;
    const uint8_t* b = device->m_InfoBlockImage.get();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(b) + 18, 20), std::string(20, ' '));
    // A full build without ModelName would have blanked the model, so this byte shows that the
    // model step was not reached.
    EXPECT_EQ(b[38], 0x41) << "template model kept";
    EXPECT_EQ(b[500], 0) << "stopped before the tool identity";
    // The success line belongs to a build that runs to its end, so it must be missing although the
    // call returned true.
    EXPECT_EQ(Report().find("Modify InfoBlock OK."), std::string::npos);

    auto qc = Device(5);
    ASSERT_TRUE(Build(*qc, true));
    EXPECT_EQ(Built(*qc), Expected());
}

TEST_F(InfoBlockBuildTest, SerialFailureGetsTheStepLetter) {
    // A folder under the file's name makes opening it fail without relying on file permissions.
    std::filesystem::create_directories(Folder() / "drive_d" / "SATA_Setting.ini");  // cannot be opened as a file
    auto device = Device();
    EXPECT_FALSE(Build(*device, true));
    EXPECT_EQ(device->m_ErrorCode.find('x'), std::string::npos) << device->m_ErrorCode;
    // The third character names the step that failed: the x in that place is replaced by G, the
    // letter of the InfoBlock build.
    EXPECT_EQ(device->m_ErrorCode[2], 'G') << device->m_ErrorCode;
}

TEST_F(InfoBlockBuildTest, KeepDeviceInfoCopiesSerialAndModel) {
    auto device = Device();
    // Each byte holds its own offset, so a copy from or to a wrong place would show. The value
    // wraps at 256, but the range compared ends at 77.
    for (int i = 0; i < 512; ++i) device->m_SecondInfo[i] = uint8_t(i);
    ASSERT_TRUE(Build(*device, false, true));
    Image expected = Expected();
    // Serial number and model come from the drive's stored block, and the AB12 set on the device
    // is not used; all other bytes are as in a normal build.
    for (int i = 18; i <= 77; ++i) expected[i] = uint8_t(i);
    EXPECT_EQ(Built(*device), expected);
}

// A record that begins with MVRT is taken over as the start of MpInfo, and the build then changes
// single fields in it. The CE map at 19 is replaced by the device's, 0Fh becoming FFh, while the
// bad-CE mask at 44 is already set and stays 03h.
TEST_F(InfoBlockBuildTest, StartingRecordAndCeMaps) {
    uint8_t record[64] = {'M', 'V', 'R', 'T'};
    record[19] = 0x0F;   // CEBitMap as it came in
    record[44] = 0x03;   // CEBitMapForBBStatus already set: kept
    WriteFile("paramFDB.ini", "[Options]\r\nMPClock=100\r\nAutoCapacity_DynamicCE_En=1\r\n");
    auto device = Device();
    device->m_CEMap = 0x00FF;
    device->m_BinWrapperCode = 0x5A;
    ASSERT_TRUE(device->BuildInfoBlock(false, false, record, true));
    const uint8_t* mp = device->m_InfoBlockImage.get() + 401;
    EXPECT_EQ(std::memcmp(mp, "MVRT", 4), 0);
    // Bit 1 of byte 12, set from AutoCapacity_DynamicCE_En in paramFDB.ini.
    EXPECT_EQ(mp[12] & 0x02, 0x02) << "AutoCap_DynamicCE_En";
    EXPECT_EQ(mp[19], 0xFF);
    EXPECT_EQ(mp[44], 0x03);
    EXPECT_EQ(mp[46], 0x5A);
    const std::string report = Report();
    EXPECT_NE(report.find("   InfoBlock Get Temperature log 64 bytes \r\n"), std::string::npos);
    EXPECT_NE(report.find("   Get AutoCap_DynamicCE_En=1 \r\n"), std::string::npos);
    // Both maps are printed in hexadecimal without leading zeros, the record's old value first.
    EXPECT_NE(report.find("   Run Info CE map=f, CE map=ff \r\n"), std::string::npos);
    EXPECT_NE(report.find("   Set CE map=ff \r\n"), std::string::npos);

    // The mark is wrong, so the record is not taken over and its first byte comes out as 0 instead
    // of X.
    uint8_t other[64] = {'X'};
    auto reset = Device();
    ASSERT_TRUE(reset->BuildInfoBlock(false, false, other, true));
    EXPECT_EQ(reset->m_InfoBlockImage[401], 0);
}

TEST_F(InfoBlockBuildTest, BadCeMaskOfTheSlotFileFillsTheUnsetField) {
    // The slot file is looked for below the program folder, so that is pointed at the test's
    // folder, where the file is written next.
    qp::SetProgramFolderForTesting(Folder().string());
    qtest::SlotFileBuilder slot;
    slot.AddRdtRecord().SetEarlyBad(9, 1, 0, 600);
    slot.WriteTo(Folder() / "Configuration" / "Temp" / "#3.bin");
    auto device = Device();
    device->m_BlocksPerCE = 4096;
    device->m_DiePerFlash = 1;
    device->m_PlaneNumber = 4;
    ASSERT_TRUE(Build(*device));
    qp::SetProgramFolderForTesting("");
    EXPECT_EQ(device->m_InfoBlockImage[401 + 44], 0x00);
    // The mask has one bit per CE, low byte first: CE 9 is 1 << 9 = 0200h, so byte 44 is 00h and
    // byte 45 is 02h. It takes the place of the 0010h that an unset field gets in the golden
    // image.
    EXPECT_EQ(device->m_InfoBlockImage[401 + 45], 0x02) << "CE 9";
}

TEST_F(InfoBlockBuildTest, SavedCopyFailureKeepsThePassAndTheErrorFields) {
    // DownLoadInfo=1 asks for a copy of the finished image on disk.
    Settings("DownLoadInfo=1\r\n", "");
    auto device = Device();
    device->m_BinInfoDir = ".\\NoSuchFolder";
    // Earlier error values are planted to show that the failed save leaves them as they were; the
    // failure appears only as a report line, and the build still passes.
    device->m_ErrorCode = "I_A01";
    device->m_ErrorMessage = "earlier";
    ASSERT_TRUE(Build(*device));
    EXPECT_EQ(device->m_ErrorCode, "I_A01");
    EXPECT_EQ(device->m_ErrorMessage, "earlier");
    EXPECT_NE(Report().find("   Open saving file-.\\NoSuchFolder\\ModifyInfoW-3.bin Failed \r\n"), std::string::npos)
        << Report();

    std::filesystem::create_directories(Folder() / "BinInfo");
    device->m_BinInfoDir = ".\\BinInfo";
    // The same device builds again, now with an existing folder, and the saved file has to equal
    // the image in memory.
    ASSERT_TRUE(Build(*device));
    const std::string saved = ReadFile("BinInfo/ModifyInfoW-3.bin");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(std::memcmp(saved.data(), device->m_InfoBlockImage.get(), 512), 0);
}

// A simulated drive after its system information and a Scan Window: the
// scan's offsets (8000h: centres on the current settings), duties and the
// interface and clock the drive reports (system information 244, 245).
class InfoBlockSimTest : public devtest::FixtureWorldTest {};

TEST_F(InfoBlockSimTest, BuiltForASimulatedDriveAfterItsScanWindow) {
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nBuildVersion=V3.07_T5\r\nTestStation=MP\r\n");
    WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=B17A\r\n[Options]\r\nMPClock=100\r\n");
    WriteFile("param.ini", "[Options]\r\n");
    auto device = TesterSlot();
    device->m_CEMap = 0x0303;
    device->AddReportLine("START", 0);
    // The system information and the scan have to come before the build, which only takes over
    // what they left in the device.
    ASSERT_TRUE(device->GetSystemInfo()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // Drops the commands sent by the two steps before, so that the empty list checked after the
    // build speaks for the build alone.
    backend->Clear();
    device->m_SerialNumber = "AB12";
    device->m_BuildTimeSource = [] { return kBuildTime; };
    device->m_ProgramFileTimeSource = [] { return std::optional<qp::CalendarTime>(kProgramTime); };
    ASSERT_TRUE(device->BuildInfoBlock(false, false, nullptr, false)) << device->m_ErrorMessage;
    EXPECT_TRUE(backend->ScsiCalls().empty()) << "the build sends no command";

    Image expected = Expected();
    // Four 16-bit words, 308 to 315, one for each of the scan's offsets.
    for (std::size_t at = 308; at < 316; at += 2) Le16(expected, at, 0x8000);
    expected[316] = 1;
    expected[317] = 5;
    Le16(expected, 401 + 19, 0x0303);  // the CE map replaces the record's
    Image built{};
    std::memcpy(built.data(), device->m_InfoBlockImage.get(), 512);
    EXPECT_EQ(built, expected);
}

}  // namespace
