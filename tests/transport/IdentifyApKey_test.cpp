// The builders with rules of their own: IDENTIFY DEVICE choosing the path of
// a SATA-port drive, the AP key in its three forms and its signature setting,
// and card detection.
#include "foundation/Globals.h"
#include "tests/support/DebugCapture.h"
#include "tests/transport/CommandFixture.h"

namespace cmdtest {
namespace {

// The register order is that of the command table: built bytes 5 to 10 reappear as SAT bytes 3 to
// 8 and ECh moves to the end. The device register is 00h in both forms.
const Block kIdentifyBuilt = Hex("08 F2 71 01 EC 00 01 00 00 00 00 01");
const Block kIdentifySat = Hex("A1 08 0E 00 01 00 00 00 00 EC");
// The five signature bytes 4D 56 51 80 A0 fill count, LBA low, mid, high and device, so the device
// register is part of the key. E0h is the command.
const Block kApKeySat = Hex("A1 06 00 00 4D 56 51 80 A0 E0");

using qp::storage::DataDirection;

class IdentifyTest : public CommandTest {
protected:
    // Filled with a value that differs from the zeroed buffer below, so equality afterwards proves
    // that the reply was copied.
    std::vector<uint8_t> identify = std::vector<uint8_t>(512, 0x5A);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(512, 0);
    qtest::DebugCapture debug;
};

// A bridge goes straight to SCSI. The debug line ends in 0 here and in 1 for a SATA port that
// accepted ATA pass-through.
TEST_F(IdentifyTest, BridgeReadsTheSatBlockIntoTheBuffer) {
    backend->QueueScsi(qtest::ScsiReply::Data(identify));
    ASSERT_TRUE(command.IdentifyDevice(buffer.data()));
    const auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ToBlock(calls[0].request.cdb), kIdentifySat);
    EXPECT_EQ(calls[0].request.direction, DataDirection::In);
    EXPECT_EQ(calls[0].request.length, 512u);
    EXPECT_EQ(buffer, identify);
    EXPECT_TRUE(debug.Contains("port-3 - 0"));

    // The buffer still holds the first reply at this point, so the return value is what tells the
    // caller that this read failed.
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.IdentifyDevice(buffer.data()));
}

// Starts in the mode without ATA pass-through, so the test shows that IdentifyDevice tries ATA
// first whatever is recorded, and that success changes the entry to 1.
TEST_F(IdentifyTest, SataPortThatTakesAtaPassThroughIsRecorded) {
    SetMode(Mode::SataSat);
    ASSERT_TRUE(command.IdentifyDevice(buffer.data()));
    ASSERT_EQ(backend->AtaCalls().size(), 1u);
    EXPECT_TRUE(backend->ScsiCalls().empty());
    const auto request = backend->AtaCalls()[0].request;
    EXPECT_EQ(request.current.command, 0xEC);
    EXPECT_EQ(request.current.count, 1);
    // Data in without the DMA flag: IDENTIFY DEVICE is a PIO command.
    EXPECT_EQ(request.flags, qp::storage::kAtaFlagsDrdyRequired | qp::storage::kAtaFlagsDataIn);
    EXPECT_EQ(request.length, 512u);
    EXPECT_EQ(PortAtaPassThrough.Get(kDrive), 1);
    EXPECT_TRUE(debug.Contains("port-3 - 1"));
}

// Starts with the entry at 1, so the change to 0 is visible. The entry is what sends the later
// GetSystemInfo by SCSI.
TEST_F(IdentifyTest, SataPortThatRefusesAtaPassThroughFallsBackToSatForGood) {
    SetMode(Mode::SataAta);
    // The request itself is refused with a system error here; in the next test the drive answers
    // with an error status instead.
    backend->QueueAta(qtest::AtaReply::Error(qp::kErrorNotSupported));
    ASSERT_TRUE(command.IdentifyDevice(buffer.data()));
    EXPECT_EQ(PortAtaPassThrough.Get(kDrive), 0);
    ASSERT_EQ(backend->ScsiCalls().size(), 1u);
    EXPECT_EQ(ToBlock(backend->ScsiCalls()[0].request.cdb), kIdentifySat);

    // Later drive commands of that drive go by SCSI pass-through.
    backend->Clear();
    uint8_t info[512];
    ASSERT_TRUE(command.GetSystemInfo(info, 1));
    EXPECT_EQ(backend->ScsiCalls().size(), 1u);
    EXPECT_TRUE(backend->AtaCalls().empty());
}

// Neither way worked, which says nothing about what the port supports, so the entry keeps its 1
// instead of dropping to 0 as after a successful fallback.
TEST_F(IdentifyTest, SataPortFailingBothWaysKeepsTheEntry) {
    SetMode(Mode::SataAta);
    backend->QueueAta(qtest::AtaReply::Status(0x51));
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.IdentifyDevice(buffer.data()));
    EXPECT_EQ(PortAtaPassThrough.Get(kDrive), 1);
}

