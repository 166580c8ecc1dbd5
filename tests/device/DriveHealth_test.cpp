// The health and feature steps against simulated drives: good-card marks,
// thermal sensor, SMART status, DEVSLP, security erase, SMART reset and DRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/TestData.h"
#include "tests/device/FixtureWorld.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::FixtureWorldTest;

using qtest::DataFile;

class HealthTest : public FixtureWorldTest {
protected:
    void SetUp() override {
        // The base fixture writes its own short param.ini and paramFDB.ini, so it must run first;
        // otherwise it would overwrite the full files copied in below.
        FixtureWorldTest::SetUp();
        WriteFile("param.ini", DataFile("param.ini"));
        WriteFile("paramFDB.ini", DataFile("paramFDB.ini"));
    }
    void Set(const char* section, const char* key, const std::string& value) {
        // Changes one key and keeps the rest of the file. A failed ASSERT returns from this helper
        // only, and the calling test goes on.
        ASSERT_TRUE(qp::IniWriteString(section, key, value, ".\\param.ini"));
    }
    // A drive whose InfoBlock carries the mark and `marks` in byte 511.
    std::unique_ptr<CSsdDevice> MarkedDrive(uint8_t marks, const std::string& extra = "") {
        auto device = TesterSlot(extra);
        device->AddReportLine("START", 0);
        uint8_t block[512] = {};
        std::memcpy(block, "Morvek", 6);
        block[511] = marks;
        // The key comes before the write here and before the read in DriveMarks; both address the
        // drive directly through the command layer.
        EXPECT_EQ(device->Command().SetApKey(false), 1);
        EXPECT_TRUE(device->Command().WriteInfoBlock(block, 0));
        // The expected image gets 0 in byte 511 although the drive holds `marks` there. In a
        // production run the comparison leaves this byte out, so the two still match.
        block[511] = 0;
        std::memcpy(device->m_InfoBlockImage.get(), block, 512);
        return device;
    }
    // Reads the byte back from the drive, so a test sees what was stored and not what the device
    // object remembers.
    uint8_t DriveMarks(CSsdDevice& device) {
        uint8_t block[512] = {};
        EXPECT_EQ(device.Command().SetApKey(false), 1);
        EXPECT_TRUE(device.Command().ReadSystemInfo(block, 0));
        return block[511];
    }
};

// ---- good-card marks

