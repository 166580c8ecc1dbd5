// The capacity and InfoBlock check against simulated drives with the product
// settings of tests/data, and the InfoBlock comparison byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/TestData.h"
#include "tests/device/FixtureWorld.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::FixtureWorldTest;

using qtest::DataFile;

// The sector count of a size in GB by the capacity rule.
uint64_t Idema(uint64_t gb) { return 97696368 + 1953504 * (gb - 50); }

// The tests share `image`, a complete InfoBlock built in SetUp. Those that use Drive put it on the
// simulated drive and into the device, then call the check with false, which reads the drive.
// Those that use TesterSlot alone fill the device's expected and read-back buffers by hand and
// call it with true, which compares these two buffers as they are.
class CapacityTest : public FixtureWorldTest {
protected:
    void SetUp() override {
        // The base class has to run first; the product settings are then written as files of the
        // test's own, so Set can change single keys.
        FixtureWorldTest::SetUp();
        WriteFile("param.ini", DataFile("param.ini"));
        WriteFile("paramFDB.ini", DataFile("paramFDB.ini"));
        std::memset(image, 0, sizeof image);
        // The six-byte mark comes first in the block; without a known mark the check reports that
        // there is no InfoBlock.
        std::memcpy(image, "Morvek", 6);
        image[98] = 0x01;
        PutSize(Idema(120));
        // The model in ATA order, blank-padded to 40 characters.
        char model[41];
        // The buffer has 41 bytes because snprintf adds a terminator to the 40 characters.
        std::snprintf(model, sizeof model, "%-40s", "MV00 SATA SSD");
        // The two characters of each pair change places: for "MV", byte 38 gets 'V' and byte 39
        // gets 'M'.
        for (int i = 0; i < 40; i += 2) {
            image[38 + i] = static_cast<uint8_t>(model[i + 1]);
            image[38 + i + 1] = static_cast<uint8_t>(model[i]);
        }
    }
    // The drive reports the InfoBlock's size (bytes 100..103) as its capacity.
    void PutSize(uint64_t sectors) {
        // Lowest byte first, and just the low 32 bits: 234441648 is 0x0DF94BB0 and gives B0 4B F9
        // 0D, while a size of 2^32 leaves four zero bytes.
        for (int i = 0; i < 4; ++i) image[100 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    }
    void Set(const char* file, const char* section, const char* key, const std::string& value) {
        // ASSERT_TRUE needs a function that returns void and leaves just this helper when it
        // fails; the test itself goes on.
        ASSERT_TRUE(qp::IniWriteString(section, key, value, file));
    }
    // A production run on a drive that carries `image` as its InfoBlock.
    std::unique_ptr<CSsdDevice> Drive(uint64_t sectors = Idema(120), const std::string& extra = "") {
        // The size goes into the image before the image is written, so block and drive agree and a
        // test of the capacity does not fail on the InfoBlock instead.
        PutSize(sectors);
        auto device = TesterSlot("CapacitySectors = " + std::to_string(sectors) + "\n" + extra);
        device->AddReportLine("START", 0);
        // The key is set before the InfoBlock is written. EXPECT is used here because ASSERT
        // cannot stand in a function that returns a value.
        EXPECT_EQ(device->Command().SetApKey(false), 1);
        EXPECT_TRUE(device->Command().WriteInfoBlock(image, 0));
        // The device's expected block must equal what was just written, since the check compares
        // the two.
        std::memcpy(device->m_InfoBlockImage.get(), image, 512);
        return device;
    }
    uint8_t image[512];
};

TEST_F(CapacityTest, SetSizeAtMpMatchesTheCapacityRule) {
    // 120 GB by the rule is 97696368 + 1953504 x 70 = 234441648 sectors, the number in the report
    // line below.
    Set(".\\param.ini", "Options", "SetSSDSize", "120");
    auto device = Drive();
    ASSERT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(device->m_PhysicalSize, 262144u);
    const std::string report = Report();
    EXPECT_NE(report.find("   Capacity Setting: 234441648 - Actually: 234441648 sectors \r\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("[ Success ] Check InfoBlock progress OK. \r\n"), std::string::npos);
}

TEST_F(CapacityTest, OneSectorMoreOrLessFails) {
    Set(".\\param.ini", "Options", "SetSSDSize", "120");
    // The comparison is exact, with no tolerance on either side. The message gives the setting
    // first and the drive's count second.
    for (uint64_t sectors : {Idema(120) + 1, Idema(120) - 1}) {
        auto device = Drive(sectors);
        EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
        EXPECT_EQ(device->m_ErrorCode, "M_G08");
        EXPECT_EQ(device->m_ErrorMessage, "Set Device Capacity Is Not Matched param.ini Setting(234441648-" +
                                              std::to_string(sectors) + ")");
    }
}

TEST_F(CapacityTest, AutoCapacityWinsAtMp) {
    Set(".\\param.ini", "Options", "SetSSDSize", "120");
    auto device = Drive(Idema(240));
    // The setting still says 120, which alone would refuse this drive; that it passes shows the
    // automatic size takes the place of the setting.
    device->m_AutoCapacitySize = 240;
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
}

TEST_F(CapacityTest, ExplicitSectorCountAndPercent) {
    Set(".\\param.ini", "Options", "SetSSDSize", "120");
    // The explicit count outranks the size in GB, which would ask for 234441648 sectors.
    Set(".\\param.ini", "Options", "SetSSDSizeLBA", "200000000");
    auto device = Drive(200000000);
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
    // The explicit count is still in the file, yet the percentage now decides: the expected size
    // becomes 125829120 sectors, not 200000000.
    Set(".\\Configuration\\System\\MPToolSetting.ini", "General Info", "SSDSizePercent", "0.5");
    device = Drive(120 * 1024 * 1024);  // 120 x 0.5 x 1024 x 2048
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
}

TEST_F(CapacityTest, NoSetSizeAtMpSkipsTheSectorComparison) {
    // Seven sectors above the rule's count would fail if a size were set, so both the result and
    // the absent report line show that the comparison was left out.
    auto device = Drive(Idema(120) + 7);
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
    EXPECT_EQ(Report().find("Capacity Setting:"), std::string::npos);
}

TEST_F(CapacityTest, PhysicalSizeAgainstTheSetting) {
    // Half of the 262144 that the device works out for this drive. The message names the setting
    // first, then the device's value.
    Set(".\\paramFDB.ini", "Flash Info", "Flh_Capacity", "131072");
    auto device = Drive();
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
    EXPECT_EQ(device->m_ErrorCode, "M_G11");
    EXPECT_EQ(device->m_ErrorMessage, "Physical Size Is Not Matched param.ini Setting (131072-262144)");
}

TEST_F(CapacityTest, UFirmwareHalvesTheExpectedSize) {
    // Twice the device's own 262144, so the check can pass only if the setting is halved.
    Set(".\\paramFDB.ini", "Flash Info", "Flh_Capacity", "524288");
    Set(".\\param.ini", "Device Info", "ICFWVersion", "  SBF10100");
    auto device = Drive();
    device->m_UltraMlcFirmware = 1;
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
    // The flag stays set and just the version text changes. Now 524288 is compared in full and
    // fails, so the flag alone does not cause the halving.
    Set(".\\param.ini", "Device Info", "ICFWVersion", "SBU10100");
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
    EXPECT_EQ(device->m_ErrorMessage, "Physical Size Is Not Matched param.ini Setting (524288-262144)");
}

TEST_F(CapacityTest, HpaLimitAtQc) {
    auto device = Drive();
    device->SetTestStation(5);
    // The setting is an address and not a count: with 234441648 sectors the last LBA is 234441647,
    // and the count itself is already one too high.
    Set(".\\param.ini", "Options", "HPA_Set_Max_Address", std::to_string(Idema(120) - 1));
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
    Set(".\\param.ini", "Options", "HPA_Set_Max_Address", std::to_string(Idema(120)));
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
    EXPECT_EQ(device->m_ErrorCode, "M_G08");
}

// Past 2^31 and 2^32 sectors the setting is a 64-bit address: a drive of
// 3,000,000,001 sectors passes with its last LBA; the 2^31 boundary (where a
// signed 32-bit read turned negative) and the 2 TiB one hold on both sides.
TEST_F(CapacityTest, HpaLimitAtQcBeyondThirtyTwoBits) {
    struct Case {
        uint64_t sectors;
        uint64_t setting;
        bool pass;
    };
    // A passing setting is the sector count less one; a failing one equals the count. The pairs
    // lie on and beside the 32-bit limits, where a narrower type would wrap or change sign.
    const Case cases[] = {
        {3000000001ull, 3000000000ull, true},
        {3000000001ull, 3000000001ull, false},
        {1ull << 32, (1ull << 32) - 1, true},
        {1ull << 32, 1ull << 32, false},
        {(1ull << 32) - 1, (1ull << 32) - 2, true},
        {(1ull << 32) - 1, (1ull << 32) - 1, false},
        {(1ull << 31) + 1, 1ull << 31, true},
        {1ull << 31, (1ull << 31) - 1, true},
    };
    for (const Case& c : cases) {
        // The two traces add the sector count and the setting to a failure message, since the
        // cases share the same lines.
        SCOPED_TRACE(c.sectors);
        SCOPED_TRACE(c.setting);
        auto device = Drive(c.sectors);
        device->SetTestStation(5);
        Set(".\\param.ini", "Options", "HPA_Set_Max_Address", std::to_string(c.setting));
        EXPECT_EQ(device->CheckCapacityAndInfoBlock(false), c.pass) << device->m_ErrorMessage;
        if (!c.pass) {
            EXPECT_EQ(device->m_ErrorCode, "M_G08");
            // The order is the reverse of the one for a set size: the drive's last LBA comes
            // first, then the setting, as in (3000000000-3000000001).
            EXPECT_EQ(device->m_ErrorMessage, "Set Device Capacity Is Not Matched param.ini Setting(" +
                                                  std::to_string(c.sectors - 1) + "-" + std::to_string(c.setting) +
                                                  ")");
        }
    }
}

TEST_F(CapacityTest, QcFallbackWindow) {
    // With no automatic sizes, no set size and no HPA address, the check at this station falls
    // back to comparing the capacity in MB with the physical size.
    Set(".\\paramFDB.ini", "Options", "AutoCapacity_SizeArray", "0");
    auto device = Drive();
    device->SetTestStation(5);
    // 114473 MB against a window of 0.8 x 262144 .. 262144.
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
    // 234441648 / 2048 is 114473 when rounded down, well below the lower bound of about 209715.
    EXPECT_EQ(device->m_ErrorCode, "M_G17");
    EXPECT_EQ(device->m_ErrorMessage, "Device Capacity(114473) Not Match param.ini Setting(262144)");
    // This setting makes the same drive pass although its capacity is still outside the window.
    Set(".\\param.ini", "Options", "Use Partial Size", "1");
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(false)) << device->m_ErrorMessage;
}

TEST_F(CapacityTest, BlankDriveHasNoInfoBlock) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(false));
    EXPECT_EQ(device->m_ErrorCode, "I_G03");
    // Bytes that cannot be printed appear as dots, here one for each of the six bytes of the mark.
    EXPECT_EQ(device->m_ErrorMessage, "Can't Find Info Block on Device -.-.-.-.-.-.");
}

