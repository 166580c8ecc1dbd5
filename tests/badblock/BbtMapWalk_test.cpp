// The map walks against a brute-force oracle that follows the selection
// table and the position rule as documented, over random layouts and maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "badblock/BbtMapWalk.h"
#include "tests/support/BbtFixtures.h"

namespace {

using namespace bbt;

// ---- the oracle: the selection table row by row
struct TableRow {
    // A byte is taken when it has at least one mask bit and no excl bit. Counting and listing have
    // separate pairs because selectors 6 to 8 count 0x40 but do not list it.
    uint8_t countMask, countExcl, listMask, listExcl;
};
// Restates the rule independently of ByteSelection. Mode bit 0 asks for the early bits and bit 1
// for the later ones; higher mode bits have no effect. In the map byte the upper four bits are the
// category and the lower four the cause.
bool OracleTakes(bool listing, uint32_t mode, uint8_t sel, uint8_t b) {
    uint8_t mask = 0, excl = 0;
    if (mode & 1) mask = listing ? (sel == 0xFF ? 0xC0 : 0x80) : 0xC0;
    if (mode & 2) {
        // Indexed by the selector itself, so the empty row 0 only keeps the numbering straight.
        static const TableRow rows[13] = {
            {},
            {0x04, 0xC0, 0x04, 0xC0}, {0x02, 0xC0, 0x02, 0xC0}, {0x01, 0xC0, 0x01, 0xC0},
            {0x08, 0xC0, 0x08, 0xC0}, {0x40, 0x00, 0x40, 0x00}, {0x44, 0xB0, 0x04, 0xB0},
            {0x42, 0xB0, 0x02, 0xB0}, {0x41, 0xB0, 0x01, 0xB0}, {0x04, 0x70, 0x04, 0x70},
            {0x02, 0x70, 0x02, 0x70}, {0x01, 0x70, 0x01, 0x70}, {0x08, 0x70, 0x08, 0x70},
        };
        // Selectors 1 to 12 replace the mask chosen by mode bit 0, while 0, 13 and 0xFF add the
        // later bits to it. Mode 3 with selector 0 counts on 0xF0, but mode 3 with selector 1
        // looks for 0x04 alone.
        if (sel >= 1 && sel <= 12) {
            mask = listing ? rows[sel].listMask : rows[sel].countMask;
            excl = listing ? rows[sel].listExcl : rows[sel].countExcl;
        } else {
            mask |= 0x30;
        }
    }
    // With neither mode bit set the mask is 0, so nothing is taken.
    if (!(b & mask)) return false;
    if (excl && (b & excl)) return false;
    // These tests go beyond what a mask can say, and apply only with mode bit 1. Selector 4 shows
    // the difference: 0x18 is counted, as it has 0x08 and none of 0xC7, but it is not listed,
    // because listing wants exactly 0x38.
    if (mode & 2) {
        if (listing && sel == 4 && b != 0x38) return false;
        if (listing && sel == 12 && b != 0x88) return false;
        if (listing && (sel == 5 || sel == 0xFF) && (b & 0x0F)) return false;
        if (!listing && sel == 4 && (b & 0xC7)) return false;
    }
    return true;
}

// 9, 10 and 11 are 1, 2 and 3 with bit 3 added and must behave the same.
const uint32_t kModes[] = {0, 1, 2, 3, 9, 10, 11};
// 13 is the first value past the table and 0xFF has listing rules of its own.
const uint8_t kSelectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xFF};

TEST(BbtSelection, EveryModeSelectorAndByteMatchesTheTable) {
    for (uint32_t mode : kModes)
        for (uint8_t sel : kSelectors) {
            const ByteSelection counting = ByteSelection::Counting(mode, sel);
            const ByteSelection listing = ByteSelection::Listing(mode, sel);
            // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the
            // loop.
            for (int b = 0; b < 256; ++b) {
                ASSERT_EQ(counting.Takes(uint8_t(b)), OracleTakes(false, mode, sel, uint8_t(b)))
                    << "count mode " << mode << " sel " << int(sel) << " byte " << b;
                ASSERT_EQ(listing.Takes(uint8_t(b)), OracleTakes(true, mode, sel, uint8_t(b)))
                    << "list mode " << mode << " sel " << int(sel) << " byte " << b;
            }
        }
}

