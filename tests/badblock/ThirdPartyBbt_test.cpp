// The 3rd-party bad-block table: entries, sectors and the merge without a
// drive, then the table written to and read from a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "badblock/BbtRecords.h"
#include "badblock/ThirdPartyBbt.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BbtFixtures.h"
#include "tests/support/ThirdBbtFixtures.h"

namespace {

using bbttest::BbtStepsTest;

// The low three bits of a map byte go into the entry in mirrored order: 0x04 becomes 0x81, 0x01
// becomes 0x84, and 0x8E (low bits 110) becomes 0x83. A zero byte is a good block and gives 0x40.
// 0x38 is a case of its own: its low bits are 0, yet its entry is 0x84, while 0x30 and 0x40 give a
// plain 0x80.
TEST(ThirdBbtEntries, MapBytesBecomeEntriesAndBack) {
    struct Case {
        uint8_t map, entry;
    };
    for (const Case& c : std::vector<Case>{{0x38, 0x84}, {0x3A, 0x82}, {0x30, 0x80}, {0x00, 0x40}, {0x01, 0x84},
                                           {0x04, 0x81}, {0x87, 0x87}, {0x40, 0x80}, {0x8E, 0x83}}) {
        EXPECT_EQ(bbt::ThirdBbtEntry(c.map), c.entry) << std::hex << int(c.map);
    }
    // The way back mirrors the bits again, so 0x81 gives 0x84. An entry with bit 6 set adds
    // nothing to the map, even with bit 7 and a low bit set beside it, as in 0xC1.
    EXPECT_EQ(bbt::ThirdBbtMapBits(0xC1), 0);
    EXPECT_EQ(bbt::ThirdBbtMapBits(0x41), 0);
    EXPECT_EQ(bbt::ThirdBbtMapBits(0x87), 0x87);
    EXPECT_EQ(bbt::ThirdBbtMapBits(0x81), 0x84);
    // A table sector takes 500 entries and a started sector counts in full: 1,024 blocks need 3
    // sectors, 500 fit exactly in 1, and 35,000 fill 70.
    EXPECT_EQ(bbt::ThirdBbtSectors(1024), 3u);
    EXPECT_EQ(bbt::ThirdBbtSectors(500), 1u);
    EXPECT_EQ(bbt::ThirdBbtSectors(35000), 70u);
}

// The layout is decoded from the parameter bytes, so `param` must be made from the same geometry
// as `map`. The CE mask and the sparse numbering keep their defaults here; a test that needs other
// values sets them on the result.
bbt::WalkInput Input(const qtest::BbtGeometry& g, const std::vector<uint8_t>& map, const std::vector<uint8_t>& param) {
    bbt::WalkInput in;
    in.map = map;
    in.layout = bbt::DecodeLayout(param.data());
    in.channelCount = g.channels;
    in.diesPerCe = g.diesPerCe;
    return in;
}

TEST(ThirdBbtTable, BuildsTheDocumentedSectors) {
    const qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 1024);
    const std::vector<uint8_t> param = qtest::MakeBbtParameter(g);
    std::vector<uint8_t> map(g.MapBytes(), 0);
    // With this geometry the map index equals the block number, so the same indexes serve for the
    // expected entries below.
    map[5] = 0x38;
    map[600] = 0x3A;
    map[1023] = 0x87;
    // A start value other than 0 shows that the builder sets the count itself and does not merely
    // leave it alone.
    uint32_t unplaced = 9;
    const std::vector<uint8_t> table = bbt::BuildThirdBbtTable(Input(g, map, param), 0, 1024, 3, false, unplaced);
    std::vector<uint8_t> entries(1024, 0x40);
    entries[5] = 0x84;
    entries[600] = 0x82;
    entries[1023] = 0x87;
    EXPECT_EQ(table, qtest::MakeThirdBbtTable(entries, 1024, false));
    EXPECT_EQ(unplaced, 0u);
    // Block 1,023 is 2 x 500 + 23, so it is entry 23 of the third sector, behind the four bytes
    // that open the sector.
    EXPECT_EQ(table[2 * 512 + 4 + 23], 0x87);  // block 1,023
    EXPECT_EQ(table[2 * 512 + 28], 0x00);      // no block behind it
}

