// The pre-format as the burner code judges it: the two forms of the command,
// the checks on each payload, the result sector of a refusal, a forced
// result, and the time the drive works inside the command.
#include <gtest/gtest.h>

#include "SimHost.h"
#include "platform/Clock.h"
#include "sim/Sat.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

const std::string kDisk = "/dev/sdb";

class SimPreFormat : public qtest::TempFolderTest {
protected:
    std::unique_ptr<Host> Drive(const std::string& keys = "") {
        std::string error;
        auto world = LoadWorld("[Disk 1]\nKind=Bridge\nRunningCode=Burner\n" + keys, &error);
        EXPECT_TRUE(world) << error;
        if (!world) return nullptr;
        auto host = std::make_unique<Host>(world);
        host->Unlock(kDisk);
        return host;
    }
    // An MP payload: the InfoBlock mark, the capacity, one SMART slot.
    static std::vector<uint8_t> MpPayload(uint32_t lba = 0) {
        std::vector<uint8_t> p(1024, 0);
        std::copy_n("Morvek", 6, p.begin());
        for (int i = 0; i < 4; ++i) p[100 + i] = uint8_t(lba >> (8 * i));
        p[512] = 0x01;
        return p;
    }
    static std::vector<uint8_t> RdtRecord(uint32_t slcHalf, uint32_t loopsHalf) {
        std::vector<uint8_t> r(512, 0);
        std::copy_n("RDT", 3, r.begin());
        r[8] = uint8_t(slcHalf);
        r[12] = uint8_t(loopsHalf);
        return r;
    }
    static std::vector<uint8_t> Result(Host& h) { return Read(h, kDisk, VendorRead(0x07, 1, 0, 1, 0), 512).data; }
};

TEST_F(SimPreFormat, EachFormJudgedFromItsPayload) {
    struct Case {
        const char* name;
        uint8_t sectors, high;
        std::vector<uint8_t> data;
        uint8_t code;
    };
    std::vector<uint8_t> noMark = MpPayload();
    noMark[0] = 'X';
    std::vector<uint8_t> noSlot = MpPayload();
    noSlot[512] = 0;
    noSlot[513] = 0x32;   // settings without an ID are no attribute
    std::vector<uint8_t> lastSlotOnly = MpPayload();
    lastSlotOnly[512] = 0;
    lastSlotOnly[512 + 31 * 16] = 0xC2;
    std::vector<uint8_t> noRdt = RdtRecord(1, 1);
    noRdt[2] = 'X';
    const Case cases[] = {
        {"Mp", 2, 2, MpPayload(), 0xFF},
        {"MpLastSlot", 2, 2, lastSlotOnly, 0xFF},
        {"MpWithoutMark", 2, 2, noMark, 0x21},
        {"MpWithoutSmartSlot", 2, 2, noSlot, 0x22},
        {"MpTypeZero", 2, 1, MpPayload(), 0x20},
        {"Rdt", 1, 0, RdtRecord(15, 15), 0xFF},
        {"RdtWithoutMark", 1, 0, noRdt, 0x30},
        {"RdtTooManyLoops", 1, 0, RdtRecord(0, 31), 0x31},
        {"RdtTooManySlcLoops", 1, 0, RdtRecord(31, 0), 0x31},
        {"RdtAsTwoSectors", 2, 0, std::vector<uint8_t>(1024, 'R'), 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = Drive();
        ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x08, c.sectors, 0, 0x10, c.high), c.data).Good());
        const std::vector<uint8_t> result = Result(*h);
        EXPECT_EQ(result[0], c.code);
        EXPECT_EQ(Le32(result, 8), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(result, 12), 0xFFFFFFFFu);
    }
}

