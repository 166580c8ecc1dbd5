// The card information of the settings pages against a simulated sample
// drive: power-up only on a tester, the ready check after the reset, the
// burner code loaded from the device's MP BIN file, a drive on its flash
// firmware forced back to boot code unless the page keeps the firmware.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/SsdDevice.h"
#include "tests/support/TestData.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/ScriptedAnswerer.h"

namespace {

namespace bf = qtest::binfile;

// One file under two spellings. This one, with forward slashes, is joined to the test folder when
// SetUp writes the image.
constexpr const char* kMpFile = "fw/15002C0100MP0101.bin";
// The backslash form goes into the device's m_BinFilePath. It must keep naming the file that SetUp
// writes, or the burner load finds no image.
constexpr const char* kMpPath = ".\\fw\\15002C0100MP0101.bin";

using qtest::DataFile;

// Puts the settings files and a generated MP image into the test folder, so that a test needs
// little more than a slot profile before it calls GetCardInformation.
class CardInfoTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        WriteFile("param.ini", DataFile("param.ini"));
        WriteFile("paramFDB.ini", DataFile("paramFDB.ini"));
        bf::ImageSpec spec;
        // Sections 0 and 6 get data, 0x400 and 0x200 bytes, and sections 1 to 5 stay empty, so the
        // image has a gap between its two filled sections.
        spec.sectionLength = {0x400, 0, 0, 0, 0, 0, 0x200};
        spec.sectionAddress[6] = 0x20180000;
        spec.seed = 11;
        bf::WriteFileBytes(Folder() / kMpFile, bf::StoredFile(bf::BuildImage(spec)));
    }
    // A settings page's sample drive: production flag, the MP BIN file, station 3.
    std::unique_ptr<CSsdDevice> Sample(bool tester, const std::string& extra, int32_t station = 3) {
        // The profile lines in extra shape the simulated slot. The values set below are plain
        // members that a test can still replace before its call, as the missing-file and
        // production-flag tests do.
        auto device = Slot(tester, extra);
        device->m_ProductionRun = 1;
        device->m_BinFilePath = kMpPath;
        device->SetTestStation(station);
        return device;
    }
    // 04000044h written with the forcing value 2.
    bool ForcedToBoot() const {
        // The size test has to come before the two 32-bit reads, which need bytes 0 to 7. A 31/60
        // command with another address or value does not count as forcing.
        for (const auto& c : Commands())
            if (c.Is(0x31, 0x60) && c.dataOut.size() >= 8 && Le32(c.dataOut, 0) == 0x04000044 && Le32(c.dataOut, 4) == 2)
                return true;
        return false;
    }
};

TEST_F(CardInfoTest, BootCodeDriveOnATesterLoadsTheBurnerCodeAndPowersOff) {
    auto device = Sample(true, "RunningCode = Boot\nFlashImage = None\n");
    qtest::ScriptedAnswerer boxes;
    ASSERT_TRUE(device->GetCardInformation(true, false, "", false))
        << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
    // The drive starts on boot code, so the burner code must be reached without the forcing write.
    EXPECT_FALSE(ForcedToBoot());
    EXPECT_NE(device->m_TesterType, 0);
    EXPECT_EQ(CountSent("84/01"), 1) << "powered on once";
    EXPECT_EQ(Sent().back().substr(0, 2), "84") << "the last board block powers the drive off";
}

// Makes the same call as the tester case, with the power-up flag set as the first argument. The
// burner code still gets loaded, but no board block may be sent.
TEST_F(CardInfoTest, BridgeModeIgnoresThePowerUpFlag) {
    auto device = Sample(false, "RunningCode = Boot\n");
    qtest::ScriptedAnswerer boxes;
    ASSERT_TRUE(device->GetCardInformation(true, false, "", false))
        << device->m_ErrorCode << " " << device->m_ErrorMessage;
    for (const auto& name : Sent()) EXPECT_EQ(name.substr(0, 5), "SCSI/") << "no board block behind a bridge";
    EXPECT_EQ(device->m_TesterType, 0);
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Burner);
}