// A tester board takes the vendor block itself: Identify asks it rather than
// reporting a drive that was never asked as identified.
TEST_F(IdentifyTest, TesterModeAsksTheTester) {
    SetMode(Mode::Tester);
    backend->QueueScsi(qtest::ScsiReply::Data(identify));
    ASSERT_TRUE(command.IdentifyDevice(buffer.data()));
    const auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, kTesterPath);
    // The tester gets the 12-byte vendor block, not the SAT form a bridge would receive.
    EXPECT_EQ(ToBlock(calls[0].request.cdb), kIdentifyBuilt);
    EXPECT_EQ(calls[0].request.length, 512u);
    EXPECT_EQ(buffer, identify);

    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.IdentifyDevice(buffer.data()));
}

class ApKeyTest : public CommandTest {};

// SetApKey returns an int: 1 for success, 0 for a failed request. The argument makes no difference
// on these paths: with true the block is unchanged and still has no data phase.
TEST_F(ApKeyTest, BridgeAndSatPortsSendTheSatForm) {
    for (Mode mode : {Mode::Bridge, Mode::SataSat}) {
        SCOPED_TRACE(ModeName(mode));
        SetMode(mode);
        backend->Clear();
        EXPECT_EQ(command.SetApKey(true), 1);
        const auto calls = backend->ScsiCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(ToBlock(calls[0].request.cdb), kApKeySat);
        EXPECT_EQ(calls[0].request.direction, DataDirection::None);
        backend->QueueScsi(qtest::ScsiReply::Status(2));
        EXPECT_EQ(command.SetApKey(false), 0);
    }
}

TEST_F(ApKeyTest, AtaPortSendsTheRegistersWithoutData) {
    SetMode(Mode::SataAta);
    EXPECT_EQ(command.SetApKey(false), 1);
    ASSERT_EQ(backend->AtaCalls().size(), 1u);
    const auto request = backend->AtaCalls()[0].request;
    EXPECT_EQ(request.current.features, 0);
    // From here to the device register stand the five signature bytes in order.
    EXPECT_EQ(request.current.count, 0x4D);
    EXPECT_EQ(request.current.lbaLow, 0x56);
    EXPECT_EQ(request.current.lbaMid, 0x51);
    EXPECT_EQ(request.current.lbaHigh, 0x80);
    EXPECT_EQ(request.current.device, 0xA0);
    EXPECT_EQ(request.current.command, 0xE0);
    EXPECT_EQ(request.flags, qp::storage::kAtaFlagsDrdyRequired);
    backend->QueueAta(qtest::AtaReply::Status(0x51));
    EXPECT_EQ(command.SetApKey(false), 0);
}

// Without the check the last block byte is 00h and nothing is read back; with it that byte is 01h
// and 16 bytes come in.
TEST_F(ApKeyTest, TesterWithoutCheckSendsNoData) {
    SetMode(Mode::Tester);
    EXPECT_EQ(command.SetApKey(false), 1);
    const auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("08 F2 71 00 E0 00 4D 56 51 80 A0 00"));
    EXPECT_EQ(calls[0].request.direction, DataDirection::None);
}

