// The InfoBlock's version bytes from the tool's settings, and the check of
// the running code and the model text against a simulated drive.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "device/SsdDevice.h"
#include "firmware/FirmwareVersion.h"
#include "tests/firmware/BootCodeWorld.h"
#include "transport/SsdCommand.h"

namespace {

// ---- version bytes

struct VersionCase {
    const char* name;
    // Project name as in the settings. The cases show that case and surrounding blanks do not
    // matter: " mv5180l " is recognised like "MV5180L".
    const char* project;
    const char* build;
    // Path of the BIN file, which supplies byte 4: X15002_07.bin gives 7, while X15003_07.bin or
    // an empty path gives 255.
    const char* binPath;
    // Byte 0 is packed, bytes 1 and 2 are the numbers around the dot, byte 3 is the T number or 0,
    // and byte 4 is the file number or 255. V3.07_T5 without project or path gives 3 << 2 | 2 << 5
    // = 76, then 3, 7, 5, 255.
    std::array<uint8_t, 5> bytes;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ProjectVersionTest : public ::testing::TestWithParam<VersionCase> {};

// PackProjectVersion gets its inputs as arguments, so these cases need no settings files and no
// drive. Reading the same values from the settings is tested by
// ParseProjectVersionReadsTheSettings.
TEST_P(ProjectVersionTest, PacksTheFiveBytes) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(PackProjectVersion(c.project, c.build, c.binPath), c.bytes);
}

// Byte 0: project bits 0..1, stage digit 2..4, kind 5..6.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProjectVersionTest,
    ::testing::Values(
        VersionCase{"StageVersionAndT", "", "V3.07_T5", "", {3 << 2 | 2 << 5, 3, 7, 5, 255}},
        VersionCase{"StageFourMakesProjectTwo", " mv5180l ", "V4.01", "", {2 | 4 << 2 | 2 << 5, 4, 1, 0, 255}},
        VersionCase{"ProjectOne", "MV5180L", "V2.05", "", {1 | 2 << 2 | 2 << 5, 2, 5, 0, 255}},
        VersionCase{"ProjectThree", "KR3370", "V1.10", "", {3 | 1 << 2 | 2 << 5, 1, 10, 0, 255}},
        VersionCase{"FileNumber", "", "V1.00", "D:\\fw\\X15002_07.bin", {1 << 2 | 2 << 5, 1, 0, 0, 7}},
        VersionCase{"FileWithoutMark", "", "V1.00", "D:\\fw\\X15003_07.bin", {1 << 2 | 2 << 5, 1, 0, 0, 255}},
        VersionCase{"TAtTheStartDoesNotCount", "", "_T5", "", {2 << 5, 0, 0, 0, 255}},
        VersionCase{"ParenthesisedT", "", "V1.02(T9)", "", {1 << 2 | 2 << 5, 1, 2, 9, 255}},
        VersionCase{"ImInBuild", "", "V1.00 IM", "", {1 << 2 | 1 << 5, 1, 0, 0, 255}},
        VersionCase{"StInBuild", "", "V1.00 ST", "", {1 << 2 | 0 << 5, 1, 0, 0, 255}},
        // With the T number cut out between marks only its text is searched.
        VersionCase{"CutNumberHidesTheKind", "", "V1.00_T12_IM", "", {1 << 2 | 2 << 5, 1, 0, 12, 255}},
        VersionCase{"UncutTailKeepsTheKind", "", "V1.00 ST_T12", "", {1 << 2 | 0 << 5, 1, 0, 12, 255}},
        VersionCase{"StageOutOfRange", "", "V7.00", "", {0 << 2 | 2 << 5, 7, 0, 0, 255}},
        VersionCase{"NoV", "", "build", "", {2 << 5, 0, 0, 0, 255}}),
    [](const auto& p) { return std::string(p.param.name); });

class FirmwareNameTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        // The file name ends in _07, which gives version byte 4 the value 7. Its nine characters
        // also matter to the unknown-name test, where they yield no expected firmware name.
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\n"
                               "ISP_MPBINCode=D:\\fw\\X15002_07.bin\r\n");
        // The blanks around V3.07_T5 are deliberate: the expected bytes are the same as for the
        // bare text.
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V3.07_T5 \r\nMPVerProjectName=MV5180L\r\nTestStation=MP\r\n");
    }
    // The firmware presents the model of a stored InfoBlock.
    void StoreInfoBlockModel(CSsdDevice& device, const std::string& model) {
        uint8_t block[512] = {};
        std::memcpy(block, "Morvek", 6);
        // Fills a 40-character field at offset 38, padded with blanks and cut at 40. The i ^ 1
        // swaps the characters of each pair: for "CUSTOMER", 'C' (i = 0) goes to byte 39 and 'U'
        // (i = 1) to byte 38.
        for (std::size_t i = 0; i < 40; ++i) {
            const char ch = i < model.size() ? model[i] : ' ';
            block[38 + (i ^ 1)] = static_cast<uint8_t>(ch);
        }
        // The AP key is set before the InfoBlock is written.
        ASSERT_TRUE(device.SetApKey(true, 300));
        ASSERT_TRUE(device.Command().WriteInfoBlock(block, 0));
        // Drops the commands of this preparation, so that later counts cover just the call under
        // test.
        backend->Clear();
    }
};

TEST_F(FirmwareNameTest, ParseProjectVersionReadsTheSettings) {
    auto device = Slot(true, "");
    uint8_t bytes[5] = {};
    device->ParseProjectVersion(bytes);
    // Byte 0 is 1 + 12 + 64 = 77: project 1, stage 3, kind 2. The rest is 3 and 7 from V3.07, 5
    // from T5 and 7 from the file name.
    const uint8_t expected[5] = {1 | 3 << 2 | 2 << 5, 3, 7, 5, 7};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 5));
}