TEST_F(HealthTest, MpKeepsOnlyThePreTestAndBurnInMarks) {
    auto device = MarkedDrive(0x07);
    device->SetTestStation(3);
    ASSERT_TRUE(device->ReadSecondSystemInfo());
    // At station 3 the copy keeps bits 0 and 2: 07h becomes 05h, and the QC bit 02h is dropped.
    // The block itself stays as it was read.
    EXPECT_EQ(device->m_GoodMarkCopy, 0x05u);
    EXPECT_EQ(device->m_SecondInfo[511], 0x07);
    // Wipes the mark in the block to show that SetGoodCardMark starts from the copy: the 04h in
    // the result below can come from nowhere else.
    device->m_SecondInfo[511] = 0x00;
    ASSERT_TRUE(device->SetGoodCardMark(1)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(DriveMarks(*device), 0x05);
    EXPECT_NE(Report().find("[ Success ] GoodCard Mark OK. \r\n"), std::string::npos);
}

TEST_F(HealthTest, QcKeepsEveryMark) {
    auto device = MarkedDrive(0x17);
    device->SetTestStation(5);
    ASSERT_TRUE(device->ReadSecondSystemInfo());
    EXPECT_EQ(device->m_GoodMarkCopy, 0x17u);
    // Type 2 adds 02h, which 17h already contains, so the value written equals the value read.
    ASSERT_TRUE(device->SetGoodCardMark(2));
    EXPECT_EQ(DriveMarks(*device), 0x17);
}

TEST_F(HealthTest, TypesAndNoProductionFlag) {
    struct Case {
        int type;
        uint8_t written;
    };
    // The drive starts with no marks, so the result shows the bits of the type alone. Type 3 sets
    // two bits, 01h and 04h, and type 5 sets none.
    for (const Case& c : {Case{1, 0x01}, Case{2, 0x02}, Case{3, 0x05}, Case{4, 0x10}, Case{5, 0x00}}) {
        auto device = MarkedDrive(0x00);
        device->SetTestStation(5);
        ASSERT_TRUE(device->ReadSecondSystemInfo());
        ASSERT_TRUE(device->SetGoodCardMark(c.type));
        EXPECT_EQ(DriveMarks(*device), c.written) << "type " << c.type;
    }
    auto device = MarkedDrive(0x02);
    ASSERT_TRUE(device->ReadSecondSystemInfo());
    device->m_ProductionRun = 0;
    // MarkedDrive left 0 in this byte, which would now count as a difference from the drive's 02h
    // and fail the step before it writes.
    device->m_InfoBlockImage[511] = 0x02;  // without the flag byte 511 is compared too
    ASSERT_TRUE(device->SetGoodCardMark(1)) << device->m_ErrorMessage;
    // With the production flag, type 1 would have made this 03h.
    EXPECT_EQ(DriveMarks(*device), 0x02) << "written back unchanged";
}

TEST_F(HealthTest, MarkOnADifferentInfoBlockFailsWithQ) {
    auto device = MarkedDrive(0x00);
    ASSERT_TRUE(device->ReadSecondSystemInfo());
    // One byte outside the mark and the flags is enough to make the blocks differ, and the step
    // has to refuse the write.
    device->m_InfoBlockImage[99] = 0x11;
    EXPECT_FALSE(device->SetGoodCardMark(1));
    EXPECT_EQ(device->m_ErrorCode, "I_G15");
}

TEST_F(HealthTest, FailedReadWithTheMarkPasses) {
    // The same fault is used for both drives. What decides is the data that came back: with the
    // mark in it the failed read passes, and without it the read counts as failed.
    auto device = MarkedDrive(0x01, "Fault1 = VendorReadMark cmd=21/28\n");
    ASSERT_TRUE(device->ReadSecondSystemInfo()) << device->m_ErrorMessage;
    EXPECT_NE(Report().find("[ Success ] Read Second SystemInfo. \r\n"), std::string::npos);
    auto blank = TesterSlot("Fault1 = VendorReadMark cmd=21/28\n");
    EXPECT_FALSE(blank->ReadSecondSystemInfo());
    EXPECT_EQ(blank->m_ErrorCode, "I_D45");
    EXPECT_EQ(blank->m_ErrorMessage, "Issue ReadInfoPage Command Failed!!!");
}

TEST_F(HealthTest, BurnInFirmwareOfAProductionRunReadsNothing) {
    auto device = MarkedDrive(0x05);
    // A value other than 0, so that the 0 expected below must have been assigned by the step.
    device->m_GoodMarkCopy = 0x33;
    device->m_RdtFirmware = 1;
    ASSERT_TRUE(device->ReadSecondSystemInfo());
    EXPECT_EQ(device->m_GoodMarkCopy, 0u);
    EXPECT_EQ(CountSent("ATA/21/28"), 0);
}

// Bytes 510 and 511 are put into the block directly, the four flags choose the stages to be
// demanded, and an empty code means that the check must pass.
struct MarkCase {
    const char* name;
    uint8_t byte510, byte511;
    bool pre, qc, burnIn, pcBurnIn;
    int station;
    const char* code;
    const char* message;
};
// Found by the test library through the namespace of MarkCase; without it a failure would print
// the raw bytes of the structure.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }
class GoodMarkCheckTest : public HealthTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(GoodMarkCheckTest, Verdict) {
    const MarkCase& c = GetParam();
    auto device = TesterSlot();
    device->SetTestStation(c.station);
    // Fills the members that ReadSecondSystemInfo would fill, so the verdict is tested without a
    // read from the drive.
    device->m_SecondInfo[510] = c.byte510;
    device->m_SecondInfo[511] = c.byte511;
    EXPECT_EQ(device->CheckGoodCardMarks(c.pre, c.qc, c.burnIn, c.pcBurnIn), *c.code == '\0');
    if (*c.code) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
    }
}