// Rows the blocks per CE do not cover stay out of the table.
TEST(ThirdBbtTable, EntriesPastTheTableAreCountedNotWritten) {
    const qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 1200);
    const std::vector<uint8_t> param = qtest::MakeBbtParameter(g);
    std::vector<uint8_t> map(g.MapBytes(), 0);
    map[10] = 0x80;
    map[1100] = 0x80;
    map[1199] = 0x30;
    uint32_t unplaced = 0;
    // The table has room for 1,000 of the 1,200 blocks. Bad blocks 1,100 and 1,199 find no place
    // and give a count of 2; the good blocks past the end are not counted, and block 10 is entered
    // as usual.
    const std::vector<uint8_t> table = bbt::BuildThirdBbtTable(Input(g, map, param), 0, 1000, 2, false, unplaced);
    EXPECT_EQ(unplaced, 2u);
    ASSERT_EQ(table.size(), 1024u);
    std::vector<uint8_t> entries(1000, 0x40);
    entries[10] = 0x80;
    EXPECT_EQ(table, qtest::MakeThirdBbtTable(entries, 1000, false));
}

// The indexed merge against every position compared with every block.
TEST(ThirdBbtTable, IndexedMergeEqualsTheLiteralForm) {
    // The constant seed gives the same 40 rounds on each run, so the round number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng(2504);
    for (int round = 0; round < 40; ++round) {
        const qtest::BbtGeometry g = qtest::RandomBbtGeometry(rng);
        const std::vector<uint8_t> param = qtest::MakeBbtParameter(g);
        const uint32_t blocksPerCe = g.rowsPerDie * g.planeNum * g.diesPerCe;
        const uint32_t sectors = bbt::ThirdBbtSectors(blocksPerCe);
        std::vector<uint8_t> table(std::size_t(sectors) * 512);
        // One byte in eight is forced to a bad entry with random cause bits; the rest are
        // arbitrary, so the merge also meets values that no builder would write.
        for (auto& b : table) b = uint8_t(rng() % 8 == 0 ? 0x80 | rng() % 8 : rng() % 256);
        std::vector<uint8_t> map(g.MapBytes(), 0), indexed, literal;
        // About a fifth of the map starts with random marks, so the comparison also covers merging
        // onto bytes that are already set.
        for (auto& b : map) b = uint8_t(rng() % 5 == 0 ? rng() % 256 : 0);
        indexed = literal = map;
        bbt::WalkInput in = Input(g, map, param);
        // Every third round numbers the CEs sparsely, and the random mask leaves some out, since
        // both change which map position belongs to a block.
        in.sparseCeNumbering = round % 3 == 0;
        in.cePresentMask = rng();
        for (uint32_t ce = 0; ce < g.CeCount(); ++ce) {
            // Both forms get the same table for each CE and build up their own map over the whole
            // loop; a wrong position for one CE therefore still shows in the comparison at the
            // end.
            bbt::MergeThirdBbtTable(indexed, in, ce, blocksPerCe, table);
            bbt::MergeThirdBbtTableLiteral(literal, in, ce, blocksPerCe, table);
        }
        ASSERT_EQ(indexed, literal) << "round " << round;
    }
}

class ThirdBbtDeviceTest : public BbtStepsTest {
protected:
    // A drive of 4 CEs (numbers 0, 1, 8, 9 on two channels) whose table the
    // device has read.
    std::unique_ptr<CSsdDevice> TableSlot(uint32_t blocksPerCe, const std::string& extra = "") {
        auto device = GeometrySlot("BlocksPerCe = " + std::to_string(blocksPerCe) + "\n" + extra);
        // This call fills `param` and the device's own map, which the table calls in the tests
        // below depend on.
        EXPECT_TRUE(device->ReadBbt(param, nullptr)) << device->m_ErrorMessage;
        // Forgets the commands sent so far, so that the tests count just those of the table calls.
        backend->Clear();
        return device;
    }
    std::vector<uint8_t> Entries(uint32_t blocksPerCe, std::initializer_list<std::pair<uint32_t, uint8_t>> bad) {
        std::vector<uint8_t> entries(blocksPerCe, 0x40);
        for (auto [w, e] : bad) entries[w] = e;
        return entries;
    }
    uint8_t param[64] = {};
};