// The name is read by a different route in each mode, but both must set the same members:
// m_ROMMode is 1 and m_BootMode is 0 for firmware running from flash.
TEST_F(FirmwareNameTest, FlashFirmwareWithTheModelPasses) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = Slot(tester, "FirmwareName = SBF10U00\n");
        uint8_t buffer[512] = {};
        ASSERT_TRUE(device->CheckFirmwareName(0, false, 0, "", buffer)) << device->m_ErrorMessage;
        EXPECT_EQ(device->m_RunningFwName, "SBF10U00");
        EXPECT_EQ(device->m_ROMMode, 1);
        EXPECT_EQ(device->m_BootMode, 0);
        EXPECT_EQ(device->m_UltraMlcFirmware, 0);
        EXPECT_EQ(Count(0x31, 0x60), 0) << "not forced to boot code";
        // The name's bytes as read, pairs swapped: "BS1F...".
        const std::size_t at = tester ? 0 : 46;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + at, 4), "BS1F");
    }
}

// Boot code and burner code are told apart by the running name, and each sets its own mode flag
// and version member. The null buffer shows that a caller may leave out the raw data.
TEST_F(FirmwareNameTest, BootAndBurnerNamesSetTheirVersions) {
    auto boot = Slot(false, "RunningCode = Boot\n");
    ASSERT_TRUE(boot->CheckFirmwareName(0, false, 0, "", nullptr)) << boot->m_ErrorMessage;
    EXPECT_EQ(boot->m_BootMode, 1);
    EXPECT_EQ(boot->m_BootCodeVersion, "0500");
    auto burner = Slot(true, "RunningCode = Burner\n");
    ASSERT_TRUE(burner->CheckFirmwareName(0, false, 0, "", nullptr)) << burner->m_ErrorMessage;
    EXPECT_EQ(burner->m_mCodeMode, 1);
    EXPECT_EQ(burner->m_BurnerCodeVersion, "100");
}

// One drive is checked three times with the same unrecognised name: the settings' path fails, an
// override file name passes, and mode 4 passes without an override.
TEST_F(FirmwareNameTest, UnknownNameNeedsTheExpectedPrefixOrModeFour) {
    auto device = Slot(true, "FirmwareName = 000P0507\n");
    // The expected name of X15002_07 (9 characters) is empty: no match.
    EXPECT_FALSE(device->CheckFirmwareName(0, false, 0, "", nullptr));
    EXPECT_EQ(device->m_ErrorMessage, "Got FW-Name not correctly !!! ");
    EXPECT_TRUE(device->CheckFirmwareName(0, false, 0, "000ABCDEFGHIJKLMNOP.bin", nullptr))
        << device->m_ErrorMessage;
    EXPECT_TRUE(device->CheckFirmwareName(4, false, 0, "", nullptr)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_ROMMode, 1);
}

TEST_F(FirmwareNameTest, BootCodeWithAWrongModelFailsAtOnce) {
    auto device = Slot(true, "RunningCode = Boot\nModel = OTHER SSD\n");
    // A marker value: this failure sets a message but must leave the error code as it was.
    device->m_ErrorCode = "kept";
    EXPECT_FALSE(device->CheckFirmwareName(0, false, 0, "", nullptr));
    EXPECT_EQ(device->m_ErrorMessage, "Model Name NOT correct on Boot Code !!! ");
    EXPECT_EQ(device->m_ErrorCode, "kept");
    // Neither the forcing command nor the jump may be sent. A wrong model on boot code ends the
    // check, whereas on flash firmware it leads to a change to boot code.
    EXPECT_EQ(Count(0x31, 0x60), 0);
    EXPECT_EQ(Count(0x31, 0x0F), 0);
}

TEST_F(FirmwareNameTest, FlashCodeWithAnotherModelIsForcedToBootCode) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = Slot(tester, "");
        // The slot's default model would pass, so another one is stored first. It must be in place
        // before the check, which then reaches boot code through one jump and succeeds.
        StoreInfoBlockModel(*device, "CUSTOMER SSD 120GB");
        ASSERT_TRUE(device->CheckFirmwareName(0, false, 0, "", nullptr)) << device->m_ErrorMessage;
        EXPECT_EQ(device->m_BootMode, 1);
        EXPECT_EQ(device->m_ROMMode, 0);
        EXPECT_EQ(Count(0x31, 0x0F), 1);
        EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot);
    }
}

TEST_F(FirmwareNameTest, UnsupportedControllerFails) {
    auto device = Slot(true, "");
    // Cleared after the slot is built, so the refusal comes from the check itself.
    device->m_SupportedController = 0;
    EXPECT_FALSE(device->CheckFirmwareName(0, false, 0, "", nullptr));
    EXPECT_EQ(device->m_ErrorMessage, "Controller Type NOT supported by AP.");
}

// The fault is placed on the query that each mode uses for the name: board block 50/60 on a
// tester, ATA command EC behind a bridge. The message tells which one failed.
TEST_F(FirmwareNameTest, NameQueryFailures) {
    auto tester = Slot(true, "Fault1 = GenFailure board=50/60\n");
    EXPECT_FALSE(tester->CheckFirmwareName(0, false, 0, "", nullptr));
    EXPECT_EQ(tester->m_ErrorMessage, "GetICFWName Command Fail");
    auto bridge = Slot(false, "Fault1 = AtaStatus51 cmd=EC\n");
    EXPECT_FALSE(bridge->CheckFirmwareName(0, false, 0, "", nullptr));
    EXPECT_EQ(bridge->m_ErrorMessage, "GetIdentify Command Fail");
}

}  // namespace