// The stages belong to single bits: 01h pre-test, 02h QC, 04h burn-in, 10h PC burn-in. Each
// failing stage case lacks just the bit it names, such as 06h = 110b without bit 0. The upload bit
// 20h and a nonzero byte 510 are refused at station 5; with 20h station 3 passes.
INSTANTIATE_TEST_SUITE_P(
    Marks, GoodMarkCheckTest,
    ::testing::Values(
        MarkCase{"PreTest", 0, 0x06, true, false, false, false, 3, "P_x02",
                 "Good Card Mark NOT enable(06), NOT pass PreTest-Init stage!!"},
        MarkCase{"Qc", 0, 0x05, true, true, false, false, 3, "P_x02", "Good Card Mark NOT enable(05), NOT pass QC stage!!"},
        MarkCase{"BurnIn", 0, 0x03, true, false, true, false, 3, "P_x02",
                 "Good Card Mark NOT enable(03), NOT pass (Self_)BurnIn stage!!"},
        MarkCase{"PcBurnIn", 0, 0x07, true, true, true, true, 3, "P_x02",
                 "Good Card Mark NOT enable(07), NOT pass PC BurnIn Test!!"},
        MarkCase{"AllThere", 0, 0x17, true, true, true, true, 3, "", ""},
        MarkCase{"UploadAtQc", 0, 0x21, true, false, false, false, 5, "S_x18",
                 "Have UpLoad Good Mark but don't set RunUpLoad on param.ini file!!"},
        MarkCase{"UploadAtMp", 0, 0x21, true, false, false, false, 3, "", ""},
        MarkCase{"RmaSampleAtQc", 1, 0x01, true, false, false, false, 5, "S_x23", "Testing sample have do RMA Test!!"}));

// ---- thermal sensor and SMART status

struct TemperatureCase {
    const char* profile;
    bool pass;
    const char* code;
};
class TemperatureTest : public HealthTest, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(TemperatureTest, Range) {
    const auto& c = GetParam();
    auto device = TesterSlot(std::string(c.profile));
    device->AddReportLine("START", 0);
    device->m_ProductionRun = 1;
    EXPECT_EQ(device->CheckThermalSensor(), c.pass) << device->m_ErrorMessage;
    // The code is compared on failure only, as the passing cases leave it empty.
    if (!c.pass) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
    }
}

// Both limits are included: 10 and 150 pass, 9 and 151 fail. A drive without an entry gets its own
// code. With two entries the second one decides, so 200 followed by 45 passes and a second value
// of 200 fails.
INSTANTIATE_TEST_SUITE_P(Temperatures, TemperatureTest,
                         ::testing::Values(TemperatureCase{"TemperatureC = 9\n", false, "M_x28"},
                                           TemperatureCase{"TemperatureC = 10\n", true, ""},
                                           TemperatureCase{"TemperatureC = 150\n", true, ""},
                                           TemperatureCase{"TemperatureC = 151\n", false, "M_x28"},
                                           TemperatureCase{"TemperatureEntries = 0\n", false, "M_S05"},
                                           TemperatureCase{"TemperatureEntries = 2\nSecondTemperatureC = 200\n",
                                                           false, "M_x28"},
                                           TemperatureCase{"TemperatureC = 200\nTemperatureEntries = 2\n"
                                                           "SecondTemperatureC = 45\n",
                                                           true, ""}));