// One differing byte and the result expected of it.
struct ByteCase {
    int position;
    bool pass;
    const char* message;  // "" the general one
};
// GoogleTest finds this function by the argument's type, so it has to stay in the namespace of
// ByteCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const ByteCase& c, std::ostream* os) { *os << "byte " << c.position; }

// CapacityTest is already a GoogleTest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class InfoBlockByteTest : public CapacityTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(InfoBlockByteTest, SingleByteDifference) {
    const ByteCase& c = GetParam();
    auto device = TesterSlot();
    std::memcpy(device->m_InfoBlockImage.get(), image, 512);
    std::memcpy(device->m_SecondInfo.get(), image, 512);
    // Flipping bit 2 makes the byte differ whatever its value was. The change is made in the
    // read-back, and the expected block stays as built.
    device->m_SecondInfo[c.position] ^= 0x04;
    EXPECT_EQ(device->CheckCapacityAndInfoBlock(true), c.pass) << device->m_ErrorMessage;
    if (!c.pass) {
        EXPECT_EQ(device->m_ErrorCode, "I_G15");
        const uint8_t built = image[c.position];
        // The expected byte comes first and the read-back second, in two hex digits: byte 99 gives
        // "pos=99(00-04)".
        const std::string general = "Info Block NOT correctly! pos=" + std::to_string(c.position) + "(" +
                                    qp::Format("%02x-%02x", built, built ^ 0x04) + ")";
        EXPECT_EQ(device->m_ErrorMessage, *c.message ? std::string(c.message) : general);
    }
}

