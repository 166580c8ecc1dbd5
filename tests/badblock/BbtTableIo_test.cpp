// Reading and writing the drive's bad-block table, and the counts over the
// map read back, against the simulated drive's own table.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BbtRecords.h"
#include "platform/Format.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BbtFixtures.h"

namespace {

using bbttest::BbtStepsTest;

// Default geometry: 4 CEs on two channels (map columns 4), 1 die, 1 plane.
// BlocksPerCe sets the rows, so MapSectors = BlocksPerCe x 4 / 512.
std::string Rows(uint32_t blocksPerCe) { return "BlocksPerCe = " + std::to_string(blocksPerCe) + "\n"; }

// The 300 map sectors must arrive as 128 + 128 + 44, after a one-sector read that comes before the
// map. A read takes at most 128 sectors, which is 64 KiB.
TEST_F(BbtStepsTest, ReadBbtIn64KiBChunksWithTheChecksumOfTheDrive) {
    // 38,400 rows: 300 map sectors.
    auto device = GeometrySlot(Rows(38400) + "Fault1 = BadBlocks blocks=0:7,3:38399\n");
    uint8_t param[64] = {};
    uint16_t sum = 0;
    ASSERT_TRUE(device->ReadBbt(param, &sum)) << device->m_ErrorMessage;
    // The command log is compared before DriveSector runs, because that helper sends a key and a
    // table read of its own.
    EXPECT_EQ(VendorReads(0x7F), (std::vector<std::pair<int, int>>{{1, 0}, {128, 0}, {128, 128}, {44, 256}}));
    // A fresh AP key has to precede each of the four reads; one key for the whole table would give
    // KRRRR.
    EXPECT_EQ(KeysAndReads(0x7F), "KRKRKRKR");
    ASSERT_TRUE(device->m_BbtMap);
    EXPECT_EQ(device->m_BbtMapSize, 300u * 512);
    // A map byte sits at block x columns + column, so block 7 of CE 0 is byte 28.
    EXPECT_EQ(device->m_BbtMap[7 * 4 + 0], 0x80);
    EXPECT_EQ(device->m_BbtMap[38399 * 4 + 3], 0x80);  // CE 3 = number 9: column 3, in the last chunk
    const std::vector<uint8_t> mp = DriveSector(*device, 2);
    // The checksum lies low byte first in bytes 21 and 22 of the record sector.
    EXPECT_EQ(sum, mp[21] | mp[22] << 8) << "the checksum the drive stored with its table";
    EXPECT_NE(Report(1).find(qp::Format("   Read BBT checksum:%x \r\n", sum)), std::string::npos);
}

struct ReadFailCase {
    const char* name;
    std::string keys;
    uint32_t blocksPerPlane;  // non-zero: the system information disagrees with the table
    const char* message;  // part of it; null: the message stays as it was
    bool failureBlock;
};

// Runs one failing read per case and checks what is left in the device, since later steps look at
// m_BbtMap to tell whether a table was read.
class ReadBbtFailure : public BbtStepsTest, public testing::WithParamInterface<ReadFailCase> {};

TEST_P(ReadBbtFailure, LeavesNoMap) {
    const ReadFailCase& c = GetParam();
    auto device = GeometrySlot(c.keys);
    // Changed after the system information was read, so the device holds 9,000 blocks a plane
    // while the drive's table keeps its own size. The checksum length then runs past the end of
    // the map.
    if (c.blocksPerPlane) device->m_BlocksPerPlane = c.blocksPerPlane;
    // A stale map is planted first: a failed read must drop it and its size, not just refrain from
    // storing a new one.
    device->m_BbtMap.reset(new uint8_t[16]());
    device->m_BbtMapSize = 16;
    // This marker text tells an untouched message from one that was set; a missing table mark must
    // leave it alone.
    device->m_ErrorMessage = "before";
    uint8_t param[64] = {};
    EXPECT_FALSE(device->ReadBbt(param, nullptr));
    EXPECT_FALSE(device->m_BbtMap);
    EXPECT_EQ(device->m_BbtMapSize, 0u);
    if (c.message) {
        EXPECT_NE(device->m_ErrorMessage.find(c.message), std::string::npos) << device->m_ErrorMessage;
        EXPECT_NE(Report(1).find(device->m_ErrorMessage), std::string::npos);
    } else {
        EXPECT_EQ(device->m_ErrorMessage, "before");
    }
    // Comparing with the flag checks both directions: the block must appear for the refused unlock
    // and must be absent in the other cases.
    EXPECT_EQ(Report(1).find("[ Fail ]") != std::string::npos, c.failureBlock);
    if (c.failureBlock) {
        EXPECT_EQ(device->m_ErrorCode, "I_T01");
    }
}

// The case names become part of the test names, where GoogleTest accepts no blanks or punctuation,
// so a new case needs a plain one-word name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBbtFailure,
    testing::Values(
        ReadFailCase{"NoMark", "BbtState = NoDBTP\n", 0, nullptr, false},
        ReadFailCase{"ChunkFails", "Fault1 = AtaStatus51 cmd=21/7F after=2 times=1\n" + Rows(38400), 0,
                     "Issue Read BBT Command Failed !!!", false},
        ReadFailCase{"ThreeChannels", "Channels = 3\n", 0,
                     "channel count 3 is neither 1 nor 2", false},
        ReadFailCase{"ChecksumPastTheMap", "", 9000, "shorter than the checksum length", false},
        ReadFailCase{"Unlock", "Fault1 = AtaStatus51 cmd=E0 after=2\n", 0, "Issue Set AP key command Fail.", true}),
    [](const testing::TestParamInfo<ReadFailCase>& p) { return std::string(p.param.name); });