TEST_F(HealthTest, TemperatureLine) {
    auto device = TesterSlot("TemperatureC = 41\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckThermalSensor());
    EXPECT_NE(Report().find("        Got Thermal Sensor, and temperature= 41 degree C \r\n"), std::string::npos)
        << Report();
}

TEST_F(HealthTest, SmartThresholdOnTheTester) {
    // A healthy drive must pass first, so that the failure below is due to the fault and not to
    // the setup.
    auto healthy = TesterSlot();
    EXPECT_TRUE(healthy->CheckSmartStatus()) << healthy->m_ErrorMessage;
    auto device = TesterSlot("Fault1 = SmartThreshold\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckSmartStatus());
    EXPECT_EQ(device->m_ErrorCode, "F_x26");
    EXPECT_EQ(device->m_ErrorMessage, "Device can't be used, reserved block not enough, Replace Flash.");
    EXPECT_NE(Report().find("[Error] The device has detected a threshold exceeded condition."), std::string::npos);
}

TEST_F(HealthTest, SmartThresholdOnTheBridge) {
    if (qtest::SparseBridgeProfile()) {
        // Such a bridge returns no registers: the verdict is unknown, and no
        // drive passes on it, healthy or not.
        for (const char* extra : {"", "Fault1 = SmartThreshold\n"}) {
            auto device = BridgeSlot(extra);
            EXPECT_FALSE(device->CheckSmartStatus()) << extra;
            // Not F_x26, which says that the drive reported a bad state. This code stands for an
            // answer that could not be had.
            EXPECT_EQ(device->m_ErrorCode, "I_xxx") << extra;
        }
        return;
    }
    auto healthy = BridgeSlot();
    EXPECT_TRUE(healthy->CheckSmartStatus()) << healthy->m_ErrorMessage;
    auto device = BridgeSlot("Fault1 = SmartThreshold\n");
    EXPECT_FALSE(device->CheckSmartStatus());
    EXPECT_EQ(device->m_ErrorCode, "F_x26");
}

// The tester's answer is in its record: a record that could not be read
// passes no drive, whatever the registers held before.
TEST_F(HealthTest, SmartStatusWithoutTheTestersRecordIsNoPass) {
    // The first fault alone gives F_x26, as in SmartThresholdOnTheTester. With the record
    // unreadable as well, the step must report the missing answer instead of a verdict taken from
    // elsewhere.
    auto device = TesterSlot("Fault1 = SmartThreshold\nFault2 = GenFailure board=50/00\n");
    EXPECT_FALSE(device->CheckSmartStatus());
    EXPECT_EQ(device->m_ErrorCode, "I_xxx");
    EXPECT_EQ(device->m_ErrorMessage, "Issue SMART_Return_Status Command Failed");
}

// A SATA port: the presence probe fills no record, so the answer is the
// registers SMART RETURN STATUS itself returned, by either form of the block.
class SataPortHealthTest : public HealthTest, public ::testing::WithParamInterface<bool> {
protected:
    std::unique_ptr<CSsdDevice> SataSlot(const std::string& extra = "") {
        UseWorld("[Disk 2]\nKind = SataPort\nPort = ata2\nDrive = 1\n" + extra);
        UsbBridgeMode = 1;
        SataPortMode = 1;
        // Chooses between the two forms of the pass-through block for port 2; the suite runs once
        // with each.
        PortAtaPassThrough.Set(2, GetParam() ? 1 : 0);
        // The mapping counts from 0, so slot 2 has entry 1.
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[1];
        // Also supplies the terminating zero, because the copy below takes just the eight
        // characters of the path.
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, "/dev/sdc", 8);
        return StationDevice(2);
    }
    void TearDown() override {
        PortAtaPassThrough.Clear();
        // DeviceTest::TearDown does not reset this one, so it would stay set after the last test
        // of this fixture.
        SataPortMode = 0;
        HealthTest::TearDown();
    }
};

TEST_P(SataPortHealthTest, SmartThreshold) {
    auto healthy = SataSlot();
    EXPECT_TRUE(healthy->CheckSmartStatus()) << healthy->m_ErrorMessage;
    auto device = SataSlot("Fault1 = SmartThreshold\n");
    EXPECT_FALSE(device->CheckSmartStatus());
    EXPECT_EQ(device->m_ErrorCode, "F_x26");
}

INSTANTIATE_TEST_SUITE_P(Forms, SataPortHealthTest, ::testing::Bool());

// ---- DEVSLP

TEST_F(HealthTest, DevSlpOnTheTester) {
    auto device = TesterSlot("Version = 3.09\n");
    device->AddReportLine("START", 0);
    device->m_NewTester = 1;
    ASSERT_TRUE(device->CheckDEVSLP()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report();
    // The first attempt is not called a retry, so a drive that obeys at once leaves no such line.
    EXPECT_EQ(report.find("retry_"), std::string::npos);
    EXPECT_NE(report.find("[ Success ] Check DEVSLP Done. \r\n"), std::string::npos) << report;
    // The step has to switch the feature on to check it, and the drive must not be handed on in
    // that state.
    EXPECT_FALSE(world->Drive(3)->DevSlpEnabled()) << "left disabled";
}

TEST_F(HealthTest, DevSlpEnableRetried) {
    // Two commands without effect use up the first attempt and retry_1. The one sent as retry_2
    // works, so a retry_3 line would mean that the loop went on after success.
    auto device = TesterSlot("Version = 3.09\nFault1 = NoEffect cmd=06 times=2\n");
    device->AddReportLine("START", 0);
    device->m_NewTester = 1;
    ASSERT_TRUE(device->CheckDEVSLP()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_NE(report.find("        DEVSLP_SET_Feature enable, retry_1 \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("retry_2"), std::string::npos);
    EXPECT_EQ(report.find("retry_3"), std::string::npos);
}

TEST_F(HealthTest, DevSlpNeverEnabled) {
    // Without `times` the fault does not wear off, so the step must give up after its ten
    // attempts.
    auto device = TesterSlot("Version = 3.09\nFault1 = NoEffect cmd=06\n");
    device->m_NewTester = 1;
    EXPECT_FALSE(device->CheckDEVSLP());
    EXPECT_EQ(device->m_ErrorCode, "T_W10");
    EXPECT_EQ(device->m_ErrorMessage, "DEVSLP NOT enable after set feature 10 times !");
}

TEST_F(HealthTest, DevSlpNeedsANewTester) {
    auto device = TesterSlot();
    // The tester path depends on this flag; the bridge test below passes without setting it.
    device->m_NewTester = 0;
    EXPECT_FALSE(device->CheckDEVSLP());
    EXPECT_EQ(device->m_ErrorCode, "P_W19");
}

TEST_F(HealthTest, DevSlpOnTheBridgeReadsIdentify) {
    auto device = BridgeSlot();
    device->AddReportLine("START", 0);
    EXPECT_TRUE(device->CheckDEVSLP()) << device->m_ErrorMessage;
    auto unsupported = BridgeSlot("DevSlpSupported = 0\n");
    EXPECT_FALSE(unsupported->CheckDEVSLP());
    // The same code as for a feature that can't be enabled on the tester; the message tells the
    // two apart.
    EXPECT_EQ(unsupported->m_ErrorCode, "T_W10");
    EXPECT_EQ(unsupported->m_ErrorMessage, "Check DEVSLP Supported fail.");
}

// ---- security erase and SMART reset

// The end of an erase is read from the card state: a bridge that ignores
// CK_COND and lacks protocol 15 cannot return it, so the erase fails there
// rather than passing a drive whose erase nobody saw end.
void ExpectEraseEndUnseen(CSsdDevice& device) {
    EXPECT_FALSE(device.SecurityErase());
    EXPECT_EQ(device.m_ErrorCode, "T_U07");
    EXPECT_EQ(device.m_ErrorMessage, "Issue Card Detect command Fail");
}

TEST_F(HealthTest, FrozenDriveIsUnfrozenAndErased) {
    auto device = BridgeSlot("SecurityFrozen = 1\n");
    device->AddReportLine("START", 0);
    if (qtest::SparseBridgeProfile()) {
        ExpectEraseEndUnseen(*device);
        // The unfreeze comes before the erase, so its line must be in the report even when the end
        // of the erase can't be seen.
        EXPECT_NE(Report(1).find("     Disable Forzen ok."), std::string::npos);
        return;
    }
    ASSERT_TRUE(device->SecurityErase()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    const std::string report = Report(1);
    EXPECT_NE(report.find("     UnLock_Forzen done."), std::string::npos);
    EXPECT_NE(report.find("     Disable Forzen ok."), std::string::npos);
    EXPECT_NE(report.find("[ Success ] Do Security Erase OK- Total take"), std::string::npos);
}

TEST_F(HealthTest, FrozenAgainAfterTheUnfreeze) {
    // The unfreeze command has no effect here, so the second look at the drive still finds it
    // frozen. The step stops before the erase, which is why both kinds of bridge give the same
    // result.
    auto device = BridgeSlot("SecurityFrozen = 1\nFault1 = NoEffect cmd=31/05\n");
    EXPECT_FALSE(device->SecurityErase());
    EXPECT_EQ(device->m_ErrorCode, "P_U12");
    EXPECT_EQ(device->m_ErrorMessage, "Security Frozen again!!!");
}

TEST_F(HealthTest, EraseTimeLimitFromWord89) {
    // Word 89 counts in units of two minutes, with a lower limit of 300 seconds: 3 units give 3 *
    // 120 = 360, 1 unit gives 120 and is raised to 300, and 0, meaning no time stated, also gives
    // 300.
    for (const auto& [units, seconds] : {std::pair{0u, 300u}, std::pair{1u, 300u}, std::pair{3u, 360u}}) {
        auto device = BridgeSlot("SecurityEraseUnits = " + std::to_string(units) + "\n");
        if (qtest::SparseBridgeProfile())
            ExpectEraseEndUnseen(*device);
        else
            ASSERT_TRUE(device->SecurityErase()) << device->m_ErrorMessage;
        // Holds on either bridge, as the limit is set before the wait for the end of the erase.
        EXPECT_EQ(device->m_SecurityEraseLimitSeconds, seconds) << units;
    }
}

TEST_F(HealthTest, LockedAndExpiredDrives) {
    // Each of these states has its own code. Neither test branches on the kind of bridge, since
    // the step refuses before there is an erase to wait for.
    auto locked = BridgeSlot("SecurityLocked = 1\n");
    EXPECT_FALSE(locked->SecurityErase());
    EXPECT_EQ(locked->m_ErrorCode, "P_U13");
    auto expired = BridgeSlot("SecurityCountExpired = 1\n");
    EXPECT_FALSE(expired->SecurityErase());
    EXPECT_EQ(expired->m_ErrorCode, "P_U14");
}

TEST_F(HealthTest, ThePasswordIsNeverReported) {
    Set("Options", "SecurityErasePassword", "Hush1234");
    auto device = BridgeSlot();
    device->AddReportLine("START", 0);
    if (qtest::SparseBridgeProfile()) {
        ExpectEraseEndUnseen(*device);  // the failure's report keeps it out too
    } else {
        ASSERT_TRUE(device->SecurityErase()) << device->m_ErrorMessage;
        // Makes sure that a report was written; the search below would find nothing in an empty
        // one as well.
        EXPECT_NE(Report(1).find("Do Security Erase OK"), std::string::npos);
    }
    EXPECT_EQ(Report(1).find("Hush1234"), std::string::npos);
}

struct EndCase {
    const char* profile;
    const char* code;
    const char* message;
};
class EndStatusTest : public HealthTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndStatusTest, PollEndsWithTheState) {
    const auto& c = GetParam();
    auto device = TesterSlot(c.profile);
    // The expected code also selects the step: I_U76 runs the security erase, anything else the
    // SMART reset. A new case for the erase with another code would run the wrong step.
    const bool security = std::string(c.code) == "I_U76";
    EXPECT_FALSE(security ? device->SecurityErase() : device->ResetSmart());
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
}

// 51h is the normal 50h with the error bit set; 00h and FFh don't show a ready drive either. The
// texts are compared exactly, and the SMART reset says Failed for 51h but Fail for the other two.
INSTANTIATE_TEST_SUITE_P(
    States, EndStatusTest,
    ::testing::Values(EndCase{"SecurityEraseEndStatus = 0x51\n", "I_U76", "Security Erase Failed , Card State Is 0x51"},
                      EndCase{"SecurityEraseEndStatus = 0\n", "I_U76", "Security Erase Failed , Card State Is 0x00"},
                      EndCase{"SecurityEraseEndStatus = 0xFF\n", "I_U76", "Security Erase Failed , Card State Is 0xFF"},
                      EndCase{"ResetSmartEndStatus = 0x51\n", "I_U77", "Reset_Smart Failed , Card State Is 0x51"},
                      EndCase{"ResetSmartEndStatus = 0\n", "I_U77", "Reset_Smart Fail , Card State Is 0x00"},
                      EndCase{"ResetSmartEndStatus = 0xFF\n", "I_U77", "Reset_Smart Fail , Card State Is 0xFF"}));

TEST_F(HealthTest, ResetSmartPasses) {
    auto device = TesterSlot();
    EXPECT_TRUE(device->ResetSmart()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
}

// ---- DRAM

class DdrTest : public HealthTest {
protected:
    std::unique_ptr<CSsdDevice> BurnerDrive(const std::string& extra = "") {
        // The DRAM tests run with the drive in this code; `extra` adds the length or the fault.
        auto device = TesterSlot("RunningCode = Burner\n" + extra);
        device->AddReportLine("START", 0);
        return device;
    }
    // DMA commands to the DRAM: (write, first sector, sectors).
    std::vector<std::tuple<bool, uint32_t, uint32_t>> DdrCommands() const {
        std::vector<std::tuple<bool, uint32_t, uint32_t>> list;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            // Keeps the tester's blocks that carry WRITE DMA or READ DMA in byte 4, and skips
            // setup and status traffic.
            if (cdb[0] != 0x08 || cdb[1] != 0xF2 || (cdb[4] != 0xCA && cdb[4] != 0xC8)) continue;
            // The count has 8 bits, and 0 stands for 256 sectors.
            const uint32_t sectors = cdb[6] == 0 ? 256 : cdb[6];
            // Lowest byte first, with the top four bits in the device byte: sector 1920 = 780h
            // arrives as 80h in byte 7 and 07h in byte 8.
            const uint32_t lba = uint32_t(cdb[7]) | uint32_t(cdb[8]) << 8 | uint32_t(cdb[9]) << 16 |
                                 uint32_t(cdb[10] & 0x0F) << 24;
            list.emplace_back(cdb[4] == 0xCA, lba, sectors);
        }
        return list;
    }
};

TEST_F(DdrTest, WholeLengthWrittenAndReadBack) {
    auto device = BurnerDrive();
    int32_t position = 10;
    ASSERT_TRUE(device->TestDDR(position, 10)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // The start value 10 plus the full share of 10.
    EXPECT_EQ(position, 20);
    const auto commands = DdrCommands();
    ASSERT_EQ(commands.size(), 32u) << "2048 sectors in chunks of 128, written and read";
    // All 16 writes come before the 16 reads, so index 15 is the last write and 31 the last read.
    // Both start at 15 * 128 = 1920 and end exactly at 2048.
    EXPECT_EQ(commands[15], std::make_tuple(true, 1920u, 128u)) << "the last chunk reaches the drive";
    EXPECT_EQ(commands[31], std::make_tuple(false, 1920u, 128u));
    EXPECT_NE(Report().find("[ Success ] DMA Write_Read SDR test ok, Total take"), std::string::npos);
}

TEST_F(DdrTest, TailShorterThanAChunkIsTested) {
    auto device = BurnerDrive("DdrTestSectors = 300\n");
    int32_t position = 0;
    ASSERT_TRUE(device->TestDDR(position, 10)) << device->m_ErrorMessage;
    const auto commands = DdrCommands();
    // 300 sectors make 128 + 128 + 44, so three writes and three reads; index 2 is the short write
    // at 256.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[2], std::make_tuple(true, 256u, 44u)) << "never past the length";
}

TEST_F(DdrTest, FlippedByteNamesItsChunk) {
    auto device = BurnerDrive("DdrFlipSector = 700\n");
    int32_t position = 0;
    EXPECT_FALSE(device->TestDDR(position, 10));
    EXPECT_EQ(device->m_ErrorCode, "D_S02");
    // Sector 700 lies in the sixth chunk, which starts at 5 * 128 = 640 = 280h. The message names
    // that start, not the sector.
    EXPECT_EQ(device->m_ErrorMessage, "     Compare DDR on 0x280 Failed");
}

TEST_F(DdrTest, SettingsRefusedBeforeAnyTransfer) {
    Set("Options", "DDRSize", "64");
    auto device = BurnerDrive();
    int32_t position = 0;
    EXPECT_FALSE(device->TestDDR(position, 10));
    EXPECT_EQ(device->m_ErrorCode, "D_S01");
    EXPECT_EQ(device->m_ErrorMessage, "Wrong DDR Size.(Ini:64-Get:32)");
    // The size must be right again before SC is tried, or the step would stop at the size with the
    // same code D_S01.
    Set("Options", "DDRSize", "32");
    Set("Write_Read DDR", "SC", "4097");
    EXPECT_FALSE(device->TestDDR(position, 10));
    EXPECT_EQ(device->m_ErrorCode, "D_S01");
    EXPECT_NE(device->m_ErrorMessage.find("[Write_Read DDR] SC"), std::string::npos);
    EXPECT_NE(device->m_ErrorMessage.find("4096"), std::string::npos);
    // Covers both refusals, as the recorded calls were not cleared between them.
    EXPECT_TRUE(DdrCommands().empty());
    // 4096 is the largest value allowed and must pass on the same device, which also shows that a
    // refusal leaves it usable.
    Set("Write_Read DDR", "SC", "4096");
    EXPECT_TRUE(device->TestDDR(position, 10)) << device->m_ErrorMessage;
}

// ---- thermal sensor detection

TEST_F(HealthTest, DetectThermalSensor) {
    // The setting says whether a sensor is expected. The step passes if setting and drive agree,
    // and each kind of mismatch has its own message: expected but absent, and present but not
    // expected.
    Set("Options", "Put_Thermal_Sensor", "1");
    auto device = TesterSlot("ThermalSensorPosition = 1\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->DetectThermalSensor()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(device->m_ThermalSensorPosition, 1);
    EXPECT_NE(Report().find("Thermal Sensor Existing."), std::string::npos);
    auto none = TesterSlot();
    EXPECT_FALSE(none->DetectThermalSensor());
    EXPECT_EQ(none->m_ErrorMessage, "Don't detect Thermal Sensor but ini file have setting.");
    // Now no sensor is expected, so finding one at position 2 has to fail.
    Set("Options", "Put_Thermal_Sensor", "0");
    auto unexpected = TesterSlot("ThermalSensorPosition = 2\n");
    EXPECT_FALSE(unexpected->DetectThermalSensor());
    EXPECT_EQ(unexpected->m_ErrorMessage, "Detect Thermal Sensor but ini file don't have setting.");
}

}  // namespace
