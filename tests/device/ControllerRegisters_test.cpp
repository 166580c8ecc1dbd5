// Controller registers and the jump to boot code against a simulated tester
// slot: the blocks as they reach the drive, the jump's retry pauses and the
// forced-boot register around the jump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimDrive.h"
#include "tests/device/FixtureWorld.h"
#include "tests/support/SleepRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the register reads and writes, the jump to boot code and the forced boot on a simulated
// tester slot, and checks the exact command blocks, their data and the pauses in between. The
// helpers filter the backend's log by command and operation, so a test can count tries, compare
// payload bytes and prove the order of writes. Failures are injected through a fault key in the
// world text, which refuses or times out a chosen command. The low-level calls only leave a code
// and message, while the forced boot also writes the report.
class ControllerRegistersTest : public devtest::FixtureWorldTest {
protected:
    // The vendor commands of one operation (31h/21h and the operation) with
    // the data they carried, in order: vendor blocks (08 F2 71) as built and
    // the SAT form (A1h) of the drive-and-tester commands.
    struct VendorCall {
        // Both members are copies, so a result stays valid when the backend log grows or is
        // cleared.
        Bytes cdb;
        Bytes data;
    };
    // The two forms keep the same values in different places: the vendor block has the command in
    // byte 4 and the operation in byte 5, the SAT form has them in bytes 9 and 3. Both must be
    // matched, or commands sent in the other form would be missed.
    std::vector<VendorCall> Vendor(uint8_t command, uint8_t op) const {
        std::vector<VendorCall> calls;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            const bool built = cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == command && cdb[5] == op;
            const bool sat = cdb[0] == 0xA1 && cdb[9] == command && cdb[3] == op;
            if (built || sat) calls.push_back({Bytes(cdb, cdb + 16), call.dataOut});
        }
        return calls;
    }
    // The operations of the vendor writes in order, either form.
    std::vector<uint8_t> WriteOps() const {
        // Unlike Vendor, this keeps different operations in one list, which is what shows the
        // order between a register write and a jump. The first bytes differ, so a call is never
        // added twice.
        std::vector<uint8_t> ops;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            if (cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == 0x31) ops.push_back(cdb[5]);
            if (cdb[0] == 0xA1 && cdb[9] == 0x31) ops.push_back(cdb[3]);
        }
        return ops;
    }
    // Clamped to the data's length, so a short payload gives a shorter vector and a failed
    // comparison instead of a read past the end.
    static Bytes Head(const Bytes& data, std::size_t n) {
        return Bytes(data.begin(), data.begin() + std::min(n, data.size()));
    }
};

// A read takes two vendor commands: 31h/24h carries the address, then 21h/61h fetches the value.
// The address travels low byte first, so 0x040024BC becomes BC 24 00 04.
TEST_F(ControllerRegistersTest, ReadNamesTheRegisterThenReadsItsValue) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->Read4ByteReg(0x040024BC, 4)) << device->m_ErrorMessage;
    const auto names = Vendor(0x31, 0x24);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Head(names[0].data, 4), (Bytes{0xBC, 0x24, 0x00, 0x04}));
    EXPECT_EQ(names[0].cdb[8], 0x00);
    EXPECT_EQ(names[0].cdb[9], 0x33);
    EXPECT_EQ(names[0].cdb[6], 1);
    const auto reads = Vendor(0x21, 0x61);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb[8], 4) << "the size byte";
    EXPECT_EQ(CountSent("ATA/E0"), 2) << "one AP key before each vendor command";
}

// Address and value share one payload, both low byte first: 0x04002180 gives 80 21 00 04 and
// 0x12345678 gives 78 56 34 12. Reading the register back proves that the drive stored the value.
TEST_F(ControllerRegistersTest, WriteThenReadBackAByteRegister) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->Write4ByteReg(0x04002180, 0x12345678, 4));
    const auto writes = Vendor(0x31, 0x60);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Head(writes[0].data, 8), (Bytes{0x80, 0x21, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(writes[0].cdb[8], 4);
    ASSERT_TRUE(device->Read4ByteReg(0x04002180, 4));
    EXPECT_EQ(device->RegisterValue(), 0x12345678u);
    ASSERT_TRUE(device->Read4ByteReg(0x0400303E, 1));
    EXPECT_EQ(device->RegisterValue(), 1u) << "the CTL version of the default drive";
}

struct RegisterFailure {
    const char* fault;
    // Selects the call under test: Read4ByteReg when true, Write4ByteReg when false.
    bool read;
    const char* code;
    const char* message;
};

class RegisterFailureTest : public ControllerRegistersTest,
                            public ::testing::WithParamInterface<RegisterFailure> {};

// The calls set the code and message but write no failure block, which leaves the reporting to
// their caller, as ForceToBootCode does.
TEST_P(RegisterFailureTest, LeavesItsCodeWithoutAReport) {
    const auto& c = GetParam();
    auto device = TesterSlot(std::string("Fault1 = ") + c.fault + "\n");
    device->AddReportLine("START", 0);
    const bool ok = c.read ? device->Read4ByteReg(0x04002440, 4) : device->Write4ByteReg(0x04002400, 3, 4);
    EXPECT_FALSE(ok);
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_EQ(Report().find("[ Fail ]"), std::string::npos);
}

// The read has three cases because it can fail at the AP key, at naming the register or at
// fetching the value, and each point has its own code.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterFailureTest,
    ::testing::Values(RegisterFailure{"AtaStatus51 cmd=31/60", false, "I_x33", "Issue Write4ByteReg command Failed !!"},
                      RegisterFailure{"AtaStatus51 cmd=31/24", true, "I_x20", "Issue DirectWriteSRAM command Failed !!"},
                      RegisterFailure{"AtaStatus51 cmd=21/61", true, "I_x34", "Read4ByteReg command Failed !!"},
                      RegisterFailure{"Timeout cmd=E0", true, "I_x01", "Issue Set AP key command Fail."}));

