// Security erase, the frozen state and its vendor unlock, microcode download
// and DEVSLP through the bridge's return-response form.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";
const std::vector<uint8_t> kSetPassword = {0xA1, 0x0A, 0x06, 0x00, 0x01, 0, 0, 0, 0xA0, 0xF1};
const std::vector<uint8_t> kErasePrepare = {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xF3};
const std::vector<uint8_t> kEraseUnit = {0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x10, 0x00, 0xA0, 0xF4};

class SimSecurity : public qtest::TempFolderTest {
protected:
    void SetUp() override { qp::SetTimeScaleForTesting(0); }
    uint32_t Word128(Host& host) { return Le16(host.Identify(kDisk), 256); }
};

TEST_F(SimSecurity, FrozenDriveRefusesUntilUnlockedThenErasesWithItsPassword) {
    auto world = LoadWorld("[Disk 1]\nKind=Bridge\nSecurityFrozen=1\n");
    ASSERT_TRUE(world);
    Host host(world);
    std::vector<uint8_t> password(512, 0);
    password[2] = 'p';
    EXPECT_EQ(Word128(host) & 0x000B, 0x0009u);   // supported, frozen
    EXPECT_EQ(Write(host, kDisk, kSetPassword, password).SenseAtaStatus(), 0x51);

    host.Unlock(kDisk);
    ASSERT_TRUE(Write(host, kDisk, VendorWrite(0x05, 1), std::vector<uint8_t>(512)).Good());
    EXPECT_EQ(Word128(host) & 0x0008, 0u);

    // Data to be erased.
    std::vector<uint8_t> data(512, 0x77);
    ASSERT_TRUE(Write(host, kDisk, {0xA1, 0x16, 0x06, 0x00, 0x01, 0x10, 0, 0, 0xE0, 0xCA}, data).Good());
    ASSERT_TRUE(Write(host, kDisk, kSetPassword, password).Good());
    EXPECT_EQ(Word128(host) & 0x0002, 0x0002u);   // enabled

    // Erase unit without prepare, or with another password: refused.
    EXPECT_EQ(Write(host, kDisk, kEraseUnit, password).SenseAtaStatus(), 0x51);
    ASSERT_TRUE(host.Send(kDisk, {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0xF3}).Good());
    EXPECT_EQ(Write(host, kDisk, kEraseUnit, std::vector<uint8_t>(512, 0)).SenseAtaStatus(), 0x51);

    ASSERT_TRUE(Write(host, kDisk, kErasePrepare, {}).Good());
    uint64_t started = qp::TickMs();
    ASSERT_TRUE(Write(host, kDisk, kEraseUnit, password).Good());
    EXPECT_GE(qp::TickMs() - started, 2000u);   // ERASE UNIT completes when the erase is done
    EXPECT_EQ(host.CardState(kDisk)[13], 0x50);
    EXPECT_EQ(Word128(host) & 0x001E, 0u);   // not enabled, locked, frozen or expired
    Reply back = Read(host, kDisk, {0xA1, 0x14, 0x0E, 0x00, 0x01, 0x10, 0, 0, 0xE0, 0xC8}, 512);
    EXPECT_EQ(back.data, std::vector<uint8_t>(512, 0));
}

TEST_F(SimSecurity, MicrocodeDownloadTakesPiecesAtSectorOffsets) {
    Host host;
    // 92h, features 03h, count/LBA low = 16-bit sectors, LBA mid/high = 16-bit offset.
    EXPECT_TRUE(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x03, 0x02, 0x00, 0x00, 0x00, 0xA0, 0x92},
                      std::vector<uint8_t>(1024, 1)).Good());
    EXPECT_TRUE(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x03, 0x02, 0x00, 0x02, 0x00, 0xA0, 0x92},
                      std::vector<uint8_t>(1024, 2)).Good());
    // Past the 2 MiB image buffer, or another sub-command: refused.
    EXPECT_EQ(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x03, 0x02, 0x00, 0xFF, 0x0F, 0xA0, 0x92},
                    std::vector<uint8_t>(1024)).SenseAtaStatus(), 0x51);
    EXPECT_EQ(Write(host, kDisk, {0xA1, 0x0A, 0x06, 0x07, 0x02, 0x00, 0x00, 0x00, 0xA0, 0x92},
                    std::vector<uint8_t>(1024)).SenseAtaStatus(), 0x51);
}

TEST_F(SimSecurity, DevSlpFeatureThroughTheReturnResponseForm) {
    Host host;
    // DevSlpSetFeature(1) as the bridge receives it: SET FEATURES 10h, count
    // 09h (DEVSLP), 14 bytes back.
    Reply on = host.Send(kDisk, {0xA1, 0x1E, 0x2E, 0x10, 0x09, 0, 0, 0, 0, 0xEF}, DataDirection::In, 14);
    ASSERT_TRUE(on.Good());
    EXPECT_EQ(on.data[13], 0x50);
    EXPECT_EQ(Le16(host.Identify(kDisk), 158) & 0x0100, 0x0100u);   // word 79 bit 8
    ASSERT_TRUE(host.Send(kDisk, {0xA1, 0x1E, 0x2E, 0x90, 0x09, 0, 0, 0, 0, 0xEF}, DataDirection::In, 14).Good());
    EXPECT_EQ(Le16(host.Identify(kDisk), 158) & 0x0100, 0u);
    // The old mapping is no DEVSLP request: 01h is refused, 02h is the
    // write cache and leaves DEVSLP as it is.
    EXPECT_EQ(host.Send(kDisk, {0xA1, 0x1E, 0x2E, 0x01, 0x01, 0, 0, 0, 0, 0xEF}, DataDirection::In, 14).data[13],
              0x51);
    ASSERT_TRUE(host.Send(kDisk, {0xA1, 0x1E, 0x2E, 0x02, 0x01, 0, 0, 0, 0, 0xEF}, DataDirection::In, 14).Good());
    EXPECT_EQ(Le16(host.Identify(kDisk), 158) & 0x0100, 0u);
}

}  // namespace
}  // namespace simtest
