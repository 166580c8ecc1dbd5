// What the command object does so that the Linux drive path answers right:
// registers that never came, a card state of 00h on a SATA port, kinds
// without a SAT form, data-in buffers that start clear, the SECURITY ERASE
// UNIT time-out from IDENTIFY, a drive that changed under its link.
#include "CommandFixture.h"

#include "foundation/Globals.h"

namespace {

using cmdtest::CommandTest;
using cmdtest::Mode;

TEST_F(CommandTest, RegisterAnswersFailWithoutRegisters) {
    SetMode(Mode::SataAta);
    qtest::AtaReply bare;
    bare.registersReturned = false;  // made-up ready status of a bridge that ignores CK_COND
    backend->SetAtaHandler([&](const qtest::AtaRequest&) { return bare; });

    EXPECT_FALSE(command.SmartReturnStatus());
    uint32_t lastError = 0;
    uint8_t cdb[16];
    command.GetLastCdb(cdb, lastError);
    EXPECT_EQ(lastError, qp::kErrorRegistersUnavailable);
    EXPECT_EQ(command.SetApKey(false), 0);
    uint8_t record[16] = {};
    EXPECT_FALSE(command.CardDetect(record, sizeof record));
    // A command whose answer is its data is not concerned.
    EXPECT_TRUE(command.FlushCache());

    backend->SetAtaHandler([](const qtest::AtaRequest&) { return qtest::AtaReply{}; });
    EXPECT_TRUE(command.SmartReturnStatus());
    EXPECT_EQ(command.SetApKey(false), 1);
}

TEST_F(CommandTest, CardStateZeroOnASataPortIsAGoodRead) {
    SetMode(Mode::SataAta);
    struct Case {
        const char* what;
        qtest::AtaReply reply;
        bool read;
    } cases[] = {
        {"status 00h: no drive answering yet", qtest::AtaReply::Status(0x00), true},
        {"status 51h", qtest::AtaReply::Status(0x51), true},
        {"status D0h: busy", qtest::AtaReply::Status(0xD0), true},
        {"the call failed", qtest::AtaReply::Error(qp::kErrorIoDevice), false},
    };
    for (const auto& c : cases) {
        backend->SetAtaHandler([&](const qtest::AtaRequest&) { return c.reply; });
        uint8_t record[16] = {};
        EXPECT_EQ(command.CardDetect(record, sizeof record), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(command.ReturnedRegisters()[6], c.reply.current.command) << c.what;
        }
    }
}

TEST_F(CommandTest, KindWithoutSatFormIsNeverSent) {
    for (Mode mode : {Mode::Bridge, Mode::SataSat, Mode::SataAta}) {
        SetMode(mode);
        backend->Clear();
        uint8_t* cdb = command.BeginCdb();
        const uint8_t block[12] = {0x08, 0xF2, 0x71, 0x05, 0xB0, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0};
        std::memcpy(cdb, block, sizeof block);
        EXPECT_FALSE(command.SendByClass(CSsdCommand::PathClass::Drive, CSsdCommand::DataPhase::None()))
            << cmdtest::ModeName(mode);
        EXPECT_EQ(backend->Count(qtest::Event::Scsi) + backend->Count(qtest::Event::Ata), 0)
            << cmdtest::ModeName(mode);
        EXPECT_EQ(command.LastError(), qp::kErrorNotSupported);
    }
}

TEST_F(CommandTest, DataInStartsClearOnEveryTry) {
    uint8_t buffer[512];
    std::memset(buffer, 0xAB, sizeof buffer);
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorGenFailure));
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorIoDevice));
    EXPECT_FALSE(command.ReadSystemInfo(buffer, 0));
    for (uint8_t b : buffer) ASSERT_EQ(b, 0) << "stale bytes would pass for a reply";

    SetMode(Mode::SataAta);
    std::memset(buffer, 0xAB, sizeof buffer);
    backend->QueueAta(qtest::AtaReply::Error(qp::kErrorIoDevice));
    EXPECT_FALSE(command.ReadSystemInfo(buffer, 0));
    for (uint8_t b : buffer) ASSERT_EQ(b, 0);
}

