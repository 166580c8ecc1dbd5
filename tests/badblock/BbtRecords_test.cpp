// The table's records: layout decode, the position and block-number rules,
// the checks that keep every walk inside the map, the write plan and the
// MpInfo the writer sends.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BbtRecords.h"
#include "tests/support/BbtFixtures.h"

namespace {

using namespace bbt;

// The record is a temporary that is gone when this returns, so BbtLayout has to hold values and
// not pointers into it.
BbtLayout LayoutOf(const qtest::BbtGeometry& g) { return DecodeLayout(qtest::MakeBbtParameter(g).data()); }

TEST(BbtRecords, DecodesEveryFieldAtItsOffset) {
    // The bytes of the wide fields all differ, here and in mapSectors and rowsPerUnit below, so a
    // swapped byte order or a shifted offset changes the result.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(3, 2, 4, 0x01020304);
    g.ceIndex[1] = '?';
    g.dieFoldEnable = 1;
    g.foldDivisor = 5;
    g.mapSectors = 0xA1B2;
    g.rowsPerUnit = 0xC3D4;
    const std::vector<uint8_t> rec = qtest::MakeBbtParameter(g);
    ASSERT_TRUE(HasParameterMark(rec.data()));
    const BbtLayout l = DecodeLayout(rec.data());
    EXPECT_EQ(l.ceIndexMap[0], 0);
    EXPECT_EQ(l.ceIndexMap[1], '?');
    EXPECT_EQ(l.ceIndexMap[2], 2);
    // Entries past the CEs in use read as absent, not as CE number 0.
    EXPECT_EQ(l.ceIndexMap[3], '?');
    EXPECT_EQ(l.rowsPerDie, 0x01020304u);
    EXPECT_EQ(l.ceGroupSize, 3);
    EXPECT_EQ(l.dieFoldEnable, 1);
    EXPECT_EQ(l.foldDivisor, 5);
    EXPECT_EQ(l.cePerRow, 3);
    EXPECT_EQ(l.diePerRow, 2);
    EXPECT_EQ(l.planeNum, 4);
    EXPECT_EQ(l.mapSectors, 0xA1B2);
    EXPECT_EQ(l.rowsPerUnit, 0xC3D4);
}

// With two channels, bit 3 of the CE number selects the channel and the low three bits the place
// within it. With one channel the number is used as it is, reduced by the group size.
TEST(BbtRecords, TwoChannelsInterleaveTheCePosition) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(4, 1, 1, 1);
    g.ceIndex = {0, 8, 1, 9};
    // The group must be wide enough for number 9; with the default of 4 the one-channel column
    // would be 9 mod 4 = 1.
    g.ceGroupSize = g.cePerRow = 16;
    CePosition pos;
    ASSERT_TRUE(ResolvePosition(LayoutOf(g), 2, 3, 0, pos));
    EXPECT_EQ(pos.column, 3u);  // (9 AND 7) x 2 + (9 >> 3)
    ASSERT_TRUE(ResolvePosition(LayoutOf(g), 1, 3, 0, pos));
    EXPECT_EQ(pos.column, 9u);
}

TEST(BbtRecords, BlockNumberOfUnitRowAndPlane) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 2, 2, 10);
    g.rowsPerUnit = 1000;
    // Units are spaced by rowsPerUnit, not by the 10 rows in the map: (1 x 1000 + 5) x 2 + 1 =
    // 2011.
    EXPECT_EQ(BlockNumber(LayoutOf(g), 1, 5, 1), 2011u);
}

TEST(BbtRecords, PositionsOfFoldedDies) {
    // 2 CEs, 1 die slot, dies 1 and 2 folded onto columns 2..5.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 2, 4);
    g.diesPerCe = 3;
    g.dieFoldEnable = 1;
    g.foldDivisor = 3;
    g.cePerRow = g.ceGroupSize = 6;
    const BbtLayout l = LayoutOf(g);
    CePosition pos;
    // The fold step is 6 / 3 = 2 columns per die, so die 2 of CE 1 lies at 1 + 2 x 2 = 5. It
    // shares die slot 0, but its unit stays 2, which keeps its block numbers apart from those of
    // the other dies.
    ASSERT_TRUE(ResolvePosition(l, 1, 1, 2, pos));
    EXPECT_EQ(pos.column, 5u);
    EXPECT_EQ(pos.slot, 0u);
    EXPECT_EQ(pos.unit, 2u);
}

