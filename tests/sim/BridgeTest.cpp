// The bridge and SATA-port front ends against hand-written SAT blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimHost.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kBridge = "/dev/sdb";   // disk 1 of the default world

TEST(SimBridge, IdentifyByTwelveAndSixteenByteBlocksGivesTheDrivesFields) {
    Host host;
    Reply twelve = host.Send(kBridge, {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC},
                             DataDirection::In, 512);
    Reply sixteen = host.Send(kBridge, {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0},
                              DataDirection::In, 512);
    ASSERT_TRUE(twelve.Good());
    ASSERT_TRUE(sixteen.Good());
    EXPECT_EQ(twelve.data, sixteen.data);
    const auto& id = twelve.data;
    EXPECT_FALSE(AtaText(id, 20, 20).empty());
    EXPECT_EQ(AtaText(id, 46, 8), "SBF10100");
    EXPECT_EQ(AtaText(id, 54, 40), "MV00 SATA SSD 120GB");
    EXPECT_EQ(Le32(id, 120), 234441648u);                       // words 60-61
    EXPECT_EQ(Le32(id, 200), 234441648u);                       // words 100-101
    EXPECT_EQ(id[152], 0x0E);                                   // word 76 low byte
    EXPECT_EQ(Le16(id, 154), 0x0006u);                          // word 77
    EXPECT_EQ(Le16(id, 156) & 0x0100, 0x0100u);                 // word 78 bit 8: DEVSLP supported
    EXPECT_EQ(Le16(id, 256) & 0x0008, 0u);                      // word 128: not frozen
    uint8_t sum = 0;
    for (uint8_t b : id) sum = uint8_t(sum + b);
    EXPECT_EQ(id[510], 0xA5);
    EXPECT_EQ(sum, 0);
}