TEST(SecurityEraseTimeout, FromIdentifyWordsWithAFloorByCapacity) {
    constexpr uint64_t k1Tb = 1'953'525'168;  // sectors
    struct Case {
        const char* what;
        bool identified;
        uint16_t word;
        uint64_t sectors;
        uint32_t minutes;
    } cases[] = {
        {"not identified", false, 10, k1Tb, 720},
        {"drive gives no time", true, 0, k1Tb, 720},
        {"short form, 2 units: 4 min + 60", true, 2, 0, 64},
        {"short form, only bits 7..0", true, 0x0302, 0, 64},
        {"extended form", true, 0x8000 | 300, 0, 660},
        {"capacity floor above the stated time", true, 1, 100 * k1Tb, 30 + 10002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSsdCommand::SecurityEraseTimeoutSeconds(c.identified, c.word, c.sectors),
                  c.minutes * 60u)
            << c.what;
}

TEST_F(CommandTest, SecurityEraseUnitWaitsAsLongAsIdentifySays) {
    std::vector<uint8_t> identify(512, 0);
    identify[89 * 2] = 20;                         // normal: 40 minutes
    identify[90 * 2] = 0x2C; identify[90 * 2 + 1] = 0x81;  // enhanced: 0x12C units
    identify[60 * 2] = 0x00; identify[60 * 2 + 1] = 0x10;  // 4096 sectors, 28-bit
    backend->QueueScsi(qtest::ScsiReply::Data(identify));
    uint8_t buffer[512] = {};
    ASSERT_TRUE(command.IdentifyDevice(buffer));

    uint8_t password[512] = {};
    ASSERT_TRUE(command.SecurityEraseUnit(password));
    EXPECT_EQ(backend->ScsiCalls().back().request.timeoutSeconds, (40u + 60u) * 60u);
    password[0] = 0x02;  // enhanced
    ASSERT_TRUE(command.SecurityEraseUnit(password));
    EXPECT_EQ(backend->ScsiCalls().back().request.timeoutSeconds, (0x12Cu * 2 + 60u) * 60u);
}

TEST_F(CommandTest, ApKeyWhoseDeviceByteTheSataLayerRewritesIsNotSent) {
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nAPKeySignature=4D565180B0\r\n");
    EXPECT_EQ(command.SetApKey(false), 0);
    EXPECT_EQ(backend->Count(qtest::Event::Scsi), 0);
}

// A backend whose link no longer names the disk it was bound to.
class ChangedDiskBackend : public qtest::RecordingBackend {
public:
    std::unique_ptr<qp::storage::Drive> Open(std::string_view path, uint32_t& osError) override {
        ++opens;
        if (changed) {
            osError = qp::kErrorDeviceChanged;
            return nullptr;
        }
        return RecordingBackend::Open(path, osError);
    }
    void Rebind(std::string_view path) override {
        rebound.emplace_back(path);
        changed = false;
    }
    bool changed = true;
    int opens = 0;
    std::vector<std::string> rebound;
};

class ChangedDiskTest : public CommandTest {
protected:
    std::shared_ptr<ChangedDiskBackend> changed = std::make_shared<ChangedDiskBackend>();
    qtest::ScopedBackend installedChanged{changed};
};

TEST_F(ChangedDiskTest, DeviceChangedIsNeitherRetriedNorFollowed) {
    uint8_t buffer[512];
    EXPECT_FALSE(command.ReadSystemInfo(buffer, 0));
    EXPECT_EQ(changed->opens, 1) << "another disk is there: no point in trying again";
    EXPECT_EQ(command.LastError(), qp::kErrorDeviceChanged);
    EXPECT_TRUE(changed->rebound.empty());
}

TEST_F(ChangedDiskTest, SataPortFollowsItsPortAfterACodeJump) {
    SetMode(Mode::SataAta);
    changed->changed = false;
    EXPECT_TRUE(command.JumpToBoot());
    // libata detached the disk whose identity changed and added it again.
    uint8_t buffer[512];
    changed->changed = true;
    EXPECT_TRUE(command.ReadSystemInfo(buffer, 0));
    EXPECT_EQ(changed->rebound, std::vector<std::string>{cmdtest::kMappedPath});
    // Once followed, a later change is a change again.
    changed->changed = true;
    EXPECT_FALSE(command.ReadSystemInfo(buffer, 0));
    EXPECT_EQ(changed->rebound.size(), 1u);
}

}  // namespace

namespace {

// A reset under a command: a standard read is sent again, a vendor command
// is not (it may have run, and the unlock may be gone with the reset).
TEST_F(CommandTest, ResetRetriesOnlyStandardReads) {
    uint8_t buffer[512];
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorBusReset));
    EXPECT_TRUE(command.ReadSectors(buffer, sizeof buffer, 0));
    EXPECT_EQ(backend->Count(qtest::Event::Scsi), 2);

    backend->Clear();
    backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorBusReset));
    EXPECT_FALSE(command.WriteInfoBlock(buffer, 0));
    EXPECT_EQ(backend->Count(qtest::Event::Scsi), 1);
    EXPECT_EQ(command.LastError(), qp::kErrorBusReset);
}

}  // namespace
