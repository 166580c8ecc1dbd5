// Controller state the firmware and bad-block steps rely on: which running
// code takes which vendor operation, flash programming that commits only at
// the end of its busy time, the ATA security set and DOWNLOAD MICROCODE.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";
const std::vector<uint8_t> kJump = {0xA1, 0x0A, 0x06, 0x0F, 0x01, 0x00, 0x20, 0x00, 0xA0, 0x31};

class SimControllerState : public qtest::TempFolderTest {
protected:
    void SetUp() override {
        qtest::TempFolderTest::SetUp();
        qp::SetTimeScaleForTesting(0);
    }
    std::unique_ptr<Host> WorldOf(const std::string& text) {
        std::string error;
        auto world = LoadWorld(text, &error);
        EXPECT_TRUE(world) << error;
        return std::make_unique<Host>(world);
    }
    static std::string Name(Host& host) { return AtaText(host.Identify(kDisk), 46, 8); }
    static uint8_t Status(Host& host, const std::vector<uint8_t>& cdb, uint32_t length = 512) {
        Reply r = cdb[1] == 0x0A ? Write(host, kDisk, cdb, std::vector<uint8_t>(length)) : Read(host, kDisk, cdb, length);
        return r.Good() ? 0x50 : r.SenseAtaStatus();
    }
    static void WaitReady(Host& host) {
        for (int i = 0; i < 200 && host.CardState(kDisk)[13] == 0xD0; ++i) qp::SleepMs(100);
    }
};

struct CodeCase {
    const char* code;          // RunningCode of the profile
    std::vector<uint8_t> cdb;  // one vendor operation
    bool taken;
};

TEST_F(SimControllerState, EachRunningCodeTakesOnlyItsOperations) {
    const CodeCase cases[] = {
        {"Flash", VendorWrite(0x26, 1, 0, 0x20), false},    // erase all: the burner's
        {"Flash", VendorWrite(0x41, 1, 0, 0x20), false},    // program flash: the burner's
        {"Flash", VendorWrite(0x40, 1, 0, 1), false},       // PRAM load: the boot ROM's
        {"Flash", VendorWrite(0x02, 1, 0, 0x20), true},     // SMART reset: the firmware's
        {"Burner", VendorWrite(0x02, 1, 0, 0x20), false},
        {"Burner", VendorWrite(0x26, 1, 0, 0x20), true},
        {"Burner", VendorRead(0x7F, 1), true},              // bad-block table: read by the burner ...
        {"Flash", VendorRead(0x7F, 1), true},               // ... and the firmware,
        {"Flash", VendorWrite(0x81, 1), false},             // written by the burner only
        {"Boot", VendorRead(0x7F, 1), false},
        {"Boot", VendorWrite(0x82, 1, 0, 0, 0), false},     // firmware body: the burner's
        {"Boot", VendorWrite(0x80, 1), true},               // seed of the PRAM code
        {"Flash", VendorWrite(0x80, 1), true},              // ... and of the firmware in flash (its verify)
        {"Boot", VendorWrite(0x26, 1, 0, 0x20), false},
        {"BurnIn", VendorRead(0x50, 1), true},              // burn-in log
        {"Boot", VendorRead(0x50, 1), false},
        {"Boot", VendorRead(0x13, 1), true},                // system information: every code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.cdb[3]));
        auto host = WorldOf(std::string("[Profile Default]\nRunningCode = ") + c.code + "\n");
        host->Unlock(kDisk);
        EXPECT_EQ(Status(*host, c.cdb) == 0x50, c.taken);
    }
    // The profile switch relaxes the table.
    auto relaxed = WorldOf("[Profile Default]\nEnforceRunningCode = 0\n");
    relaxed->Unlock(kDisk);
    EXPECT_EQ(Status(*relaxed, VendorWrite(0x26, 1, 0, 0x20)), 0x50);
}

// Seed and one body piece, then IspProgramFlash, on a drive running the burner.
void StartProgramming(Host& host) {
    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x80, 32), std::vector<uint8_t>(16384)).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x82, 2, 0, 0, 1), std::vector<uint8_t>(1024, 0x11)).Good());
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x41, 1, 0, 0x20), std::vector<uint8_t>(512)).Good());
    ASSERT_EQ(host.CardState(kDisk)[13], 0xD0);
}

