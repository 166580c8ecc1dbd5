// The jump without a ready wait, the card reset with one, and the DRAM test
// on boot code, against a simulated drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/PramSections.h"
#include "tests/firmware/BootCodeWorld.h"
#include "tests/support/SleepRecorder.h"

namespace {

// Each test builds a simulated drive through Slot, calls one device method, then reads back the
// commands that reached the drive, the recorded sleeps, the error code and text, or the report.
// Faults come as extra profile lines, so they must be passed when the slot is built. Slot also
// sets the mode that Drive() relies on. Where a test clears the backend after building the drive,
// its counts cover just the call under test.
class BootCodeTest : public fwtest::BootCodeWorldTest {};

// ---- JumpToBootNoWait and ResetCardAndWait

TEST_F(BootCodeTest, JumpNoWaitRetriesTheUnlockTwiceThenJumpsWithoutReadyWait) {
    // Each refused unlock call is three refused tries, 300 ms apart.
    auto device = Slot(true, "Fault1 = AtaStatus51 cmd=E0 times=6\n");
    qtest::SleepRecorder sleeps;
    ASSERT_TRUE(device->JumpToBootNoWait()) << device->m_ErrorMessage;
    // Six refusals use up two unlock calls: 3 x 300 and a pause of 500, twice. The third call is
    // accepted at once and adds no 300, which leaves the single 1000.
    const std::vector<uint32_t> expected = {300, 300, 300, 500, 300, 300, 300, 500, 1000};
    EXPECT_EQ(sleeps.Sleeps(), expected);
    EXPECT_EQ(Count(0x31, 0x0F), 1);
    // The loop also passes when there are no such blocks at all.
    for (const auto& block : Blocks(0x50)) EXPECT_NE(block[3], 0x00) << "no card-state poll: no ready wait";
}

// Without a times key the refusal does not run out. Three calls of three tries give 9 x 300 + 2 x
// 500 = 3700 ms: the 500 falls between calls, not after the last one.
TEST_F(BootCodeTest, JumpNoWaitGivesUpAfterThreeUnlockCalls) {
    auto device = Slot(true, "Fault1 = AtaStatus51 cmd=E0\n");
    qtest::SleepRecorder sleeps;
    EXPECT_FALSE(device->JumpToBootNoWait());
    EXPECT_EQ(device->m_ErrorCode, "I_x01");
    EXPECT_EQ(Count(0x31, 0x0F), 0);
    EXPECT_EQ(sleeps.TotalMs(), 9u * 300 + 2u * 500);
}

TEST_F(BootCodeTest, JumpNoWaitRefusedOnce) {
    auto device = Slot(true, "Fault1 = AtaStatus51 cmd=31/0F\n");
    EXPECT_FALSE(device->JumpToBootNoWait());
    EXPECT_EQ(device->m_ErrorCode, "I_x05");
    EXPECT_EQ(device->m_ErrorMessage, "Failed! Jump to Boot Fail !!");
    // A refused command is still recorded, so a count of 1 proves that the jump was not retried.
    EXPECT_EQ(Count(0x31, 0x0F), 1);
}

TEST_F(BootCodeTest, ResetCardAndWaitIsReadyAgain) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = Slot(tester, "");
        backend->Clear();
        qtest::SleepRecorder sleeps;
        ASSERT_TRUE(device->ResetCardAndWait()) << device->m_ErrorMessage;
        EXPECT_EQ(Count(0x31, 0x01), 1);
        ASSERT_FALSE(sleeps.Sleeps().empty());
        // Just the first sleep is pinned, because the ready polling that follows may add its own.
        EXPECT_EQ(sleeps.Sleeps()[0], 2000u);
    }
}

TEST_F(BootCodeTest, ResetCardAndWaitNeverReadyHasItsOwnTimeOutText) {
    auto device = Slot(true, "Fault1 = StuckBusy\n");
    EXPECT_FALSE(device->ResetCardAndWait());
    EXPECT_EQ(device->m_ErrorCode, "I_x87");
    EXPECT_EQ(device->m_ErrorMessage, "After ISP Jump, polling Device status(d0) TimeOut(20sec) !!");
}

// A refused reset has its own code, distinct from the I_x87 of a drive that takes the reset but
// never gets ready.
TEST_F(BootCodeTest, ResetCardRefused) {
    auto device = Slot(true, "Fault1 = AtaStatus51 cmd=31/01\n");
    EXPECT_FALSE(device->ResetCardAndWait());
    EXPECT_EQ(device->m_ErrorCode, "I_x04");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Reset Card Command Failed");
}

// ---- the DRAM test

class MemoryTest : public fwtest::BootCodeWorldTest {
protected:
    // ddrSize is a whole INI line with its CR LF, while fault is a drive profile line ending in a
    // plain newline. The fixed seed lets a test rebuild the expected pattern.
    std::unique_ptr<CSsdDevice> BootDrive(bool tester, const std::string& ddrSize, const std::string& fault = "") {
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Options]\r\n" + ddrSize);
        auto device = Slot(tester, "RunningCode = Boot\n" + fault);
        device->m_SdramPatternSeed = 42;
        device->AddReportLine("START", 0);
        return device;
    }
};