// Passing and failing positions lie side by side to pin the borders: 17 fails and 18 passes, 37
// passes and 38 belongs to the model, 509 fails between 508 and 510. Byte 100 is the lowest of the
// size, so B0 becomes B4; byte 103 is the highest, so 0D becomes 09. For byte 501 the two versions
// look alike because both 00 and 04 print as a dot.
INSTANTIATE_TEST_SUITE_P(
    Bytes, InfoBlockByteTest,
    ::testing::Values(ByteCase{18, true, ""}, ByteCase{37, true, ""}, ByteCase{310, true, ""}, ByteCase{506, true, ""},
                      ByteCase{508, true, ""}, ByteCase{510, true, ""}, ByteCase{511, true, ""},
                      ByteCase{99, false, ""}, ByteCase{17, false, ""}, ByteCase{509, false, ""},
                      ByteCase{100, false, "Set SSD Size(byte-100~103) NOT matched !!! (0df94bb0-0df94bb4)"},
                      ByteCase{103, false, "Set SSD Size(byte-100~103) NOT matched !!! (0df94bb0-09f94bb0)"},
                      ByteCase{98, false, "Device Type setting(byte-98) NOT matched !!! (01-05)"},
                      ByteCase{38, false, "Model Name NOT matched !!! (MR00 SATA SSD-MV00 SATA SSD)"},
                      ByteCase{501, false, "AP Version NOT matched !!! (...0.00-...0.00)"},
                      ByteCase{480, false, "Working Order Info(byte_476~491) NOT matched (pos=480)!!!"}));

