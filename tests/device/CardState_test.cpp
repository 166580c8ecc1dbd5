// The card-state read and the failure block against the simulated world, in
// each way a slot reaches its drive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/Ini.h"
#include "sim/World.h"
#include "tests/support/SimWorld.h"
#include "tests/device/DeviceFixture.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"

namespace {

using devtest::DeviceTest;

// A world file and the mode flags of one transport; the port mapping points
// drive number n at /dev/sd<x> of disk n as the mapping library would.
class CardStateTest : public DeviceTest {
protected:
    void UseWorld(const std::string& text) {
        simulation = std::make_unique<qtest::ScopedSimWorld>(text);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }
    void MapDrive(int number) {
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[number - 1];
        std::memset(&entry, 0, sizeof entry);
        const std::string link = "/dev/sd" + std::string(1, static_cast<char>('a' + number));
        std::memcpy(entry.SymbolicLink, link.data(), link.size());
    }
    // One slot in each transport: a tester board at disk 3, a bridge at
    // disk 1, a SATA port at disk 2 (with or without ATA pass-through).
    std::unique_ptr<CSsdDevice> TesterSlot(int drivePresent, const std::string& extra = "") {
        // Disks 0 to 2 before it, so that it is PhysicalDrive3 on Linux too,
        // where the numbers count the present disks.
        UseWorld("[Disk 0]\nKind = Plain\n[Disk 1]\nKind = Plain\n[Disk 2]\nKind = Plain\n"
                 "[Disk 3]\nKind = Tester\nDrive = " + std::to_string(drivePresent) + "\n" + extra);
        UsbBridgeMode = 0;
        return StationDevice(3);
    }
    std::unique_ptr<CSsdDevice> BridgeSlot(int drivePresent) {
        UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = " + std::to_string(drivePresent) + "\n");
        UsbBridgeMode = 1;
        MapDrive(1);
        return StationDevice(1);
    }
    std::unique_ptr<CSsdDevice> SataPortSlot(bool ataPassThrough) {
        UseWorld("[Disk 2]\nKind = SataPort\nPort = ata2\nDrive = 1\n");
        UsbBridgeMode = 1;
        SataPortMode = 1;
        PortAtaPassThrough.Set(2, ataPassThrough ? 1 : 0);
        MapDrive(2);
        return StationDevice(2);
    }

    void TearDown() override {
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        PortAtaPassThrough.Clear();
        SataPortMode = 0;
        DeviceTest::TearDown();
    }