// The firmware in flash reads its own code back against a seed, as the
// burner does, and answers the header check; the body and the programming
// stay the burner's, and the boot ROM reads no flash code back.
TEST_F(SimControllerState, FlashFirmwareVerifiesItsCodeButProgramsNothing) {
    auto host = WorldOf("[Profile Default]\nRunningCode = Burner\nProgramFlashMs = 2000\n");
    StartProgramming(*host);
    WaitReady(*host);
    ASSERT_TRUE(Write(*host, kDisk, kJump, std::vector<uint8_t>(512)).Good());
    WaitReady(*host);
    host->Unlock(kDisk);
    ASSERT_EQ(host->World().Drive(1)->Code(), sim::RunningCode::Flash);

    auto headerCheck = [&](const std::vector<uint8_t>& head) {
        EXPECT_TRUE(Write(*host, kDisk, VendorWrite(0x80, 32), head).Good());
        EXPECT_TRUE(Read(*host, kDisk, VendorRead(0x31, 32), 16384).Good());
        return host->CardState(kDisk)[11];
    };
    std::vector<uint8_t> otherHead(16384);
    otherHead[100] = 1;
    EXPECT_EQ(headerCheck(otherHead), 0x00) << "another firmware's head";
    EXPECT_EQ(headerCheck(std::vector<uint8_t>(16384)), 0xBB) << "the head in flash";
    Reply piece = Read(*host, kDisk, VendorRead(0x31, 2, 0, 0, 1), 1024);
    ASSERT_TRUE(piece.Good());
    EXPECT_EQ(piece.data, std::vector<uint8_t>(1024, 0x11));

    // After the firmware's seed: no body piece, no programming; flash keeps its code.
    EXPECT_EQ(Status(*host, VendorWrite(0x82, 2, 0, 0, 1), 1024), 0x51);
    EXPECT_EQ(Status(*host, VendorWrite(0x41, 1, 0, 0x20)), 0x51);
    EXPECT_EQ(Read(*host, kDisk, VendorRead(0x31, 2, 0, 0, 1), 1024).data, std::vector<uint8_t>(1024, 0x11));
    host->World().SetDrivePresent(1, false);
    host->World().SetDrivePresent(1, true);
    WaitReady(*host);
    EXPECT_EQ(Name(*host), "SBF10100") << "the firmware still in flash after a power cycle";
    host->Unlock(kDisk);

    // Forced to the boot ROM, the same flash is not read back.
    std::vector<uint8_t> reg(512);
    reg[0] = 0x44; reg[3] = 0x04; reg[4] = 2;   // register 04000044h = 2
    ASSERT_TRUE(Write(*host, kDisk, VendorWrite(0x60, 1, 0, 4), reg).Good());
    ASSERT_TRUE(Write(*host, kDisk, kJump, std::vector<uint8_t>(512)).Good());
    WaitReady(*host);
    host->Unlock(kDisk);
    ASSERT_EQ(host->World().Drive(1)->Code(), sim::RunningCode::Boot);
    EXPECT_EQ(Status(*host, VendorRead(0x31, 2, 0, 0, 1), 1024), 0x51);
}

TEST_F(SimControllerState, PowerCutMidProgrammingLeavesBootRom) {
    auto cut = WorldOf("[Profile Default]\nRunningCode = Burner\nProgramFlashMs = 2000\n");
    StartProgramming(*cut);
    qp::SleepMs(1999);
    cut->World().SetDrivePresent(1, false);
    cut->World().SetDrivePresent(1, true);
    WaitReady(*cut);
    EXPECT_EQ(Name(*cut), "SBR10500");
    EXPECT_EQ(cut->World().Drive(1)->Code(), sim::RunningCode::Boot);

    // Left to finish, the same programming survives the power cycle.
    auto done = WorldOf("[Profile Default]\nRunningCode = Burner\nProgramFlashMs = 2000\n");
    StartProgramming(*done);
    qp::SleepMs(2000);
    EXPECT_EQ(done->CardState(kDisk)[13], 0x50);
    done->World().SetDrivePresent(1, false);
    done->World().SetDrivePresent(1, true);
    WaitReady(*done);
    EXPECT_EQ(Name(*done), "SBF10100");
}

const std::vector<uint8_t> kSetPassword = {0xA1, 0x0A, 0x06, 0x00, 0x01, 0, 0, 0, 0xA0, 0xF1};
const std::vector<uint8_t> kUnlock = {0xA1, 0x0A, 0x06, 0x00, 0x01, 0, 0, 0, 0xA0, 0xF2};
const std::vector<uint8_t> kErasePrepare = {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xF3};
const std::vector<uint8_t> kEraseUnit = {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x10, 0x00, 0xA0, 0xF4};
const std::vector<uint8_t> kFlush = {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xE7};

std::vector<uint8_t> Password(char c) {
    std::vector<uint8_t> block(512, 0);
    block[2] = uint8_t(c);
    return block;
}

uint32_t Words(Host& host, std::size_t word) { return Le16(host.Identify(kDisk), 2 * word); }

Reply SendTimed(Host& host, const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& data, uint32_t seconds) {
    uint32_t err = 0;
    auto drive = host.Backend().Open(kDisk, err);
    Reply reply;
    reply.data = data;
    ScsiRequest req;
    std::copy(cdb.begin(), cdb.end(), req.cdb);
    req.direction = data.empty() ? DataDirection::None : DataDirection::Out;
    req.buffer = data.empty() ? nullptr : reply.data.data();
    req.length = uint32_t(data.size());
    req.timeoutSeconds = seconds;
    reply.result = drive->Scsi(req);
    return reply;
}

