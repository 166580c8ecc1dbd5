// The tester's test knobs: card-state overrides, detect polling, a short seen
// once, board-block faults, the cost of a card-detect reply, and the Identify
// security bits of a profile.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

// Loads a one-tester world from a few ini keys and checks what each key changes in the board's
// replies. Use builds the world and its host, and Record and ApKey then send fixed command blocks
// through that host, so Use has to come first in a test. Many knobs count readings, so the number
// and order of Record calls is part of what is tested.
const std::string kTester = "\\\\.\\PhysicalDrive3";

class SimTesterKnobs : public qtest::TempFolderTest {
protected:
    void SetUp() override { qp::SetTimeScaleForTesting(0); }
    void Use(const std::string& keys) {
        std::string error;
        auto world = LoadWorld("[Disk 3]\nKind=Tester\n" + keys, &error);
        ASSERT_TRUE(world) << error;
        // A second Use in one test replaces the host and its world, so counts used up earlier
        // start afresh.
        host = std::make_unique<Host>(world);
    }
    std::vector<uint8_t> Record() {
        Reply r = host->Send(kTester, {0x08, 0xF2, 0x50, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
        EXPECT_TRUE(r.Good());
        return r.data;
    }
    Reply ApKey() {
        return host->Send(kTester, {0x08, 0xF2, 0x71, 0x00, 0xE0, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0x00});
    }
    std::unique_ptr<Host> host;
};

TEST_F(SimTesterKnobs, CardStatusStepsInOrder) {
    // Steps are used up by card-detect reads: 51 twice, then D0 once with AB and CD in bytes 12
    // and 13. The 00 step has no count and holds until an ApKey command goes through.
    Use("CardStatus = 51*2, D0:ABCD 00*ApKey\n");
    EXPECT_EQ(Record()[15], 0x51);
    EXPECT_EQ(Record()[15], 0x51);
    auto busy = Record();
    EXPECT_EQ(busy[15], 0xD0);
    EXPECT_EQ(busy[12], 0xAB);
    EXPECT_EQ(busy[13], 0xCD);
    EXPECT_EQ(Record()[15], 0x00);
    EXPECT_EQ(Record()[15], 0x00);
    ASSERT_TRUE(ApKey().Good());
    EXPECT_EQ(Record()[15], 0x50) << "then the drive's own status";
}

TEST_F(SimTesterKnobs, CardStatusWaitsForAPoweredReadyDrive) {
    Use("CardStatus = 51*1\n");
    ASSERT_TRUE(host->Send(kTester, {0x08, 0xF2, 0x84, 0x00, 0x00, 0, 0, 0, 0x01}).Good());
    // This read must not use up the single 51 step, which is still expected after power-on.
    EXPECT_EQ(Record()[15], 0x00) << "no override while the card is off";
    ASSERT_TRUE(host->Send(kTester, {0x08, 0xF2, 0x84, 0x01, 0x00, 0, 0, 0, 0x01}).Good());
    qp::SleepMs(1000);
    EXPECT_EQ(Record()[15], 0x51);
    EXPECT_EQ(Record()[15], 0x50);
}

TEST_F(SimTesterKnobs, DetectPollingAndTimedOut) {
    Use("DetectPollingReads = 2\n");
    EXPECT_NE(Record()[7], 0);
    EXPECT_NE(Record()[7], 0);
    auto settled = Record();
    EXPECT_EQ(settled[7], 0);
    EXPECT_EQ(settled[5], 1);
    Use("DetectTimedOut = 1\n");
    auto gaveUp = Record();
    EXPECT_EQ(gaveUp[5], 5);
    EXPECT_NE(gaveUp[7], 0);
}

TEST_F(SimTesterKnobs, GroundShortOnTheFirstReadingOnly) {
    Use("GroundShort3V3 = 1\nGroundShortReadings = 1\n");
    auto shortTest = [&] {
        return host->Send(kTester, {0x08, 0xF2, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16).data;
    };
    EXPECT_EQ(shortTest()[8], 1);
    EXPECT_EQ(shortTest()[8], 0);
}

TEST_F(SimTesterKnobs, BoardBlockFaultHitsOnlyItsBlock) {
    // board=50/30 is matched against bytes 2 and 3 of the command. Record sends 50/00, so it
    // passes without spending the one allowed hit.
    Use("Fault1 = Timeout board=50/30 times=1\n");
    Reply version = host->Send(kTester, {0x08, 0xF2, 0x50, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16);
    EXPECT_NE(version.result.osError, 0u);
    EXPECT_TRUE(Record().size() == 16);
    EXPECT_TRUE(host->Send(kTester, {0x08, 0xF2, 0x50, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 0x01}, DataDirection::In, 16).Good());
}

TEST_F(SimTesterKnobs, MalformedKnobsAreRefused) {
    std::string error;
    EXPECT_FALSE(LoadWorld("[Disk 3]\nKind=Tester\nCardStatus = 5*2\n", &error));
    EXPECT_NE(error.find("CardStatus"), std::string::npos);
    EXPECT_FALSE(LoadWorld("[Disk 3]\nKind=Tester\nCardStatus = 50*0\n", &error));
    // The extra bytes after the colon must be two, as in D0:ABCD; one is refused.
    EXPECT_FALSE(LoadWorld("[Disk 3]\nKind=Tester\nCardStatus = D0:AB*1\n", &error));
    EXPECT_FALSE(LoadWorld("[Disk 3]\nKind=Tester\nFault1 = Timeout board=zz\n", &error));
    EXPECT_FALSE(LoadWorld("[Disk 3]\nKind=Tester\nDetectTimedOut = 2\n", &error));
}

TEST_F(SimTesterKnobs, EachCardDetectCostsAMillisecond) {
    Use("");
    // With the time scale at 0 the clock moves only by simulated costs, so 50 reads give exactly
    // 50 ms.
    const uint64_t before = qp::TickMs();
    for (int i = 0; i < 50; ++i) Record();
    EXPECT_EQ(qp::TickMs() - before, 50u);
}

TEST_F(SimTesterKnobs, IdentifySecurityBitsOfTheProfile) {
    Use("SecurityLocked = 1\nSecurityCountExpired = 1\n");
    Reply id = host->Send(kTester, {0x08, 0xF2, 0x71, 0x01, 0xEC, 0x00, 0x01, 0, 0, 0, 0x00, 0x01}, DataDirection::In, 512);
    ASSERT_TRUE(id.Good());
    // Identify word 128 starts at byte 256. 0x0016 is 0x02 + 0x04 + 0x10; the mask ignores other
    // bits.
    EXPECT_EQ(Le16(id.data, 256) & 0x0016, 0x0016u);  // enabled, locked, count expired
}

}  // namespace
}  // namespace simtest
