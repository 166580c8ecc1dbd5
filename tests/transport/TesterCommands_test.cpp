// Builder rules beyond the table rows: reply checks, cleared buffers, waits,
// retries, the DEVSLP forms and the count limits of the ATA transfers.
#include "tests/transport/CommandFixture.h"

namespace cmdtest {
namespace {

using qp::storage::DataDirection;

// Drives the command builders against a scripted backend and checks what the caller and the drive
// would see. A test queues replies or installs a handler, calls a builder, then compares the
// return value with the recorded CDBs and the recorded waits. Both records grow over a test, so
// later expectations include earlier calls unless the backend is cleared in between.
class BuilderRuleTest : public CommandTest {
protected:
    std::vector<uint32_t> Sleeps() const { return sleeps.Sleeps(); }
};

TEST_F(BuilderRuleTest, AdjustCardVoltageNeedsReplyBytes10To12Clear) {
    SetMode(Mode::Tester);
    struct Case {
        int byte;
        // The case -1 leaves the reply all zero. Bytes 9 and 13 are the neighbours of the checked
        // range and may hold anything.
        bool ok;
    } cases[] = {{-1, true}, {10, false}, {11, false}, {12, false}, {9, true}, {13, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        std::vector<uint8_t> reply(16, 0);
        if (c.byte >= 0) reply[std::size_t(c.byte)] = 1;
        backend->QueueScsi(qtest::ScsiReply::Data(reply));
        EXPECT_EQ(command.AdjustCardVoltage(53), c.ok);
    }
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.AdjustCardVoltage(53));
}

TEST_F(BuilderRuleTest, ReadUsbPageClearsTheBufferSoAFailedReadLeavesZeros) {
    // The AB fill makes sure that the zeros found afterwards were written by the call and were not
    // there before.
    std::vector<uint8_t> page(528, 0xAB);
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.ReadUsbPage(page.data(), 528));
    EXPECT_EQ(page, std::vector<uint8_t>(528, 0));
}

TEST_F(BuilderRuleTest, PowerResetTesterWaitsAfterSuccessOnly) {
    ASSERT_TRUE(command.PowerResetTester(32));
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{100});
    backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_FALSE(command.PowerResetTester(32));
    // Still the single wait of the first call: the failed reset added none.
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{100});
}

TEST_F(BuilderRuleTest, SetScanBadParameterRetriesTenTimes) {
    uint8_t block[512] = {};
    // Three failures are queued and the fourth attempt succeeds, which gives 4 calls and 1 + 3 + 1
    // = 5 waits.
    for (int i = 0; i < 3; ++i) backend->QueueScsi(qtest::ScsiReply::Status(2));
    EXPECT_TRUE(command.SetScanBadParameter(block));
    EXPECT_EQ(backend->ScsiCalls().size(), 4u);
    // 100 ms before, between the attempts, and after the success.
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>(5, 100));

    // Forgets the four calls above, so the 10 below counts only the attempts of the failing run.
    backend->Clear();
    backend->SetScsiHandler([](const qp::storage::ScsiRequest&) { return qtest::ScsiReply::Status(2); });
    EXPECT_FALSE(command.SetScanBadParameter(block));
    EXPECT_EQ(backend->ScsiCalls().size(), 10u);
    for (const auto& call : backend->ScsiCalls())
        EXPECT_EQ(ToBlock(call.request.cdb), Hex("A1 0A 06 70 01 00 10 00 A0 31"));
}

TEST_F(BuilderRuleTest, DevSlpGoesAsBuiltToATesterAndTranslatedElsewhere) {
    SetMode(Mode::Tester);
    ASSERT_TRUE(command.DevSlpIoControl(1));
    ASSERT_TRUE(command.DevSlpSetFeature(0));
    auto calls = backend->ScsiCalls();
    ASSERT_EQ(calls.size(), 2u);
    // The tester form carries the argument in its fifth byte: 01 for the first call, 00 for the
    // second.
    EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("08 F2 50 05 01"));
    EXPECT_EQ(ToBlock(calls[1].request.cdb), Hex("08 F2 50 06 00"));
    EXPECT_EQ(calls[0].request.direction, DataDirection::None);

    for (Mode mode : {Mode::Bridge, Mode::SataSat}) {
        SCOPED_TRACE(ModeName(mode));
        SetMode(mode);
        backend->Clear();
        ASSERT_TRUE(command.DevSlpIoControl(2));
        ASSERT_TRUE(command.DevSlpSetFeature(1));
        calls = backend->ScsiCalls();
        ASSERT_EQ(calls.size(), 2u);
        // Elsewhere the request becomes an ATA pass-through of SET FEATURES (EFh). The two calls
        // differ only in the feature byte, 90h against 10h.
        EXPECT_EQ(ToBlock(calls[0].request.cdb), Hex("A1 1E 2E 90 09 00 00 00 00 EF"));
        EXPECT_EQ(ToBlock(calls[1].request.cdb), Hex("A1 1E 2E 10 09 00 00 00 00 EF"));
        EXPECT_EQ(calls[0].request.direction, DataDirection::In);
        EXPECT_EQ(calls[0].request.length, 14u);
    }
}

// More sectors than the count field holds would tell the drive one length
// and move another: refused before anything is sent.
TEST_F(BuilderRuleTest, TransfersBeyondTheCountFieldAreRefused) {
    // One sector more than a 16-bit count can express, so even the largest refused length lies
    // within real memory.
    std::vector<uint8_t> buffer(65537u * 512u);
    EXPECT_FALSE(command.ReadDma(buffer.data(), 257 * 512, 0));
    EXPECT_FALSE(command.WriteSectors(buffer.data(), 300 * 512, 0));
    EXPECT_FALSE(command.ReadDmaExt(buffer.data(), 65537u * 512u, 0));
    // 0x10000000 is 2^28, one above the largest 28-bit address 0x0FFFFFFF.
    EXPECT_FALSE(command.SetMaxAddress(0x10000000));  // a maximum beyond 28 bits
    EXPECT_TRUE(backend->ScsiCalls().empty());

    // 256 sectors is a count of 00h, which the drive reads as 256.
    ASSERT_TRUE(command.ReadDma(buffer.data(), 256 * 512, 0));
    // Index 0 is right because the refused calls above recorded nothing.
    const auto call = backend->ScsiCalls().at(0);
    EXPECT_EQ(ToBlock(call.request.cdb), Hex("A1 14 0E 00 00 00 00 00 E0 C8"));
    EXPECT_EQ(call.request.length, 256u * 512u);
    // The same wrap with a 16-bit count: 65536 is 10000h, so both count bytes are 00.
    ASSERT_TRUE(command.ReadDmaExt(buffer.data(), 65536u * 512u, 0));
    EXPECT_EQ(ToBlock(backend->ScsiCalls().at(1).request.cdb),
              Hex("85 15 0E 00 00 00 00 00 00 00 00 00 00 40 25 00"));
}

}  // namespace
}  // namespace cmdtest