// The expected split of a map into pages of 16 sectors. 12,800 rows x 4 / 512 is 100 sectors, six
// pages and 4 over; 12,288 rows give 96, six pages with nothing over.
struct WriteCase {
    const char* name;
    uint32_t blocksPerCe;  // 100 and 96 map sectors
    int chunks;
    int rest;
    int recordSector;
};

class WriteBbtPlan : public BbtStepsTest, public testing::WithParamInterface<WriteCase> {};

// The record goes to the first page boundary at or after the end of the map. With 100 sectors the
// last page is partly filled and the record lands on 7 x 16 = 112; with 96 it follows directly at
// 96.
TEST_P(WriteBbtPlan, PageChunksThenTheRecordBehindWholePages) {
    const WriteCase& c = GetParam();
    auto device = GeometrySlot(Rows(c.blocksPerCe) + "PageKB = 8\n");
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));
    // A copy is needed because the second ReadBbt below replaces the device's own map, which would
    // leave nothing independent to compare with.
    std::vector<uint8_t> map(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize);
    // A byte in the first chunk and the very last byte are changed, so a lost first or final write
    // shows up when the map is read back.
    map[1] = 0x31;
    map[map.size() - 1] = 0x84;
    backend->Clear();
    uint16_t sum = 0;
    // No record is passed, so WriteBbt has to build one itself; mode 2 must turn up in its byte
    // 27.
    ASSERT_TRUE(device->WriteBbt(map.data(), nullptr, param, &sum, 2)) << device->m_ErrorMessage;

    const auto writes = VendorWrites(0x81);
    // The map chunks, the partial one if there is a rest, and the record: 6 + 1 + 1 = 8 writes, or
    // 6 + 0 + 1 = 7.
    ASSERT_EQ(int(writes.size()), c.chunks + (c.rest ? 1 : 0) + 1);
    for (int k = 0; k < c.chunks; ++k) {
        EXPECT_EQ(writes[k].sectors, 16);
        EXPECT_EQ(writes[k].sector, k * 16);
    }
    if (c.rest) {
        EXPECT_EQ(writes[c.chunks].sectors, c.rest);
    }
    EXPECT_EQ(writes.back().sectors, 1);
    EXPECT_EQ(writes.back().sector * 512, c.recordSector * 512);
    // The golden record sector: zeros but "MVRT", the checksum, mode 2.
    std::vector<uint8_t> golden(512, 0);
    std::memcpy(golden.data(), "MVRT", 4);
    golden[21] = uint8_t(sum);
    golden[22] = uint8_t(sum >> 8);
    golden[27] = 0x02;
    EXPECT_EQ(writes.back().data, golden);
    // The checksum covers the first 4096 x 4 = 16,384 bytes, not the whole map of 51,200 or 49,152
    // bytes. The changed byte 1 counts towards it, the changed last byte does not.
    EXPECT_EQ(sum, qtest::GenibusCrc(map.data(), 4096 * 4));

    // The drive keeps both.
    uint8_t again[64] = {};
    ASSERT_TRUE(device->ReadBbt(again, nullptr));
    EXPECT_TRUE(std::equal(map.begin(), map.end(), device->m_BbtMap.get()));
    EXPECT_EQ(DriveSector(*device, 2), golden);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteBbtPlan,
                         testing::Values(WriteCase{"HundredSectors", 12800, 6, 4, 112},
                                         WriteCase{"NinetySixSectors", 12288, 6, 0, 96}),
                         [](const testing::TestParamInfo<WriteCase>& p) { return std::string(p.param.name); });