// Two refusals mean three tries. The pause is 5000 ms after the first refusal and 1000 ms after
// the second; the caller's 1234 ms comes only after the accepted jump.
TEST_F(ControllerRegistersTest, JumpRefusedTwicePausesFiveThenOneSecondThenTheCallersPause) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/0F times=2\n");
    // Created after the slot, so that pauses made while building it are not recorded.
    qtest::SleepRecorder sleeps;
    ASSERT_TRUE(device->JumpToBoot(1234)) << device->m_ErrorMessage;
    EXPECT_EQ(Vendor(0x31, 0x0F).size(), 3u);
    const auto s = sleeps.Sleeps();
    ASSERT_GE(s.size(), 3u);
    // Only the first three pauses are compared, because the wait for the drive after the jump may
    // add more.
    EXPECT_EQ((std::vector<uint32_t>(s.begin(), s.begin() + 3)), (std::vector<uint32_t>{5000, 1000, 1234}));
    const auto keys = Blocks(0x71);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0][4], 0xE0);
    EXPECT_EQ(keys[0][11], 0) << "the jump's AP key is sent without the check";
}

// Without a times value the fault hits every try. Each of the ten refusals is followed by a pause,
// the last one too: 5000 + 9 * 1000 = 14000 ms before the call gives up.
TEST_F(ControllerRegistersTest, JumpRefusedAlwaysFailsAfterTenTries) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/0F\n");
    qtest::SleepRecorder sleeps;
    EXPECT_FALSE(device->JumpToBoot(1500));
    EXPECT_EQ(device->m_ErrorCode, "I_x05");
    EXPECT_EQ(device->m_ErrorMessage, "Failed! Jump to Boot Fail !!");
    EXPECT_EQ(Vendor(0x31, 0x0F).size(), 10u);
    std::vector<uint32_t> expected(10, 1000);
    expected[0] = 5000;
    EXPECT_EQ(sleeps.Sleeps(), expected) << "no pause of the caller, no ready wait";
}

// The jump itself is accepted here; it is the wait for the drive afterwards that fails, with a
// code different from that of a refused jump.
TEST_F(ControllerRegistersTest, JumpWhoseDriveStaysBusyTimesOut) {
    auto device = TesterSlot("Fault1 = StuckBusy\n");
    EXPECT_FALSE(device->JumpToBoot(0));
    EXPECT_EQ(device->m_ErrorCode, "I_x87");
    EXPECT_EQ(device->m_ErrorMessage, "After ISP Jump, polling Device status(d0) TimeOut(20 sec) !!");
}

// Both writes go to address 0x04000044, first with value 2 and then with 0. The size byte is 1
// although the payload still carries four value bytes.
TEST_F(ControllerRegistersTest, ForceToBootCodeSetsTheRegisterAroundTheJump) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    ASSERT_EQ(world->Drive(3)->Code(), sim::RunningCode::Flash);
    ASSERT_TRUE(device->ForceToBootCode()) << device->m_ErrorMessage;
    EXPECT_EQ(world->Drive(3)->Code(), sim::RunningCode::Boot);
    const auto writes = Vendor(0x31, 0x60);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Head(writes[0].data, 8), (Bytes{0x44, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Head(writes[1].data, 8), (Bytes{0x44, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(writes[0].cdb[8], 1);
    EXPECT_EQ(writes[1].cdb[8], 1);
    // Order: set, jump, clear.
    EXPECT_EQ(WriteOps(), (std::vector<uint8_t>{0x60, 0x0F, 0x60}));
    EXPECT_NE(Report().find("[ Success ] Force To Boot Code OK.- Total take "), std::string::npos);
}

// The 700 from the file must appear among the recorded pauses; its position is left open because
// the jump and the waits may pause as well.
TEST_F(ControllerRegistersTest, ForceToBootCodeReadsItsPauseFromTheParameterFile) {
    WriteFile("param.ini", "[Options]\r\nLoadBootCodeDelayTime=700\r\n");
    auto device = TesterSlot();
    qtest::SleepRecorder sleeps;
    ASSERT_TRUE(device->ForceToBootCode());
    const auto s = sleeps.Sleeps();
    EXPECT_NE(std::find(s.begin(), s.end(), 700u), s.end());
}

// The code set by JumpToBoot is passed on unchanged. A single 31h/60h write means that the
// clearing write is sent only after a successful jump.
TEST_F(ControllerRegistersTest, ForceToBootCodeWithAFailedJumpLeavesTheRequestAndReports) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/0F\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->ForceToBootCode());
    EXPECT_EQ(device->m_ErrorCode, "I_x05");
    EXPECT_EQ(Vendor(0x31, 0x60).size(), 1u) << "the register stays set when the jump failed";
    EXPECT_NE(Report().find("Failed! Jump to Boot Fail !!"), std::string::npos);
}

// The code comes from Write4ByteReg, but the message is replaced by one that marks the first of
// the two writes. No jump may follow, since the register was not set.
TEST_F(ControllerRegistersTest, ForceToBootCodeRegisterWriteRefused) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/60\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->ForceToBootCode());
    EXPECT_EQ(device->m_ErrorCode, "I_x33");
    EXPECT_EQ(device->m_ErrorMessage, "Failed! Write4ByteReg command Failed-1 !!");
    EXPECT_TRUE(Vendor(0x31, 0x0F).empty());
    EXPECT_NE(Report().find("Failed! Write4ByteReg command Failed-1 !!"), std::string::npos);
}

}  // namespace