TEST_F(MemoryTest, SizeZeroSendsNothing) {
    auto device = BootDrive(true, "DDRSize=0\r\n");
    backend->Clear();
    int32_t position = 10;
    EXPECT_TRUE(device->TestSdramOnBootCode(position, 4));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(position, 10);
    EXPECT_NE(Report(3).find("        Get SDR size=0 on INI file."), std::string::npos);
    EXPECT_EQ(device->m_DDRSize, 0u);
}

TEST_F(MemoryTest, OneMegabyteWritesAndComparesSixteenPieces) {
    for (bool tester : {true, false}) {
        SCOPED_TRACE(fwtest::ModeName(tester));
        auto device = BootDrive(tester, "DDRSize=1\r\n");
        backend->Clear();
        int32_t position = 10;
        ASSERT_TRUE(device->TestSdramOnBootCode(position, 4)) << device->m_ErrorMessage;
        EXPECT_EQ(device->m_DDRSize, 1u);
        EXPECT_EQ(Count(0x31, 0x40), 16);
        EXPECT_EQ(Count(0x21, 0x12), 16);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        // 1 MB is 16 pieces of 64 KB, the last at 0x600F0000. The ranges repeat as a whole because
        // all writes come before the first read; interleaved writes and reads would fail this
        // ordered comparison.
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t k = 0; k < 16; ++k) expected.emplace_back(0x60000000 + k * 0x10000, 0x10000);
        EXPECT_EQ(Announced(), expected);
        // One pattern for every piece, from the injected seed.
        std::vector<uint8_t> pattern(0x10000);
        FillSdramPattern(pattern.data(), pattern.size(), 42);
        for (const auto& c : Commands())
            if (c.Is(0x31, 0x40)) {
                EXPECT_TRUE(c.dataOut == pattern);
            }
        // Span 4: the step of 2 moves the bar after the write phase only.
        EXPECT_EQ(position, 12);
        const std::string report = Report(tester ? 3 : 1);
        EXPECT_NE(report.find("     Write SDR done, on Boot Code."), std::string::npos);
        EXPECT_NE(report.find("     Read/Compare SDR done, on Boot Code."), std::string::npos);
        EXPECT_NE(report.find("[ Success ] Write-Read SDR on Boot Code Done- Total take "), std::string::npos);
    }
}

// Together with the step of 2 for a span of 4, this fits half the span rounded down: 1 / 2 gives
// 0.
TEST_F(MemoryTest, SpanOfOneLeavesTheBar) {
    auto device = BootDrive(true, "DDRSize=1\r\n");
    int32_t position = 7;
    ASSERT_TRUE(device->TestSdramOnBootCode(position, 1)) << device->m_ErrorMessage;
    EXPECT_EQ(position, 7);
}

// Pieces count from 0, so piece 2 is the third. The compare stops there after 3 reads, although
// all 16 writes had gone out.
TEST_F(MemoryTest, WrongByteInThirdPieceFailsAfterEveryPieceWasWritten) {
    auto device = BootDrive(true, "DDRSize=1\r\n", "Fault1 = DramWrong piece=2\n");
    int32_t position = 0;
    EXPECT_FALSE(device->TestSdramOnBootCode(position, 4));
    EXPECT_EQ(device->m_ErrorCode, "I_C13");
    EXPECT_EQ(device->m_ErrorMessage, "Compare SDR Data Failed_loop=2");
    EXPECT_EQ(Count(0x31, 0x40), 16);
    EXPECT_EQ(Count(0x21, 0x12), 3);
    EXPECT_NE(Report(3).find("Compare SDR Data Failed_loop=2"), std::string::npos);
}

// Three writes pass as loops 0 to 2, so the refused fourth one is reported as loop 3.
TEST_F(MemoryTest, RefusedWriteNamesItsPiece) {
    auto device = BootDrive(true, "DDRSize=1\r\n", "Fault1 = AtaStatus51 cmd=31/40 after=3\n");
    int32_t position = 0;
    EXPECT_FALSE(device->TestSdramOnBootCode(position, 4));
    EXPECT_EQ(device->m_ErrorCode, "I_C13");
    EXPECT_EQ(device->m_ErrorMessage, "ISPProgramPRAM_DDR Write_loop:3 failed !!");
}

TEST_F(MemoryTest, RefusedUnlockGetsTheStepLetter) {
    auto device = BootDrive(true, "DDRSize=1\r\n", "Fault1 = AtaStatus51 cmd=E0\n");
    int32_t position = 0;
    EXPECT_FALSE(device->TestSdramOnBootCode(position, 4));
    // The unlock's own code ("I_x01" or, from a tester, "I_x02") with the step's letter.
    EXPECT_EQ(device->m_ErrorCode.substr(0, 4), "I_C0");
    // A leftover x would mean that the unlock's code was handed on without the step's letter.
    EXPECT_EQ(device->m_ErrorCode.find('x'), std::string::npos);
}

}  // namespace