TEST_F(BbtStepsTest, WriteBbtRecordRules) {
    auto device = GeometrySlot();
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));

    // A valid record keeps its fields; byte 27 0xFF with mode 1 becomes 0xFD.
    std::vector<uint8_t> record = qtest::MakeMpInfo({.ceBitMap = 0x0003, .rdtBuildDbt = true, .byte27 = 0xFF});
    ASSERT_TRUE(device->WriteBbt(device->m_BbtMap.get(), record.data(), param, nullptr, 1));
    // The mode replaces the low bits and the others stay: 0xFF without its low two bits is 0xFC,
    // and mode 1 makes that 0xFD. The change is made in the caller's buffer, which must then match
    // the sector on the drive.
    EXPECT_EQ(record[27], 0xFD);
    std::vector<uint8_t> sector = DriveSector(*device, 2);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), sector.begin()));

    // An unmarked record is cleared in the caller's buffer.
    std::vector<uint8_t> bad(64, 0x5A);
    // Bytes of 0x5A carry no MVRT mark, so nothing of them may survive. No checksum pointer is
    // given here, and bytes 21 and 22 are expected to stay zero.
    ASSERT_TRUE(device->WriteBbt(device->m_BbtMap.get(), bad.data(), param, nullptr, 3));
    std::vector<uint8_t> want(64, 0);
    std::memcpy(want.data(), "MVRT", 4);
    want[27] = 0x03;
    EXPECT_EQ(bad, want);
}

// The fault lets one table write through and refuses the next, so the failure comes when part of
// the table is already on the drive.
TEST_F(BbtStepsTest, WriteBbtChunkFailureIsFT32) {
    auto device = GeometrySlot("Fault1 = AtaStatus51 cmd=31/81 after=1 times=1\n");
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));
    EXPECT_FALSE(device->WriteBbt(device->m_BbtMap.get(), nullptr, param, nullptr, 0));
    EXPECT_EQ(device->m_ErrorCode, "F_T32");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Write BBT Command Failed !!!");
    EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
}

TEST_F(BbtStepsTest, WriteBbtRefusesARecordThatDoesNotFit) {
    auto device = GeometrySlot();
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));
    // A record whose map is longer than the map read: nothing is sent.
    param[46] = 0xFF;
    backend->Clear();
    // The map length is checked against the record before the first write, so a mismatch cannot
    // leave half a table on the drive.
    EXPECT_FALSE(device->WriteBbt(device->m_BbtMap.get(), nullptr, param, nullptr, 0));
    EXPECT_EQ(device->m_ErrorCode, "F_T32");
    EXPECT_TRUE(VendorWrites(0x81).empty());
    // A record sector beyond 16 bits.
    std::vector<uint8_t> big(65535u * 512);
    // Bytes 46 and 47 hold the map's sector count, low byte first: 0xFFFF is 65,535. The buffer is
    // made that long to match, so the length check passes and the record's sector number is what
    // gets refused.
    param[46] = 0xFF;
    param[47] = 0xFF;
    EXPECT_FALSE(device->WriteBbt(big.data(), nullptr, param, nullptr, 0));
    EXPECT_NE(device->m_ErrorMessage.find("beyond 16 bits"), std::string::npos);
    EXPECT_TRUE(VendorWrites(0x81).empty());
}