TEST_F(CardInfoTest, NotReadyAfterTheResetFailsWithoutABox) {
    auto device = Sample(true, "RunningCode = Boot\nCardStatus = 50*3 51*1000\n");
    // A marker value: if it survives the call, this failure path left the error code alone.
    device->m_ErrorCode = "before";
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->GetCardInformation(true, false, "", false));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(device->m_ErrorCode, "before") << "no code of its own";
    // These two counts bracket the point of failure: after the card reset (85), but before the AP
    // key (E0).
    EXPECT_GE(CountSent("85"), 1) << "the card reset was reached";
    EXPECT_EQ(CountSent("ATA/E0"), 0) << "no AP key after the not-ready state";
}

// The status is ready here, unlike in the test above, and what differs is the ABCD part of the
// script. This failure sets its own code and message and still ends with a power block.
TEST_F(CardInfoTest, ReadySelfBurnInCodeIsPoweredOffWithM_A31) {
    auto device = Sample(true, "RunningCode = Boot\nCardStatus = 50:ABCD*1000\n");
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->GetCardInformation(true, false, "", false));
    EXPECT_EQ(device->m_ErrorCode, "M_A31");
    EXPECT_EQ(device->m_ErrorMessage, "Device run on Self Burnin Code");
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Sent().back().substr(0, 2), "84");
}

// A drive on its flash firmware, by station and keep-firmware option.
struct ForceCase {
    const char* name;
    int32_t station;
    // Copied into m_KeepFirmware. With station 3, 0 leads to the forcing write and 1 prevents it.
    uint8_t keepFirmware;
    bool forced;
};
// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ForceCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ForceCase& c, std::ostream* os) { *os << c.name; }

class CardInfoForceTest : public CardInfoTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(CardInfoForceTest, FlashFirmwareIsForcedToBootOnlyWhereAsked) {
    const ForceCase& c = GetParam();
    auto device = Sample(true, "RunningCode = Flash\n", c.station);
    device->m_KeepFirmware = c.keepFirmware;
    qtest::ScriptedAnswerer boxes;
    ASSERT_TRUE(device->GetCardInformation(true, false, "", false))
        << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(ForcedToBoot(), c.forced);
    // A forced drive goes to boot code and then receives the burner code, so it ends on Burner.
    // One that is not forced stays on Flash, which shows that no burner code was loaded either.
    EXPECT_EQ(Drive()->Code(), c.forced ? sim::RunningCode::Burner : sim::RunningCode::Flash);
}

// The last case leaves keepFirmware at 0 and changes the station alone, so it shows that station 0
// by itself prevents the forcing.
INSTANTIATE_TEST_SUITE_P(Stations, CardInfoForceTest,
                         ::testing::Values(ForceCase{"Station3", 3, 0, true},
                                           ForceCase{"Station3KeepsFirmware", 3, 1, false},
                                           ForceCase{"EraseAllStation", 0, 0, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The running-code check itself refuses a run without the production flag.
TEST_F(CardInfoTest, WithoutTheProductionFlagTheCallFails) {
    auto device = Sample(true, "RunningCode = Boot\nFlashImage = None\n");
    // Sample has just set this flag to 1, so it must be cleared after that call.
    device->m_ProductionRun = 0;
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->GetCardInformation(true, false, "", false));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Check FW version Failed !!!");
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot) << "no burner code without the production flag";
}

TEST_F(CardInfoTest, FailedBurnerLoadNamesTheFileInItsBox) {
    auto device = Sample(true, "RunningCode = Boot\n");
    // SetUp's image still exists. Pointing the device at another name makes the load fail while
    // the drive itself works normally.
    device->m_BinFilePath = ".\\fw\\missing.bin";
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->GetCardInformation(false, false, "", false));
    // Fatal on purpose, because the next line reads the second message and needs it to exist.
    ASSERT_EQ(boxes.Count(), 2u) << "the loader's own box, then this step's";
    EXPECT_EQ(boxes.Messages()[1].text, "ISP Failed.\r\n .\\fw\\missing.bin");
}

TEST_F(CardInfoTest, ApKeyRefusedThirtyTimesShowsTheNotReadyBox) {
    // The fault has no times limit, so the AP key command E0 keeps timing out. One box is expected
    // for the whole series of attempts, not one for each.
    auto device = Sample(true, "RunningCode = Boot\nFlashImage = None\nFault1 = Timeout cmd=E0\n");
    qtest::ScriptedAnswerer boxes;
    EXPECT_FALSE(device->GetCardInformation(true, false, "", false));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, "Issue AP-Key 30 times failed !!!\r\nSSD NOT ready !!!");
}

}  // namespace