// Expectations written out by hand, without OracleTakes, so an error shared by the oracle and the
// code would still show. For example, 0x40 with selector 6 meets the count mask 0x44 but not the
// list mask 0x04.
TEST(BbtSelection, TheDocumentedBytes) {
    struct Case {
        uint8_t byte;
        uint32_t mode;
        uint8_t sel;
        bool counted, listed;
    };
    const Case cases[] = {
        {0x39, 2, 4, false, false}, {0x39, 2, 3, true, true},  // raid with read: not raid only
        {0x38, 2, 4, true, true},
        {0x40, 2, 5, true, true},   {0x40, 2, 6, true, false}, {0x40, 2, 7, true, false},
        {0x40, 2, 8, true, false},
        {0x88, 2, 12, true, true},  {0x89, 2, 12, true, false},
        {0x30, 2, 0xFF, true, true}, {0x31, 2, 0xFF, true, false},
        {0x40, 1, 0xFF, true, true}, {0x40, 1, 3, true, false}, {0x80, 1, 3, true, true},
        {0x40, 9, 0xFF, true, true},  // only bits 0 and 1 of the mode count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << " mode " << c.mode << " sel " << int(c.sel));
        EXPECT_EQ(ByteSelection::Counting(c.mode, c.sel).Takes(c.byte), c.counted);
        EXPECT_EQ(ByteSelection::Listing(c.mode, c.sel).Takes(c.byte), c.listed);
    }
}

// ---- random layouts and maps
struct RandomTable {
    // The input views the bytes of map: a later test edits map and expects the walks to see it.
    // Moving the struct keeps the view valid, but a copy would still look at the original's
    // buffer, and so would a map that had been reallocated.
    qtest::BbtGeometry g;
    std::vector<uint8_t> map;
    WalkInput in;
};

RandomTable MakeRandomTable(std::mt19937& rng) {
    // Three of the 24 entries are 0, so about one block in eight is good. The others mix single
    // categories, causes, and combinations such as 0xC4 that the exclusion bits must reject.
    static const uint8_t kBytes[] = {0x00, 0x00, 0x00, 0x80, 0x40, 0x30, 0x10, 0x20, 0x31, 0x32, 0x34, 0x38,
                                     0x39, 0x44, 0x41, 0x42, 0x81, 0x84, 0x88, 0x89, 0xC0, 0xC4, 0x0F, 0xFF};
    RandomTable t;
    t.g = qtest::RandomBbtGeometry(rng);
    t.map.assign(t.g.MapBytes(), 0);
    for (auto& b : t.map) b = kBytes[rng() % sizeof kBytes];
    t.in.map = t.map;
    // The geometry goes through the record bytes and back, so the walks run on what DecodeLayout
    // gives.
    t.in.layout = DecodeLayout(qtest::MakeBbtParameter(t.g).data());
    t.in.channelCount = t.g.channels;
    t.in.diesPerCe = t.g.diesPerCe;
    return t;
}

// A CE map of 0 means no filter; otherwise only CEs 0 to 15 can be counted, one per bit. Sparse
// numbering adds a second filter, and a CE must pass both.
bool OracleCeCounted(const WalkInput& in, uint32_t i) {
    if (in.ceMap != 0 && (i >= 16 || !(in.ceMap >> i & 1))) return false;
    if (in.sparseCeNumbering != 0 && !(in.cePresentMask >> i & 1)) return false;
    return true;
}

// The filters vary with the round number: a CE map when the remainder by 3 is 1, sparse numbering
// when it is 2, and one die too many in every fourth round. Round 7 has both a CE map and the
// extra die. The fixed seed repeats the same layouts in every run.
TEST(BbtWalks, CountsMatchTheOracleForEveryModeAndSelector) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        RandomTable t = MakeRandomTable(rng);
        if (round % 3 == 1) t.in.ceMap = uint16_t(rng());
        if (round % 3 == 2) {
            t.in.sparseCeNumbering = 1;
            t.in.cePresentMask = rng();
        }
        // Some rounds ask for a die more than the map's die slots hold: its
        // rows alias the next die slot's, or reach past the map.
        if (round % 4 == 3) t.in.diesPerCe = t.g.diesPerCe + 1;
        const int ceCount = int(t.g.CeCount());
        for (uint32_t mode : kModes)
            for (uint8_t sel : kSelectors) {
                PlaneCounts got;
                // The whole table is compared below, so the cells of skipped CEs and dies must
                // come out as zero too.
                CountPerPlane(t.in, ceCount, ByteSelection::Counting(mode, sel), got);
                PlaneCounts want{};
                for (uint32_t i = 0; i < uint32_t(ceCount); ++i) {
                    if (!OracleCeCounted(t.in, i)) continue;
                    for (uint32_t d = 0; d < t.in.diesPerCe; ++d) {
                        // A first pass over the die decides whether it fits, since one position
                        // past the map drops the whole die, including rows that would fit. An
                        // absent CE has no positions: it passes here and adds nothing in the
                        // second pass.
                        bool inside = true;
                        for (uint32_t r = 0; r < t.g.rowsPerDie; ++r)
                            for (uint32_t p = 0; p < t.g.planeNum; ++p) {
                                auto spot = qtest::BbtPosition(t.g, i, d, r, p);
                                inside = inside && (!spot || spot->index < t.map.size());
                            }
                        if (!inside) continue;  // a die reaching past the map is not counted
                        for (uint32_t r = 0; r < t.g.rowsPerDie; ++r)
                            for (uint32_t p = 0; p < t.g.planeNum; ++p) {
                                auto spot = qtest::BbtPosition(t.g, i, d, r, p);
                                if (spot && OracleTakes(false, mode, sel, t.map[spot->index])) ++want[i][d][p];
                            }
                    }
                }
                ASSERT_EQ(got, want) << "round " << round << " mode " << mode << " sel " << int(sel);
            }
    }
}