// With a record the page size comes from the table, here 32 sectors or 16 KiB; with null it is
// worked out from the device's geometry, where 4,000 bytes round up to 8,192.
TEST_F(BbtStepsTest, PageSizeOfTheTable) {
    auto device = GeometrySlot("PageKB = 8\nBlocksPerPlane = 1000\n");
    uint8_t param[64] = {};
    ASSERT_TRUE(device->FindBbtParameter(param));
    EXPECT_EQ(device->GetBbtPageSize(param), 32u * 512);
    EXPECT_EQ(device->GetBbtPageSize(nullptr), 8192u);  // 1,000 x 4 x 1 up to 8 KiB pages
}

// Seven blocks are marked: four early, two later and one RDT. A die has 1,024 blocks, and the
// plane is the block's lowest bit, so block 1,500 is number 476 of die 1, on plane 0.
TEST_F(BbtStepsTest, CountsOverTheMapReadMatchTheDrivesOwnCounts) {
    auto device = GeometrySlot("DiesPerCe = 2\nPlanes = 2\nBlocksPerCe = 2048\nBlocksPerPlane = 1024\n"
                               "Fault1 = BadBlocks blocks=0:3,0:1500,2:8,3:9\n"
                               "Fault2 = BadBlocks blocks=1:4,3:1000 category=later cause=erase\n"
                               "Fault3 = BadBlocks blocks=2:11 category=rdt\n");
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));
    // Indexed by CE, die and plane. The array has no initial values, so the counting call has to
    // fill the cells that are checked.
    int32_t counts[64][16][4];
    device->CountBbtPerPlane(counts, 4, param, 1, 0);  // early and RDT
    EXPECT_EQ(counts[0][0][1], 1);  // block 3: die 0, plane 1
    EXPECT_EQ(counts[0][1][0], 1);  // block 1,500: die 1 (1,024 blocks a die), plane 0
    EXPECT_EQ(counts[2][0][0], 1);
    EXPECT_EQ(counts[2][0][1], 1);  // block 11, RDT
    EXPECT_EQ(counts[3][0][1], 1);
    device->CountBbtPerPlane(counts, 4, param, 2, 1);  // later, erase
    EXPECT_EQ(counts[1][0][0], 1);
    EXPECT_EQ(counts[3][0][0], 1);
    int32_t totals[4];
    device->CountBbtTotals(totals, 4, param);
    // The order is early, RDT, later, then good blocks: 4 x 2,048 - 7 = 8,185.
    EXPECT_EQ(totals[0], 4);
    EXPECT_EQ(totals[1], 1);
    EXPECT_EQ(totals[2], 2);
    EXPECT_EQ(totals[3], 4 * 2048 - 7);

    // The drive's all-bad count per CE (76h) against the map's.
    std::vector<uint8_t> reply(512, 0);
    ASSERT_TRUE(device->SetApKey(false, 300));
    ASSERT_TRUE(device->Command().GetAllBadBlockCountPerCe(reply.data()));
    // The reply holds two bytes per CE, low byte first. From the faults above the counts should be
    // 2, 1, 2 and 2, taking all categories together.
    for (int ce = 0; ce < 4; ++ce)
        EXPECT_EQ(int(reply[2 * ce] | reply[2 * ce + 1] << 8), device->CountBbtCategory(4, ce, param, 0xFF, 0)) << ce;
}

}  // namespace