TEST_F(SimControllerState, SecuritySetFollowsTheStandard) {
    auto host = WorldOf("[Profile Default]\nSecurityEraseMs = 60000\n");
    ASSERT_TRUE(Write(*host, kDisk, kSetPassword, Password('p')).Good());
    EXPECT_EQ(Words(*host, 85) & 0x0002, 0x0002u);
    EXPECT_EQ(Words(*host, 128) & 0x0006, 0x0002u);   // enabled, not locked yet
    // ERASE UNIT only right after ERASE PREPARE.
    ASSERT_TRUE(host->SendBlock(kDisk, kErasePrepare).Good());
    ASSERT_TRUE(host->SendBlock(kDisk, kFlush).Good());
    EXPECT_EQ(Write(*host, kDisk, kEraseUnit, Password('p')).SenseAtaStatus(), 0x51);

    // Power cycle: locked; data refused until SECURITY UNLOCK.
    host->World().SetDrivePresent(1, false);
    host->World().SetDrivePresent(1, true);
    EXPECT_EQ(Words(*host, 128) & 0x0004, 0x0004u);
    EXPECT_EQ(Read(*host, kDisk, {0xA1, 0x0C, 0x0E, 0, 1, 0, 0, 0, 0xE0, 0xC8}, 512).SenseAtaStatus(), 0x51);
    // Five wrong passwords exhaust the attempts until the next power cycle.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Write(*host, kDisk, kUnlock, Password('x')).SenseAtaStatus(), 0x51);
    EXPECT_EQ(Words(*host, 128) & 0x0010, 0x0010u);
    EXPECT_EQ(Write(*host, kDisk, kUnlock, Password('p')).SenseAtaStatus(), 0x51);
    host->World().SetDrivePresent(1, false);
    host->World().SetDrivePresent(1, true);
    EXPECT_EQ(Words(*host, 128) & 0x0014, 0x0004u);
    ASSERT_TRUE(Write(*host, kDisk, kUnlock, Password('p')).Good());
    EXPECT_EQ(Words(*host, 128) & 0x0004, 0u);

    // ERASE UNIT with a time-out shorter than its erase time: the host gives
    // up, the reset aborts the erase, and the drive is locked after the next
    // power cycle.
    ASSERT_TRUE(host->SendBlock(kDisk, kErasePrepare).Good());
    uint64_t started = qp::TickMs();
    EXPECT_EQ(SendTimed(*host, kEraseUnit, Password('p'), 30).result.osError, qp::kErrorSemTimeout);
    EXPECT_EQ(qp::TickMs() - started, 30000u);
    host->World().SetDrivePresent(1, false);
    host->World().SetDrivePresent(1, true);
    EXPECT_EQ(Words(*host, 128) & 0x0006, 0x0006u);

    // With time enough it completes: security off, data gone.
    ASSERT_TRUE(Write(*host, kDisk, kUnlock, Password('p')).Good());
    ASSERT_TRUE(host->SendBlock(kDisk, kErasePrepare).Good());
    started = qp::TickMs();
    EXPECT_TRUE(SendTimed(*host, kEraseUnit, Password('p'), 120).Good());
    EXPECT_EQ(qp::TickMs() - started, 60000u);
    EXPECT_EQ(Words(*host, 128) & 0x0006, 0u);
    EXPECT_EQ(Words(*host, 85) & 0x0002, 0u);
}

TEST_F(SimControllerState, MicrocodeSegmentsInOrderActivateOnTheLast) {
    Host host;
    auto id = host.Identify(kDisk);
    EXPECT_EQ(Le16(id, 2 * 83) & 0x0001, 1u);
    EXPECT_EQ(Le16(id, 2 * 119) & 0x0010, 0x0010u);
    EXPECT_EQ(Le16(id, 2 * 235), 128u);
    // An image of 512 + 1024 + 512 bytes (PRAM 1024, code 512): 4 sectors.
    std::vector<uint8_t> image(2048, 0x3C);
    image[510] = 0x55;
    image[511] = 0xAA;
    image[7] = 0; image[8] = 0; image[9] = 0x04; image[10] = 0x00;   // 1024, big-endian
    image[14] = 0; image[15] = 0; image[16] = 0x02; image[17] = 0x00;  // 512
    auto segment = [&](uint8_t offset, uint8_t sectors) {
        std::vector<uint8_t> piece(image.begin() + offset * 512, image.begin() + (offset + sectors) * 512);
        std::vector<uint8_t> cdb = {0xA1, 0x0A, 0x26, 0x03, sectors, 0x00, offset, 0x00, 0xA0, 0x92};
        return Write(host, kDisk, cdb, piece);
    };
    Reply first = segment(0, 2);
    ASSERT_EQ(first.result.senseLength, 22);
    EXPECT_EQ(first.result.sense[8 + 5], 1);   // count: more wanted
    EXPECT_EQ(segment(3, 1).SenseAtaStatus(), 0x51);   // a gap: refused, the download starts over
    EXPECT_EQ(segment(2, 2).SenseAtaStatus(), 0x51);   // no longer in order either
    ASSERT_EQ(segment(0, 2).result.sense[8 + 5], 1);
    Reply last = segment(2, 2);
    EXPECT_EQ(last.result.sense[8 + 5], 2);    // done: active
    EXPECT_EQ(host.World().Drive(1)->MicrocodeActivations(), 1u);
}

}  // namespace
}  // namespace simtest