TEST_F(CapacityTest, ModelNameMessageShowsTheReadBackFirst) {
    auto device = TesterSlot();
    std::memcpy(device->m_InfoBlockImage.get(), image, 512);
    std::memcpy(device->m_SecondInfo.get(), image, 512);
    // Byte 39 holds the first character of the model because the pairs are swapped.
    device->m_SecondInfo[39] = 'X';  // "MV00" becomes "XV00"
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(true));
    EXPECT_EQ(device->m_ErrorMessage, "Model Name NOT matched !!! (XV00 SATA SSD-MV00 SATA SSD)");
}

TEST_F(CapacityTest, ApVersionMessageShowsTheImageFirst) {
    std::memcpy(image + 501, "SBF", 3);
    // The version is printed as three characters, then byte 504, a point and byte 505 in hex, so 2
    // and 0x1A give "2.1a".
    image[504] = 2;
    image[505] = 0x1A;
    auto device = TesterSlot();
    std::memcpy(device->m_InfoBlockImage.get(), image, 512);
    std::memcpy(device->m_SecondInfo.get(), image, 512);
    device->m_SecondInfo[505] = 0x1B;
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(true));
    EXPECT_EQ(device->m_ErrorMessage, "AP Version NOT matched !!! (SBF2.1a-SBF2.1b)");
    // The buffers still differ; the same call on the same device now passes because the check
    // reads the setting anew each time.
    Set(".\\param.ini", "Options", "Skip_APVersion_Check", "1");
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(true)) << device->m_ErrorMessage;
}