TEST_F(ThirdBbtDeviceTest, WritesOneSixSectorCommandPerCeAndReadsItBack) {
    // The seeds are written as CE:block. Blocks of the later category with a program cause stand
    // in the drive's map as 0x32 and become entry 0x82; the plain seed stands as 0x80 and stays
    // 0x80.
    auto device = TableSlot(1024,
                            "Fault1 = BadBlocks blocks=0:5,2:700 category=later cause=program\n"
                            "Fault2 = BadBlocks blocks=3:1000\n");
    ASSERT_TRUE(device->Write3rdBbtTable(param)) << device->m_ErrorMessage;
    const auto writes = VendorWrites(0x48);
    ASSERT_EQ(writes.size(), 4u);
    const std::vector<std::vector<uint8_t>> tables = {
        qtest::MakeThirdBbtTable(Entries(1024, {{5, 0x82}}), 1024, false),
        qtest::MakeThirdBbtTable(Entries(1024, {}), 1024, false),
        qtest::MakeThirdBbtTable(Entries(1024, {{700, 0x82}}), 1024, false),
        qtest::MakeThirdBbtTable(Entries(1024, {{1000, 0x80}}), 1024, false),
    };
    for (int i = 0; i < 4; ++i) {
        // 1,024 blocks make 3 table sectors, and their complements double the transfer to 6.
        EXPECT_EQ(writes[i].sectors, 6);
        EXPECT_EQ(writes[i].sector, 0);
        EXPECT_EQ(writes[i].data, qtest::ThirdBbtWithComplements(tables[i])) << "CE " << i;
    }
    // The drive's map is copied before the read, and the target map starts at zero, so that what
    // appears in it can come from the 3rd-party table alone.
    const std::vector<uint8_t> drive(device->m_BbtMap.get(), device->m_BbtMap.get() + device->m_BbtMapSize);
    std::vector<uint8_t> map(drive.size(), 0);
    uint32_t size = 0;
    backend->Clear();
    ASSERT_TRUE(device->Read3rdBbtTable(map, param, nullptr, size)) << device->m_ErrorMessage;
    // The image has room for 16 CEs of 3 sectors each, although the drive has four; a CE's table
    // starts at its logical number x 1,536.
    EXPECT_EQ(size, 16u * 3 * 512);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<uint8_t>(device->m_ThirdBbtImage.get() + i * 1536, device->m_ThirdBbtImage.get() + (i + 1) * 1536),
                  tables[i]);
    // The slot behind the last CE keeps its fill value.
    EXPECT_EQ(device->m_ThirdBbtImage[4 * 1536], 0xFF);
    // Every bad block of the drive's table comes back early bad with its causes.
    std::vector<uint8_t> expected(drive.size(), 0);
    for (std::size_t i = 0; i < drive.size(); ++i)
        if (drive[i] == 0x32) expected[i] = 0x82;
        else if (drive[i] == 0x80) expected[i] = 0x80;
    EXPECT_EQ(map, expected);
    EXPECT_EQ(VendorReads(0x47), (std::vector<std::pair<int, int>>{{6, 0}, {6, 0}, {6, 0}, {6, 0}}));
}

// Nothing is written first, so the read returns the table the simulated drive starts with. It
// holds the three early bad blocks; the later bad block 2:9 is in the drive's own map but not in
// this table.
TEST_F(ThirdBbtDeviceTest, TheFactoryTableMergesTheSeededEarlyBadBlocks) {
    auto device = TableSlot(1024,
                            "Fault1 = BadBlocks blocks=0:5,1:1023,3:0\n"
                            "Fault2 = BadBlocks blocks=2:9 category=later cause=read\n");
    std::vector<uint8_t> map(device->m_BbtMapSize, 0);
    uint32_t size = 0;
    ASSERT_TRUE(device->Read3rdBbtTable(map, param, nullptr, size)) << device->m_ErrorMessage;
    std::vector<uint8_t> expected(map.size(), 0);
    for (std::size_t i = 0; i < map.size(); ++i)
        if (device->m_BbtMap[i] == 0x80) expected[i] = 0x80;
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 0x80), 3);
    EXPECT_EQ(map, expected);
    EXPECT_EQ(std::vector<uint8_t>(device->m_ThirdBbtImage.get(), device->m_ThirdBbtImage.get() + 1536),
              qtest::MakeThirdBbtTable(Entries(1024, {{5, 0x80}}), 1024, false));
}