TEST(BbtWalks, ListsMatchTheOracleForEveryModeAndSelector) {
    std::mt19937 rng(99);
    for (int round = 0; round < 30; ++round) {
        RandomTable t = MakeRandomTable(rng);
        for (uint32_t mode : kModes)
            for (uint8_t sel : kSelectors)
                for (uint32_t ce = 0; ce < t.g.CeCount(); ++ce)
                    for (uint32_t d = 0; d < t.g.diesPerCe; ++d) {
                        // The 77 tells the two outcomes apart: an absent CE leaves it in place, a
                        // present one must remove it even when no block matches.
                        std::vector<uint32_t> got = {77};
                        const bool present = CollectBlocks(t.in, ce, d, ByteSelection::Listing(mode, sel), got);
                        if (t.g.ceIndex[ce] == '?') {
                            ASSERT_FALSE(present);
                            ASSERT_EQ(got, std::vector<uint32_t>{77});  // left as it was
                            continue;
                        }
                        // Built row by row and plane by plane within the row; the vectors are
                        // compared as they are, so the order of the list is checked too.
                        std::vector<uint32_t> want;
                        for (uint32_t r = 0; r < t.g.rowsPerDie; ++r)
                            for (uint32_t p = 0; p < t.g.planeNum; ++p) {
                                auto spot = qtest::BbtPosition(t.g, ce, d, r, p);
                                if (OracleTakes(true, mode, sel, t.map[spot->index])) want.push_back(spot->block);
                            }
                        ASSERT_EQ(got, want) << "round " << round << " mode " << mode << " sel " << int(sel);
                    }
    }
}

// Checks that positions do not collide, that they stay inside the map, and that GetBlockByte leads
// from a block number back to the byte the listing came from.
TEST(BbtWalks, RandomLayoutsGiveDistinctBlocksThatAreFoundAgain) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        RandomTable t = MakeRandomTable(rng);
        std::fill(t.map.begin(), t.map.end(), 0);
        std::set<std::size_t> used;
        // Mark every position with a byte of its own (never 0).
        for (uint32_t ce = 0; ce < t.g.CeCount(); ++ce)
            for (uint32_t d = 0; d < t.g.diesPerCe; ++d)
                for (uint32_t r = 0; r < t.g.rowsPerDie; ++r)
                    for (uint32_t p = 0; p < t.g.planeNum; ++p)
                        if (auto spot = qtest::BbtPosition(t.g, ce, d, r, p)) {
                            ASSERT_LT(spot->index, t.map.size());
                            ASSERT_TRUE(used.insert(spot->index).second) << "two blocks on one position";
                            // The values run from 1 to 255 and then repeat: index 254 gives 255,
                            // index 255 gives 1. Being nonzero, they are all taken by the 0xFF
                            // mask below.
                            t.map[spot->index] = uint8_t(1 + spot->index % 255);
                        }
        const ByteSelection any = ByteSelection::Masked(0xFF, 0);
        for (uint32_t ce = 0; ce < t.g.CeCount(); ++ce)
            for (uint32_t d = 0; d < t.g.diesPerCe; ++d) {
                std::vector<uint32_t> list;
                if (!CollectBlocks(t.in, ce, d, any, list)) continue;
                // Every position of a present CE was marked, so a die lists rows times planes
                // blocks. A smaller number would mean that the walk and BbtPosition disagree.
                ASSERT_EQ(list.size(), std::size_t(t.g.rowsPerDie) * t.g.planeNum);
                ASSERT_EQ(std::set<uint32_t>(list.begin(), list.end()).size(), list.size());
                for (uint32_t r = 0; r < t.g.rowsPerDie; ++r)
                    for (uint32_t p = 0; p < t.g.planeNum; ++p) {
                        auto spot = qtest::BbtPosition(t.g, ce, d, r, p);
                        ASSERT_EQ(GetBlockByte(t.in, spot->block, ce, d), t.map[spot->index]);
                    }
            }
    }
}