// ResolvePosition checks its own input, so these cases must give false even when CheckLayout was
// not called first. A group size or fold divisor of 0 would otherwise be divided by.
TEST(BbtRecords, AbsentAndUnresolvableCesHaveNoPosition) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 1, 1);
    g.ceIndex[1] = '?';
    CePosition pos;
    EXPECT_FALSE(ResolvePosition(LayoutOf(g), 1, 1, 0, pos));
    EXPECT_FALSE(ResolvePosition(LayoutOf(g), 1, 40, 0, pos));  // beyond the 32 entries
    EXPECT_FALSE(ResolvePosition(LayoutOf(g), 3, 0, 0, pos));
    g.ceGroupSize = 0;
    EXPECT_FALSE(ResolvePosition(LayoutOf(g), 1, 0, 0, pos));
    // Restores the group size so that the fold divisor is the only reason left for the refusal.
    g.ceGroupSize = 2;
    g.dieFoldEnable = 1;
    g.foldDivisor = 0;
    EXPECT_FALSE(ResolvePosition(LayoutOf(g), 1, 0, 0, pos));
}

TEST(BbtRecords, CheckLayoutNamesTheCause) {
    struct Case {
        const char* name;
        // Changes one sound geometry; lambdas without captures convert to this plain function
        // pointer.
        void (*edit)(qtest::BbtGeometry&);
        uint32_t channels;
        uint64_t checksum;
        const char* cause;  // part of the text; null: accepted
    };
    // The sound layout fills its map exactly, so one checksum byte more or a wider column group is
    // already too much. 0xF0000000 rows times 16 bytes is 0 in 32 bits, so the size has to be
    // computed wider. With no columns the product is 0 at any width, which is why the zero fields
    // must be named before sizes are compared.
    const Case cases[] = {
        {"sound", [](qtest::BbtGeometry&) {}, 1, 0, nullptr},
        {"three channels", [](qtest::BbtGeometry&) {}, 3, 0, "channel count 3"},
        {"group 0", [](qtest::BbtGeometry& g) { g.ceGroupSize = 0; }, 1, 0, "CeGroupSize is 0"},
        {"die slots 0", [](qtest::BbtGeometry& g) { g.diePerRow = 0; }, 1, 0, "DiePerRow is 0"},
        {"fold divisor 0", [](qtest::BbtGeometry& g) { g.dieFoldEnable = 1; g.foldDivisor = 0; }, 1, 0, "FoldDivisor"},
        {"fold step 0", [](qtest::BbtGeometry& g) { g.dieFoldEnable = 1; g.foldDivisor = 9; }, 1, 0, "FoldDivisor 9"},
        {"checksum too long", [](qtest::BbtGeometry&) {}, 1, 512 * 100 + 1, "checksum length"},
        {"rows too many", [](qtest::BbtGeometry& g) { g.rowsPerDie *= 2; }, 1, 0, "shorter than its positions"},
        {"wide column group", [](qtest::BbtGeometry& g) { g.ceGroupSize = 200; }, 1, 0, "shorter than its positions"},
        {"no columns, huge rows", [](qtest::BbtGeometry& g) { g.cePerRow = 0; g.rowsPerDie = 0xF0000000u; }, 1, 0,
         "CePerRow is 0"},
        {"no columns", [](qtest::BbtGeometry& g) { g.cePerRow = 0; }, 1, 0, "CePerRow is 0"},
        {"no planes", [](qtest::BbtGeometry& g) { g.planeNum = 0; }, 1, 0, "PlaneNum is 0"},
        {"no rows", [](qtest::BbtGeometry& g) { g.rowsPerDie = 0; }, 1, 0, "RowsPerDie is 0"},
        {"rows far past the map", [](qtest::BbtGeometry& g) { g.rowsPerDie = 0xF0000000u; }, 1, 0,
         "shorter than its positions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so edits do not add up.
        qtest::BbtGeometry g = qtest::SimpleBbtGeometry(4, 2, 2, 3200);  // exactly 100 sectors
        ASSERT_EQ(g.mapSectors, 100);
        c.edit(g);
        const std::string cause = CheckLayout(LayoutOf(g), c.channels, c.checksum);
        if (!c.cause)
            EXPECT_EQ(cause, "");
        else
            EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    }
}

// A chunk is one flash page in sectors, and MpInfo starts at the next page boundary after the map.
// For 100 sectors and 8192-byte pages that is 16 per chunk, 6 full chunks, 4 sectors left, and an
// offset of 7 x 8192 = 57344. Without a remainder no page is skipped.
TEST(BbtRecords, WritePlanPutsMpInfoBehindWholePages) {
    struct Case {
        uint16_t sectors;
        uint32_t page;
        uint32_t chunk, full, rest;
        uint64_t offset;
    };
    const Case cases[] = {
        {100, 8192, 16, 6, 4, 57344},
        {96, 8192, 16, 6, 0, 49152},
        {1, 2048, 4, 0, 1, 2048},
        {64, 16384, 32, 2, 0, 32768},
        {65535, 16384, 32, 2047, 31, 65536ull * 512},  // beyond a 16-bit sector number
    };
    for (const Case& c : cases) {
        const WritePlan p = PlanWrite(c.sectors, c.page);
        EXPECT_EQ(p.chunkSectors, c.chunk);
        EXPECT_EQ(p.fullChunks, c.full);
        EXPECT_EQ(p.restSectors, c.rest);
        EXPECT_EQ(p.mpInfoByteOffset, c.offset) << c.sectors;
    }
    // The flags are tried from the largest page down and the first one set wins; with none set the
    // page is 2048 bytes.
    EXPECT_EQ(FlashPageBytes(true, true, true), 16384u);
    EXPECT_EQ(FlashPageBytes(false, true, true), 8192u);
    EXPECT_EQ(FlashPageBytes(false, false, true), 4096u);
    EXPECT_EQ(FlashPageBytes(false, false, false), 2048u);
}

// A record without its mark is zeroed as a whole before the mark is written, so none of the 0xAB
// bytes may survive. The checksum goes in low byte first, at 21 and 22.
TEST(BbtRecords, PrepareMpInfoClearsAnUnmarkedRecordAndSetsTheMode) {
    uint8_t rec[64];
    std::memset(rec, 0xAB, sizeof rec);
    rec[0] = 'M';  // "MVRX": not a mark
    const uint16_t sum = 0x1234;
    PrepareMpInfo(rec, 2, &sum);
    uint8_t want[64] = {'M', 'V', 'R', 'T'};
    want[21] = 0x34;
    want[22] = 0x12;
    want[27] = 0x02;
    EXPECT_EQ(0, std::memcmp(rec, want, 64));

    std::vector<uint8_t> valid = qtest::MakeMpInfo({.ceBitMap = 0x00FF, .byte27 = 0xFF});
    PrepareMpInfo(valid.data(), 1, nullptr);
    // Mode 1 clears bit 1 of byte 27 and mode 2 sets it; the other seven bits are kept, so 0xFF
    // becomes 0xFD.
    EXPECT_EQ(valid[27], 0xFD);
    EXPECT_EQ(valid[19], 0xFF);  // fields of a valid record stay
    EXPECT_EQ(valid[21], 0x00);  // no checksum asked
}

TEST(BbtRecords, MapChecksumIsGenibus) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xD64E is the standard check value of this CRC for the digits 1 to 9.
    EXPECT_EQ(MapChecksum(check, sizeof check), 0xD64E);
    std::vector<uint8_t> map(5000);
    std::mt19937 rng(7);
    for (auto& b : map) b = uint8_t(rng());
    // Compares with a separate implementation over an odd length shorter than the buffer, so
    // reading to the end or rounding to sectors would give another sum.
    EXPECT_EQ(MapChecksum(map.data(), 4321), qtest::GenibusCrc(map.data(), 4321));
}

}  // namespace