// The tester returns the drive's registers: error, count, LBA low, mid, high,
// device, status.
TEST_F(ApKeyTest, TesterWithCheckJudgesTheReply) {
    SetMode(Mode::Tester);
    // The first reply is the accepted one, and each of the others changes a single byte of it:
    // status in byte 6, count in byte 1 or LBA low in byte 2. A request that went through with a
    // wrong reply gives 2, not 0.
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        int expected;
    } cases[] = {
        {"enabled", {0, 1, 1, 0, 0, 0xA0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"status 51h", {0, 1, 1, 0, 0, 0xA0, 0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"count 0", {0, 0, 1, 0, 0, 0xA0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"LBA low 0", {0, 1, 0, 0, 0, 0xA0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->Clear();
        backend->QueueScsi(qtest::ScsiReply::Data(c.reply));
        EXPECT_EQ(command.SetApKey(true), c.expected);
        const auto calls = backend->ScsiCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("08 F2 71 00 E0 00 4D 56 51 80 A0 01"));
        EXPECT_EQ(calls[0].request.direction, DataDirection::In);
        EXPECT_EQ(calls[0].request.length, 16u);
    }
    // A request that fails outright leaves no reply to judge, so the result is 0 rather than 2.
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorIoDevice));
    EXPECT_EQ(command.SetApKey(true), 0);
}

TEST_F(ApKeyTest, SignatureComesFromTheSetting) {
    // The fixture's command object exists before this file is written, so the setting must be read
    // after construction. Spaces around the equals sign and mixed-case digits are accepted.
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nAPKeySignature = 0102030a0B\r\n");
    EXPECT_EQ(command.SetApKey(false), 1);
    EXPECT_EQ(ToBlock(backend->ScsiCalls().at(0).request.cdb),
              Hex("A1 06 00 00 01 02 03 0A 0B E0"));
}

TEST_F(ApKeyTest, MalformedSignatureSendsNothing) {
    qtest::DebugCapture debug;
    // The value must be exactly ten hex digits. These have eight, twelve, a letter outside the hex
    // range, and a space in the middle. None falls back to the built-in signature.
    for (const char* text : {"4D565180", "4D565180A0FF", "4D565180AG", "4D 565180A0"}) {
        SCOPED_TRACE(text);
        WriteFile("Configuration/System/MPToolSetting.ini",
                  std::string("[General Info]\r\nAPKeySignature=") + text + "\r\n");
        for (Mode mode : {Mode::Tester, Mode::Bridge, Mode::SataAta}) {
            SetMode(mode);
            EXPECT_EQ(command.SetApKey(true), 0);
        }
        uint8_t record[16];
        SetMode(Mode::SataSat);
        // On a SATA port card detection sends the AP key, so a malformed signature stops it as
        // well.
        EXPECT_FALSE(command.CardDetect(record, sizeof record));
    }
    // Nothing is cleared between the passes, so this one check covers all texts and modes.
    EXPECT_TRUE(backend->ScsiCalls().empty());
    EXPECT_TRUE(backend->AtaCalls().empty());
    EXPECT_TRUE(debug.Contains("APKeySignature"));
}

class CardDetectTest : public CommandTest {
protected:
    // A SAT ATA return descriptor: code 09h, then 0Ch for the 12 bytes that follow, 14 in all.
    // Byte 5 is the count, byte 12 the device and byte 13 the status.
    std::vector<uint8_t> reply = {0x09, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0, 0x12, 0x34, 0xA0, 0x50};
};

TEST_F(CardDetectTest, TesterModeAsksTheTesterForTheRecord) {
    SetMode(Mode::Tester);
    std::vector<uint8_t> record(16, 0xEE), answer(16, 0);
    // Same places as in the descriptor above: count in byte 5, status in byte 13.
    answer[5] = 1, answer[13] = 0x50;
    backend->QueueScsi(qtest::ScsiReply::Data(answer));
    ASSERT_TRUE(command.CardDetect(record.data(), 16));
    const auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("08 F2 50 00 01 00 00 00 00 00 00 01"));
    EXPECT_EQ(calls[0].request.length, 16u);
    EXPECT_EQ(record, answer);
}

TEST_F(CardDetectTest, BridgeReadsFourteenBytesWhateverTheCallerAsks) {
    std::vector<uint8_t> record(16, 0);
    backend->QueueScsi(qtest::ScsiReply::Data(reply));
    ASSERT_TRUE(command.CardDetect(record.data(), 16));
    const auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Protocol 15, shifted left to 1Eh, asks for the registers of an earlier ATA command instead
    // of sending a new one.
    EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("A1 1E 2E 00 01 00 00 00 00 00"));
    EXPECT_EQ(calls[0].request.length, 14u);
    EXPECT_EQ(calls[0].request.direction, DataDirection::In);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), record.begin()));
    EXPECT_EQ(record[14], 0);
    EXPECT_EQ(record[15], 0);

    // A record shorter than the descriptor gets what fits and no more.
    std::vector<uint8_t> small(10, 0xEE);
    backend->QueueScsi(qtest::ScsiReply::Data(reply));
    // The vector has ten bytes but the call is told eight, so byte 8 shows whether the copy ran
    // past the given size. The transfer itself stays at 14 bytes.
    ASSERT_TRUE(command.CardDetect(small.data(), 8));
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 8, reply.begin()));
    EXPECT_EQ(small[8], 0xEE);
    EXPECT_EQ(backend->ScsiCalls().back().request.length, 14u);
}

// No descriptor is read on a SATA port: detection succeeds or fails with the AP key command, and
// the caller's record keeps its old contents either way.
TEST_F(CardDetectTest, SataPortProbesWithTheApKey) {
    std::vector<uint8_t> record(16, 0xEE);
    SetMode(Mode::SataAta);
    ASSERT_TRUE(command.CardDetect(record.data(), 16));
    ASSERT_EQ(backend->AtaCalls().size(), 1u);
    EXPECT_EQ(backend->AtaCalls()[0].request.current.command, 0xE0);
    EXPECT_EQ(backend->AtaCalls()[0].request.current.count, 0x4D);
    EXPECT_EQ(backend->AtaCalls()[0].request.length, 0u);

    SetMode(Mode::SataSat);
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.CardDetect(record.data(), 16));
    ASSERT_EQ(backend->ScsiCalls().size(), 1u);
    EXPECT_EQ(ToBlock(backend->ScsiCalls()[0].request.cdb), kApKeySat);
    EXPECT_EQ(backend->ScsiCalls()[0].request.length, 0u);
    EXPECT_EQ(record, std::vector<uint8_t>(16, 0xEE));
}

}  // namespace
}  // namespace cmdtest