// Each CE has 8 blocks, all early bad. Map 0x0005 admits CEs 0 and 2, so -1, which asks for all
// CEs, gives 16; with the map at 0 the CEs from 16 up count as well and the total is 20 x 8 = 160.
TEST(BbtWalks, CeMapCountsOnlyItsCesAndNothingFromSixteenUp) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(20, 1, 1, 8);
    std::vector<uint8_t> map(g.MapBytes(), 0x80);
    WalkInput in{map, DecodeLayout(qtest::MakeBbtParameter(g).data()), 1, 1};
    in.ceMap = 0x0005;
    PlaneCounts counts;
    CountPerPlane(in, 20, ByteSelection::Counting(1, 0), counts);
    for (int ce = 0; ce < 20; ++ce) EXPECT_EQ(counts[ce][0][0], (ce == 0 || ce == 2) ? 8 : 0) << ce;
    EXPECT_EQ(CountCategory(in, 20, -1, 0x80, 0), 16);
    EXPECT_EQ(CountCategory(in, 20, 2, 0x80, 0), 8);
    EXPECT_EQ(CountCategory(in, 20, 1, 0x80, 0), 0);
    in.ceMap = 0;
    EXPECT_EQ(CountCategory(in, 20, -1, 0x80, 0), 160);
}

// The four totals are early, RDT, later and good. Good is what the first three leave: 1000 - 10 -
// 3 - 5 = 982, made of 980 zero bytes and the two 0x30.
TEST(BbtWalks, TotalsCountALaterByteWithoutACauseAsGood) {
    // 1,000 positions: 10 early, 3 RDT, 5 later with a cause, 2 later without.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 1000);
    std::vector<uint8_t> map(g.MapBytes(), 0);
    std::fill_n(map.begin(), 10, 0x84);
    std::fill_n(map.begin() + 10, 3, 0x40);
    std::fill_n(map.begin() + 13, 5, 0x31);
    std::fill_n(map.begin() + 18, 2, 0x30);
    WalkInput in{map, DecodeLayout(qtest::MakeBbtParameter(g).data()), 1, 1};
    EXPECT_EQ(CountTotals(in, 1), (std::array<int, 4>{10, 3, 5, 982}));
}

// Cause 0 accepts whatever cause the byte has; a nonzero one must be present in it. Category 0xB0
// with cause 0x01 therefore drops 0x84 and keeps 0x81 and 0x31.
TEST(BbtWalks, TextListingTakesCategoryAndCause) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 2, 4);
    g.rowsPerUnit = 100;
    std::vector<uint8_t> map(g.MapBytes(), 0);
    map[0] = 0x84;  // block 0
    map[3] = 0x81;  // block 3
    map[5] = 0x31;  // block 5
    WalkInput in{map, DecodeLayout(qtest::MakeBbtParameter(g).data()), 1, 1};
    std::vector<uint32_t> list;
    int count = -1;
    ASSERT_TRUE(CollectBlocksForText(in, 0, 0, 0x80, 0, list, count));
    EXPECT_EQ(list, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(count, 2);
    // The list and count of the first call are passed in again: both are replaced, so the count is
    // 2 and not 4.
    ASSERT_TRUE(CollectBlocksForText(in, 0, 0, 0xB0, 0x01, list, count));
    EXPECT_EQ(list, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(count, 2);
}

TEST(BbtWalks, AMapShorterThanItsPositionsIsNeverReadPastItsEnd) {
    // The record claims 64 rows but the map holds 16: dies whose rows do not
    // fit are not walked.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 4, 64);
    // The layout needs 2 x 4 x 64 = 512 bytes against the 64 here. They are all 0xFF, so a single
    // byte taken from a partly fitting die would show up in the counts.
    std::vector<uint8_t> map(64, 0xFF);
    WalkInput in{map, DecodeLayout(qtest::MakeBbtParameter(g).data()), 1, 1};
    PlaneCounts counts;
    CountPerPlane(in, 2, ByteSelection::Counting(3, 0xFF), counts);
    EXPECT_EQ(counts[0][0][0], 0);
    std::vector<uint32_t> list;
    // True with an empty list: the CE exists but its die is not walked. False is kept for a CE
    // without a position.
    EXPECT_TRUE(CollectBlocks(in, 0, 0, ByteSelection::Masked(0xFF, 0), list));
    EXPECT_TRUE(list.empty());
    // Block 0 itself lies inside the map, yet the answer is 0 because the die as a whole does not
    // fit.
    EXPECT_EQ(GetBlockByte(in, 0, 0, 0), 0);
}

}  // namespace