TEST(SimBridge, CheckConditionBitReturnsTheRegistersInDescriptorSense) {
    Host host;
    Reply r = host.Send(kBridge, {0x85, 0x08, 0x2E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, DataDirection::In, 512);
    EXPECT_EQ(r.result.scsiStatus, 0x02);
    ASSERT_EQ(r.result.senseLength, 22);
    EXPECT_EQ(r.result.sense[0], 0x72);
    EXPECT_EQ(r.result.sense[1], 0x01);   // RECOVERED ERROR
    EXPECT_EQ(r.result.sense[2], 0x00);
    EXPECT_EQ(r.result.sense[3], 0x1D);   // ATA PASS-THROUGH INFORMATION AVAILABLE
    EXPECT_EQ(r.result.sense[8], 0x09);
    EXPECT_EQ(r.result.sense[9], 0x0C);
    EXPECT_EQ(r.SenseAtaStatus(), 0x50);
    EXPECT_EQ(AtaText(r.data, 46, 8), "SBF10100");
}

TEST(SimBridge, ReturnDescriptorPlacesEachRegister) {
    Host host;
    // The unlock in the 16-byte form with CK_COND: count 1, LBA low 1, device A0h.
    Reply key = host.Send(kBridge, {0x85, 0x06, 0x20, 0, 0, 0, 0x4D, 0, 0x56, 0, 0x51, 0, 0x80, 0xA0, 0xE0, 0});
    ASSERT_EQ(key.result.senseLength, 22);
    const uint8_t* d = key.result.sense + 8;
    const uint8_t unlocked[14] = {0x09, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x50};
    EXPECT_TRUE(std::equal(d, d + 14, unlocked));
    // SMART RETURN STATUS: LBA mid 4Fh in byte 9, LBA high C2h in byte 11.
    Reply smart = host.Send(kBridge, {0x85, 0x06, 0x20, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0xA0, 0xB0, 0});
    const uint8_t* s = smart.result.sense + 8;
    EXPECT_EQ(s[9], 0x4F);
    EXPECT_EQ(s[11], 0xC2);
    EXPECT_EQ(s[13], 0x50);
    // A 48-bit read past the end: extend bit, error IDNF, status 51h; IDNF
    // reads as ILLEGAL REQUEST 21h/00h (LBA out of range).
    Reply past = host.Send(kBridge, {0x85, 0x09, 0x2E, 0, 0, 0, 0x01, 0xFF, 0, 0, 0, 0, 0, 0x40, 0x24, 0},
                           DataDirection::In, 512);
    const uint8_t* p = past.result.sense + 8;
    EXPECT_EQ(past.result.sense[1], 0x05);
    EXPECT_EQ(past.result.sense[2], 0x21);
    EXPECT_EQ(past.result.transferred, 0u);
    EXPECT_EQ(p[2], 0x01);
    EXPECT_EQ(p[3], 0x10);
    EXPECT_EQ(p[13], 0x51);
}

TEST(SimBridge, AbortedCommandComesBackAsCheckConditionWithStatus51) {
    Host host;
    Reply nop = host.Send(kBridge, {0xA1, 0x06, 0x00, 0x00, 0x00, 0, 0, 0, 0xA0, 0x00});
    EXPECT_EQ(nop.result.scsiStatus, 0x02);
    EXPECT_EQ(nop.result.sense[1], 0x0B);   // ABORTED COMMAND
    EXPECT_EQ(nop.SenseAtaStatus(), 0x51);
    EXPECT_EQ(nop.result.sense[8 + 3], 0x04);   // error register: ABRT
}

TEST(SimBridge, ReturnResponseProbeAnswersFourteenByteDescriptor) {
    Host host;
    auto state = host.CardState(kBridge);
    ASSERT_EQ(state.size(), 14u);
    EXPECT_EQ(state[0], 0x09);
    EXPECT_EQ(state[1], 0x0C);
    EXPECT_EQ(state[13], 0x50);
}

TEST(SimBridge, InquiryAndUnknownBlocks) {
    Host host;
    Reply inq = host.Send(kBridge, {0x12, 0x00, 0x00, 0x00, 0x24}, DataDirection::In, 36);
    ASSERT_TRUE(inq.Good());
    std::string product(inq.data.begin() + 16, inq.data.begin() + 32);
    EXPECT_EQ(product.rfind("SATA TESTER-S", 0), std::string::npos);
    EXPECT_EQ(product.rfind("SATA3-TESTER", 0), std::string::npos);

    struct Case {
        const char* what;
        std::vector<uint8_t> cdb;
    } cases[] = {
        {"unknown opcode", {0xC5, 0, 0, 0, 0, 0}},
        {"tester page at a bridge", {0x08, 0xF2, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"tester version at a bridge", {0x08, 0xF2, 0x50, 0x30, 0xFF, 0, 0, 0, 0, 0, 0, 0x01}},
    };
    for (const auto& c : cases) {
        Reply r = host.SendBlock(kBridge, c.cdb, DataDirection::In, 528);
        EXPECT_EQ(r.result.scsiStatus, 0x02) << c.what;
        EXPECT_EQ(r.result.sense[1], 0x05) << c.what;   // ILLEGAL REQUEST
    }
}

TEST(SimBridge, BridgeTakesTheControllersOwnBlocksUntranslated) {
    Host host;
    // The unlock as a form-71h block, then the IC firmware-name query.
    ASSERT_TRUE(host.Send(kBridge, {0x08, 0xF2, 0x71, 0x00, 0xE0, 0x00, 0x4D, 0x56, 0x51, 0x80, 0xA0, 0x00}).Good());
    EXPECT_TRUE(host.World().Drive(1)->Unlocked());
    Reply name = host.Send(kBridge, {0x08, 0xF2, 0x50, 0x60, 0x01, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 16);
    ASSERT_TRUE(name.Good());
    EXPECT_EQ(AtaText(name.data, 0, 8), "SBF10100");
}

class SimSataPort : public qtest::TempFolderTest {};

TEST_F(SimSataPort, AnswersSatAndTaskFilesButNotVendorBlocks) {
    auto world = LoadWorld("[Disk 2]\nKind=SataPort\nPort=ata2\n");
    ASSERT_TRUE(world);
    Host host(world);
    Reply inq = host.Send("/dev/sdc", {0x12, 0x00, 0x00, 0x00, 0x24}, DataDirection::In, 36);
    ASSERT_TRUE(inq.Good());
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 11), "ATA");

    // 08h is READ(6) to the port's layer: the controller's query never
    // reaches the drive; this one asks for a sector into 16 bytes (refused,
    // in fixed-format sense until the host sets D_SENSE).
    Reply vendor = host.Send("/dev/sdc", {0x08, 0xF2, 0x50, 0x60, 0x01, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 16);
    EXPECT_EQ(vendor.result.sense[0], 0x70);
    EXPECT_EQ(vendor.result.sense[2], 0x05);

    // IC firmware name as a 48-bit DMA data-in task file (query code as command).
    std::vector<uint8_t> buf(16);
    AtaRequest req;
    req.flags = qp::storage::kAtaFlagsDrdyRequired | qp::storage::kAtaFlagsDataIn | qp::storage::kAtaFlags48BitCommand |
                qp::storage::kAtaFlagsUseDma;
    req.current = {0, 0x01, 0, 0, 0, 0x40, 0x60, 0};
    req.previous = {0, 0, 0, 0, 0, 0x40, 0x60, 0};
    req.buffer = buf.data();
    req.length = 16;
    AtaResult r = host.SendAta("/dev/sdc", req);
    EXPECT_EQ(r.osError, 0u);
    EXPECT_EQ(r.current.command, 0x50);
    EXPECT_EQ(AtaText(buf, 0, 8), "SBF10100");
}

}  // namespace
}  // namespace simtest