TEST_F(SimPreFormat, RefusedCapacityNamesTheBadBlocks) {
    // 2 CEs x 1024 blocks x 64 pages x 32 sectors; 2 dies per CE.
    auto h = Drive("CeCount=2\nChannelCeMask=03 00\nBlocksPerCe=1024\nBlocksPerPlane=1024\nPagesPerBlock=64\n"
                   "DiesPerCe=2\nFault1=BadBlocks blocks=1:600,1:3,0:1000\n");
    const uint32_t raw = 2 * 1024 * 64 * 32;
    ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x08, 2, 0, 0x10, 2), MpPayload(raw - 3 * 64 * 32)).Good());
    EXPECT_EQ(Result(*h)[0], 0xFF) << "three bad blocks leave exactly this much";
    ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x08, 2, 0, 0x10, 2), MpPayload(raw - 3 * 64 * 32 + 1)).Good());
    const std::vector<uint8_t> r = Result(*h);
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[2], 1);   // CE field: 2 CEs
    EXPECT_EQ(r[3], 1);   // die: 2 dies
    EXPECT_EQ(r[4], 9);   // block within a die: 512
    EXPECT_EQ(r[5], 6);   // page: 64
    EXPECT_EQ(Le16(r, 6), 0x3u);
    EXPECT_EQ(Le32(r, 8), (1000u - 512u) << 6 | 1u << 15);      // CE 0, die 1, block 488
    EXPECT_EQ(Le32(r, 12), 3u << 6 | 1u << 16);                 // CE 1, die 0, block 3
}

// The format commits at the end of its work: the link reset after a host
// time-out cuts it off and nothing of it is kept; the next run sees that.
TEST_F(SimPreFormat, ResetBeforeTheEndKeepsNothing) {
    auto h = Drive("PreFormatMs=40000\n");   // past the request's 30 s
    EXPECT_EQ(Write(*h, kDisk, VendorWrite(0x08, 2, 0, 0x10, 2), MpPayload()).result.osError, qp::kErrorSemTimeout);
    h->Unlock(kDisk);  // the reset dropped the unlock
    EXPECT_EQ(Result(*h)[0], 0) << "no verdict";
    EXPECT_EQ(Read(*h, kDisk, VendorRead(0x28, 1), 512).data[0], 0) << "no InfoBlock stored";
}

// A power cut while the format works (inside its command) keeps nothing
// either, whenever the command's time ends; the next run sees that.
TEST_F(SimPreFormat, PowerCutBeforeTheEndKeepsNothing) {
    auto h = Drive("PreFormatMs=40000\n");
    const std::vector<uint8_t> block = VendorWrite(0x08, 2, 0, 0x10, 2);
    uint8_t cdb[16] = {};
    std::copy(block.begin(), block.end(), cdb);
    const auto ata = sim::DecodeSat(cdb);
    ASSERT_TRUE(ata);
    auto drive = h->World().Drive(1);
    std::vector<uint8_t> payload = MpPayload();
    const sim::AtaOutput out = drive->Execute(ata->in, ata->phase, payload.data(), uint32_t(payload.size()));
    ASSERT_GT(out.workMs, 0u) << "the format works inside its command";
    drive->SetPower(false);
    drive->WorkDone();   // the command's time runs out with the drive off
    drive->SetPower(true);
    qp::SleepMs(drive->Profile().powerOnReadyMs);
    h->Unlock(kDisk);
    EXPECT_EQ(Result(*h)[0], 0) << "no verdict";
    EXPECT_EQ(Read(*h, kDisk, VendorRead(0x28, 1), 512).data[0], 0) << "no InfoBlock stored";
}

TEST_F(SimPreFormat, ForcedResultAndWorkTime) {
    auto h = Drive("PreFormatMs=4000\nFault1=PreFormatResult result=0x0C cemask=8001 widths=4/2/12/9 addr0=1234 "
                   "times=1\n");
    const uint64_t start = qp::TickMs();
    ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x08, 2, 0, 0x10, 2), MpPayload()).Good());
    EXPECT_GE(qp::TickMs() - start, 4000u) << "the format runs inside the command";
    std::vector<uint8_t> r = Result(*h);
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 16),
              (std::vector<uint8_t>{0x0C, 0, 4, 2, 12, 9, 0x01, 0x80, 0x34, 0x12, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The forced result kept nothing of the payload; the next one is judged.
    EXPECT_EQ(Read(*h, kDisk, VendorRead(0x28, 1), 512).data[0], 0) << "no InfoBlock stored";
    ASSERT_TRUE(Write(*h, kDisk, VendorWrite(0x08, 2, 0, 0x10, 2), MpPayload()).Good());
    EXPECT_EQ(Result(*h)[0], 0xFF);

    std::string error;
    EXPECT_FALSE(LoadWorld("[Disk 1]\nKind=Bridge\nFault1=PreFormatResult cemask=1\n", &error));
    EXPECT_NE(error.find("result="), std::string::npos);
    EXPECT_FALSE(LoadWorld("[Disk 1]\nKind=Bridge\nFault1=PreFormatResult result=1 widths=1/2/3\n", &error));
}

}  // namespace
}  // namespace simtest