TEST_F(CapacityTest, WorkingOrderSkip) {
    auto device = TesterSlot();
    std::memcpy(device->m_InfoBlockImage.get(), image, 512);
    std::memcpy(device->m_SecondInfo.get(), image, 512);
    // The first byte of the working-order range 476 to 491; position 480 above tests its inside.
    device->m_SecondInfo[476] = 0x33;
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(true));
    Set(".\\param.ini", "Options", "Skip_WO_Check", "1");
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(true)) << device->m_ErrorMessage;
}

TEST_F(CapacityTest, OtherMarkAcceptedAndPerDriveBytesCountOutsideProduction) {
    auto device = TesterSlot();
    // A second mark is accepted as long as both buffers carry it.
    std::memcpy(image, "VaZeRe", 6);
    std::memcpy(device->m_InfoBlockImage.get(), image, 512);
    std::memcpy(device->m_SecondInfo.get(), image, 512);
    EXPECT_TRUE(device->CheckCapacityAndInfoBlock(true)) << device->m_ErrorMessage;
    // In a production run byte 20 is among the bytes left out of the comparison. With the run flag
    // cleared, the same difference is an error.
    device->m_SecondInfo[20] ^= 1;
    device->m_ProductionRun = 0;
    EXPECT_FALSE(device->CheckCapacityAndInfoBlock(true));
    EXPECT_EQ(device->m_ErrorMessage, "Info Block NOT correctly! pos=20(00-01)");
}

// The raw info-page accessors.
TEST_F(CapacityTest, RawPagesAndSmartData) {
    auto device = Drive();
    uint8_t page[512] = {};
    ASSERT_TRUE(device->AccessInfoBlockRaw(page, false, 0));
    EXPECT_EQ(std::memcmp(page, image, 512), 0);
    // The page was read first because a write sends the full 512 bytes; changing one byte of that
    // copy keeps the rest of the block.
    page[200] = 0x42;
    ASSERT_TRUE(device->AccessInfoBlockRaw(page, true, 0));
    uint8_t smart[512] = {};
    ASSERT_TRUE(device->ReadSmartData(smart));
    EXPECT_EQ(device->m_SecondInfo[200], 0x42);
    ASSERT_TRUE(device->ReadSmartEntry(page));
    EXPECT_EQ(page[0], 0x01);
    // Selector 3 moves two sectors (four to write): a one-sector buffer is refused.
    EXPECT_FALSE(device->AccessInfoBlockRaw(page, false, 3));
    // The three reads come from the calls before. The refused call adds none, so the buffer size
    // is checked before a command goes out.
    EXPECT_EQ(CountSent("ATA/21/28"), 3) << "nothing more reached the drive";
    uint8_t two[1024] = {};
    // The same selector works once the caller passes the size of a buffer that holds two sectors.
    EXPECT_TRUE(device->AccessInfoBlockRaw(two, false, 3, sizeof two));
}

TEST_F(CapacityTest, FailedReadWithTheMarkCounts) {
    // The fault makes the vendor read report failure. Page 0 is still accepted on the strength of
    // its mark, while the read with selector 2 further down ends in an error.
    auto device = Drive(Idema(120), "Fault1 = VendorReadMark cmd=21/28\n");
    uint8_t page[512] = {};
    ASSERT_TRUE(device->AccessInfoBlockRaw(page, false, 0));
    EXPECT_NE(Report().find("[ Success ] Read Second SystemInfo. \r\n"), std::string::npos);
    uint8_t entry[512] = {};
    EXPECT_FALSE(device->AccessInfoBlockRaw(entry, false, 2));
    EXPECT_EQ(device->m_ErrorMessage, "Issue DirectReadInfoBlock Command Fail");
}

TEST_F(CapacityTest, DumpBufferToFile) {
    auto device = TesterSlot();
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(device->DumpBufferToFile(bytes, sizeof bytes, ".\\dump.bin"));
    EXPECT_EQ(ReadFile("dump.bin"), std::string("\x01\x02\x03", 3));
    // The directory does not exist and is not created, so the call returns false.
    EXPECT_FALSE(device->DumpBufferToFile(bytes, sizeof bytes, ".\\missing\\dump.bin"));
}

}  // namespace