TEST_F(ThirdBbtDeviceTest, LargeTablesGoInEightSectorWritesAnd128SectorReads) {
    auto device = TableSlot(35000);
    ASSERT_TRUE(device->Write3rdBbtTable(param)) << device->m_ErrorMessage;
    const auto writes = VendorWrites(0x48);
    // 70 table sectors and their complements make 140 per CE: 17 writes of 8 sectors and one of 4,
    // which is 18 commands for each of the four CEs.
    ASSERT_EQ(writes.size(), 4u * 18);
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(writes[k].sectors, k < 17 ? 8 : 4);
        EXPECT_EQ(writes[k].sector, 8 * k);
    }
    std::vector<uint8_t> map(device->m_BbtMapSize, 0);
    uint32_t size = 0;
    backend->Clear();
    ASSERT_TRUE(device->Read3rdBbtTable(map, param, nullptr, size)) << device->m_ErrorMessage;
    const auto reads = VendorReads(0x47);
    // The same 140 sectors are read as 128 + 12, two commands per CE.
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(reads[0], (std::pair<int, int>{128, 0}));
    EXPECT_EQ(reads[1], (std::pair<int, int>{12, 128}));
    // The last table sector: entries 34,500..34,999, the rest 0.
    const std::vector<uint8_t> expected = qtest::MakeThirdBbtTable(Entries(35000, {}), 35000, false);
    for (std::size_t b = 69 * 512; b < 70 * 512; ++b) ASSERT_EQ(device->m_ThirdBbtImage[b], expected[b]) << b - 69 * 512;
}

TEST_F(ThirdBbtDeviceTest, SortedMarkAndSkippedCes) {
    WriteFile("param.ini", "[Other]\r\nSortBB_Mark=1\r\n");
    auto device = TableSlot(1024);
    // 0x0D is binary 1101, so bit 1 is clear.
    device->m_CEMap = 0x0D;  // logical CE 1 left out
    ASSERT_TRUE(device->Write3rdBbtTable(param)) << device->m_ErrorMessage;
    const auto writes = VendorWrites(0x48);
    ASSERT_EQ(writes.size(), 3u);
    for (const auto& w : writes) EXPECT_EQ(std::string(w.data.begin(), w.data.begin() + 4), "MVBS");
    std::vector<uint8_t> map(device->m_BbtMapSize, 0);
    uint32_t size = 0;
    backend->Clear();
    ASSERT_TRUE(device->Read3rdBbtTable(map, param, nullptr, size));
    EXPECT_EQ(VendorReads(0x47).size(), 3u);
    // The slot of the CE left out stays at the fill value: the tables behind it are not moved up,
    // and an image offset still follows from the logical CE number.
    for (int b = 0; b < 1536; ++b) ASSERT_EQ(device->m_ThirdBbtImage[1536 + b], 0xFF);
}

TEST_F(ThirdBbtDeviceTest, FailuresStopAtTheFailingCe) {
    {
        // The first write passes and the second fails, once. Since the fault would not hit a
        // repeated command, two writes and a false result also show that the failed one is not
        // tried again.
        auto device = TableSlot(1024, "Fault1 = AtaStatus51 cmd=31/48 after=1 times=1\n");
        EXPECT_FALSE(device->Write3rdBbtTable(param));
        EXPECT_EQ(device->m_ErrorCode, "F_T32");
        EXPECT_EQ(device->m_ErrorMessage, "Write 3rd BBT Failed !!!");
        EXPECT_EQ(VendorWrites(0x48).size(), 2u);
        EXPECT_NE(Report(1).find("   Write 3rd BBT Failed !!! \r\n"), std::string::npos);
        EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
    }
    {
        // Two reads pass and the third fails. The report line has other words than the error
        // message, so both are checked.
        auto device = TableSlot(1024, "Fault1 = AtaStatus51 cmd=21/47 after=2 times=1\n");
        std::vector<uint8_t> map(device->m_BbtMapSize, 0);
        uint32_t size = 0;
        EXPECT_FALSE(device->Read3rdBbtTable(map, param, nullptr, size));
        EXPECT_EQ(device->m_ErrorCode, "F_x50");
        EXPECT_EQ(device->m_ErrorMessage, "Read 3rd BBT Failed !!!");
        EXPECT_NE(Report(1).find("   Issue Read 3rd BBT Command Failed !!! \r\n"), std::string::npos);
        EXPECT_EQ(Report(1).find("[ Fail ]"), std::string::npos);  // the shorter, last command
    }
}

}  // namespace