    // Sends a vendor read that a locked drive aborts (status 51h, error 04h),
    // the way the device steps send it.
    void SendAbortedVendorRead(CSsdDevice& device) {
        uint8_t buffer[512] = {};
        uint8_t* cdb = device.Command().BeginCdb();
        // GetSystemInfo (21h/13h, one sector in): the drive is still locked and aborts it.
        cdb[0] = 0x08; cdb[1] = 0xF2; cdb[2] = 0x71; cdb[3] = 0x01; cdb[4] = 0x21; cdb[5] = 0x13; cdb[6] = 0x01;
        cdb[10] = 0xA0; cdb[11] = 0x01;
        device.Command().SendByClass(CSsdCommand::PathClass::Drive, CSsdCommand::DataPhase::In(buffer, 512));
    }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

TEST_F(CardStateTest, TesterModeReadsTheTestersRecord) {
    auto device = TesterSlot(1);
    uint8_t state = 0;
    uint32_t cylinders = 0xFFFF;
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(device->m_CardState[5], 1);  // card present
    EXPECT_EQ(state, 0x50);
    EXPECT_EQ(cylinders, 0u);
}

TEST_F(CardStateTest, TesterWithoutDriveAnswersNoCard) {
    auto device = TesterSlot(0);
    uint8_t state = 0x50;
    uint32_t cylinders = 0;
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(device->m_CardState[5], 4);
    EXPECT_EQ(state, 0x00);
}

TEST_F(CardStateTest, BridgeGivesTheStatusOfTheLastCommand) {
    if (qtest::SparseBridgeProfile())
        GTEST_SKIP() << "a bridge without protocol 15 that ignores CK_COND returns no card state";
    auto device = BridgeSlot(1);
    uint8_t state = 0;
    uint32_t cylinders = 0;
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(state, 0x50);

    SendAbortedVendorRead(*device);
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(state, 0x51);  // ready, with the error bit of the aborted command
}

TEST_F(CardStateTest, SataPortThroughSatBlocksCountsAnAnswerAsReady) {
    auto device = SataPortSlot(false);
    uint8_t state = 0;
    uint32_t cylinders = 7;
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(state, 0x50);  // the probe fills no record: byte 13 is 0
    EXPECT_EQ(cylinders, 0u);
}

TEST_F(CardStateTest, SataPortThroughAtaPassThroughTakesTheReturnedStatus) {
    auto device = SataPortSlot(true);
    uint8_t state = 0;
    uint32_t cylinders = 0;
    ASSERT_TRUE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(state, device->Command().ReturnedRegisters()[6]);
    EXPECT_EQ(state, 0x50);
}

TEST_F(CardStateTest, FailedDetectReportsOnlyWhenAsked) {
    auto device = BridgeSlot(0);  // the drive was pulled
    device->m_ErrorCode = "I_x05";
    device->m_ErrorMessage = "earlier";
    uint8_t state = 0x50;
    uint32_t cylinders = 0;
    EXPECT_FALSE(device->ReadCardState(state, cylinders, false));
    EXPECT_EQ(device->m_ErrorCode, "I_x05");
    EXPECT_EQ(device->m_ErrorMessage, "earlier");
    EXPECT_FALSE(device->ReadCardState(state, cylinders, true));
    EXPECT_EQ(device->m_ErrorCode, "T_x07");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Card Detect command Fail");
    EXPECT_EQ(state, 0x50);
}

TEST_F(CardStateTest, FailureBlockOfAnAbortedCommandOnABridge) {
    if (qtest::SparseBridgeProfile())
        GTEST_SKIP() << "the block's registers come from a card state that such a bridge cannot return";
    auto device = BridgeSlot(1);
    device->AddReportLine("START", 0);
    SendAbortedVendorRead(*device);
    uint8_t cdb[16];
    uint32_t lastError = 0;
    device->Command().GetLastCdb(cdb, lastError);

    device->m_ErrorCode = "I_D13";
    device->m_ErrorMessage = "Read SystemInfo Fail !!";
    device->WriteErrorReport();

    const std::string report = Report(1);
    const std::string block = report.substr(report.find("[ Fail ]"));
    char command[200];
    std::snprintf(command, sizeof command,
                  "             AP Command : [%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x]-[%x] \r\n",
                  cdb[0], cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], cdb[10],
                  cdb[11]);
    EXPECT_EQ(cdb[0], 0xA1) << "the bridge took the block in its SAT form";
    EXPECT_EQ(block,
              "[ Fail ]  Error Message : Read SystemInfo Fail !! \r\n"
              "             Error Code : 0x40C \r\n" +
                  std::string(command) +
                  "             OS LastError : [ " + std::to_string(lastError) + " ] \r\n"
                  "             ATA Reg:[0][0][0][51][0][0]\r\n"
                  "[ Error End ] Time: ( 9: 3: 1) \r\n");
}

TEST_F(CardStateTest, TesterDebugLinesForAPowerOnTimeout) {
    auto device = TesterSlot(1, "TesterType = 4\nUsbGeneration = 3\nSataGeneration = 3\nSataPowerOn = 1\n");
    device->AddReportLine("START", 0);
    device->m_TesterFwVersion = " 3.09 ";
    device->m_ErrorCode = "I_I24";
    device->m_ErrorMessage = "Wait Ready Timeout";
    device->WriteErrorReport();
    const std::string report = Report();
    EXPECT_NE(report.find("[ Error End ] Time: ( 9: 3: 1) \r\n"
                          "[ Debug Message ] \r\n"
                          "     SATAIII V3.x, 5V+3.3V Tester \r\n"
                          "     USB Gen_3, SATA Gen_3, SATA Power_On: 1  \r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(device->m_TesterFwVersion, "3.09");
    EXPECT_NE(report.find("             ATA Reg:[0][0][0][0][0][50]\r\n"), std::string::npos) << report;
}

}  // namespace
