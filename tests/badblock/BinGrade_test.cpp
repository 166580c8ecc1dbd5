// Bin grading from a block-information record, the bin label, and the
// record's two forms.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BinGrade.h"
#include "badblock/BlockInfoRecord.h"

namespace {

using namespace bbt;

// Builds records of bad-block counts by CE, die and plane, grades them with GradeBins and compares
// the grades and the text made from them. The worst plane of a CE is held against a limit worked
// out in whole numbers from blocks, percent, dies and planes, so the tests pick counts at the
// limit and one above it. CapacityInput and SetWorstPlane supply the common input; a test then
// changes the one or two fields it is about. The record tests read raw bytes through this helper,
// which joins four bytes lowest first, so they check the stored layout and not the host's byte
// order.
uint32_t At(const BlockInfoRecord& r, std::size_t offset) {
    const uint8_t* p = r.Data() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(BlockInfoRecord, FieldsSitAtTheirDocumentedOffsets) {
    BlockInfoRecord r;
    r.SetSignature(BlockInfoRecord::Form::CheckScan);
    r.SetLimit(33);
    r.SetEarlyBad(2, 3, 1, 7);
    r.SetLaterBad(63, 15, 3, 9);
    EXPECT_EQ(0, std::memcmp(r.Data(), "SCA2", 4));
    EXPECT_EQ(At(r, 4), 33u);
    // The early table starts at 12 with 256 bytes per CE, 16 per die and 4 per plane, so CE 2, die
    // 3, plane 1 is at 12 + 512 + 48 + 4 = 576.
    EXPECT_EQ(At(r, 12 + 2 * 256 + 3 * 16 + 1 * 4), 7u);
    // The later table starts where 64 CEs of 256 bytes end: 12 + 16,384 = 16,396. CE 63, die 15,
    // plane 3 is its last plane entry, so a stride that is off shows here first.
    EXPECT_EQ(At(r, 16396 + 63 * 3328 + 15 * 208 + 3 * 52), 9u);
    // Nothing else was written.
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < BlockInfoRecord::kSize; ++i) nonZero += r.Data()[i] != 0;
    // Four signature bytes, then one byte each for 33, 7 and 9, which fit in the low byte of their
    // words. This also needs a new record to start out zeroed.
    EXPECT_EQ(nonZero, 4u + 1 + 1 + 1);

    BlockInfoRecord rdt;
    rdt.SetSignature(BlockInfoRecord::Form::Rdt);
    rdt.AddLaterBad(1, 2, 3, 5, 2);
    rdt.AddLaterBad(1, 2, 3, 6, 2);  // the RDT form accumulates
    rdt.SetCeBitMap(0xA55A);
    EXPECT_EQ(0, std::memcmp(rdt.Data(), "RDT\0", 4));
    // The last argument of AddLaterBad picks a 4-byte word inside the plane's 52 bytes: category 2
    // is at + 8. The two calls add up to 5 + 6 = 11.
    EXPECT_EQ(At(rdt, 16396 + 3328 + 2 * 208 + 3 * 52 + 8), 11u);
    // The CE bit map follows the later table directly, 16,396 + 64 x 3,328 = 229,388, and is
    // stored low byte first.
    EXPECT_EQ(rdt.Data()[229388], 0x5A);
    EXPECT_EQ(rdt.Data()[229389], 0xA5);
}

// One CE, die 0: its worst plane holds `bad` (early and later together).
void SetWorstPlane(BlockInfoRecord& r, int ce, uint32_t early, uint32_t later, int plane = 2, int die = 0) {
    r.SetEarlyBad(ce, die, plane, early);
    r.SetLaterBad(ce, die, plane, later);
}

// The percents stay at zero here, which means no capacity bin is set until a test fills one in.
BinGradeInput CapacityInput() {
    BinGradeInput in;
    in.cePresentMask = 0x3;  // two CEs, dense
    in.blocksPerCe = 4096;
    in.diesPerCe = 1;
    in.planeCount = 4;
    return in;
}

TEST(BinGrade, CapacityLimitIsMetAtItsValueAndMissedAboveIt) {
    // 4,096 x 2 / 100 / 1 / 4 = 20 bad blocks per plane.
    BlockInfoRecord r;
    // 12 + 8 = 20 is at the limit and passes; the 12 + 9 = 21 of CE 1 is one over. Neither half
    // exceeds 20 alone, so the test fails if early and later are not summed.
    SetWorstPlane(r, 0, 12, 8);
    SetWorstPlane(r, 1, 12, 9);
    BinGradeInput in = CapacityInput();
    in.capacityPercent[0] = 2;
    const BinGradeResult out = GradeBins(r, in);
    EXPECT_EQ(out.grade[0], 1);
    EXPECT_EQ(out.grade[1], kGradeNg);
    // The text is the lines joined by '*'. The brackets hold the CE's label and stay, empty, when
    // there is none.
    EXPECT_EQ(out.text, "CE:Bin number*CE0:Bin 1[]*CE1:NG[]");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"CE:Bin number", "CE0:Bin 1[]", "CE1:NG[]"}));
}

TEST(BinGrade, TheLowestBinMetWins) {
    // Bin 1: 240 GB at 2 % -> 20; bin 2: 120 GB at 4 % -> 40.
    BlockInfoRecord r;
    SetWorstPlane(r, 0, 30, 0);
    // Die 7 lies beyond the single die of the input, yet its 41 still decides the grade: the die
    // count divides the limit but does not bound the search for the worst plane.
    SetWorstPlane(r, 1, 41, 0, 1, 7);
    BinGradeInput in = CapacityInput();
    in.capacityPercent = {2, 4};
    in.ceLabels[0] = "U1";
    in.ceLabels[1] = "U2";
    const BinGradeResult out = GradeBins(r, in);
    EXPECT_EQ(out.text, "CE:Bin number*CE0:Bin 2[U1]*CE1:NG[U2]");
}

TEST(BinGrade, TheOffsetIsTakenOffTheLimitAndFlooredAtZero) {
    BlockInfoRecord r;
    SetWorstPlane(r, 0, 15, 0);
    SetWorstPlane(r, 1, 0, 0);
    BinGradeInput in = CapacityInput();
    in.capacityPercent[0] = 2;
    in.offset = 5;  // 20 - 5 = 15
    EXPECT_EQ(GradeBins(r, in).grade[0], 1);
    // The limit must stop at 0 and not go negative or wrap round: CE 1 without bad blocks still
    // meets it, CE 0 with 15 does not.
    in.offset = 500;  // not above: 0
    const BinGradeResult out = GradeBins(r, in);
    EXPECT_EQ(out.grade[0], kGradeNg);
    EXPECT_EQ(out.grade[1], 1);
}

TEST(BinGrade, CeSelection) {
    // A CE map that is not zero decides alone: 0x0005 selects CEs 0 and 2, although the presence
    // mask has CE 1 as well.
    EXPECT_EQ(SelectGradedCes(0x0005, 0, 0xFFFF)[2], true);
    EXPECT_EQ(SelectGradedCes(0x0005, 0, 0xFFFF)[1], false);
    // With no map and a second argument of 1, the mask bits are the CE numbers; 0xA0 has bits 5
    // and 7 set. With 0, just the number of set bits counts.
    const auto sparse = SelectGradedCes(0, 1, 0x0000000000000A0ull);
    EXPECT_TRUE(sparse[5] && sparse[7] && !sparse[0] && !sparse[1]);
    const auto dense = SelectGradedCes(0, 0, 0x0000000000000A0ull);  // two present: CEs 0 and 1
    EXPECT_TRUE(dense[0] && dense[1] && !dense[2] && !dense[5]);
    // CEs from 16 up never take part.
    const auto wide = SelectGradedCes(0, 1, ~0ull);
    EXPECT_TRUE(wide[15]);
}

TEST(BinGrade, CeMapKeepsOnlyItsCesInTheText) {
    BlockInfoRecord r;
    BinGradeInput in = CapacityInput();
    in.cePresentMask = 0xF;
    in.ceMap = 0x0005;
    in.capacityPercent[0] = 2;
    EXPECT_EQ(GradeBins(r, in).text, "CE:Bin number*CE0:Bin 1[]*CE2:Bin 1[]");
}

TEST(BinGrade, NoCapacityBinsGiveAnXPerSelectedCe) {
    BlockInfoRecord r;
    const BinGradeResult out = GradeBins(r, CapacityInput());
    EXPECT_EQ(out.text, "CE:Bin number*CE0:x*CE1:x");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"CE:Bin number", "CE0:x", "CE1:x"}));
}

TEST(BinGrade, PlaneBinsGradeFourPlanesAndPlanePairs) {
    // 4-plane bin 1: 4,096 x 8 / 100 / 1 / 4 = 81; 2-plane bin 1: 0 %.
    BlockInfoRecord r;
    SetWorstPlane(r, 0, 1, 0, 0);    // CE0: one bad block in plane 0
    // 100 is above the 81 of the first two 4-plane bins but below the third, 4,096 x 80 / 100 / 1
    // / 4 = 819, so this CE lands in bin 3 until that bin is taken away below.
    SetWorstPlane(r, 1, 100, 0, 3);  // CE1: over every 4-plane limit
    BinGradeInput in = CapacityInput();
    in.planeBins = true;
    in.fourPlanePercent = {8, 8, 80};
    in.twoPlanePercent = {0, 0, 20};
    in.ceLabels[1] = "U9";
    const BinGradeResult out = GradeBins(r, in);
    // 2-plane bin 3: 4,096 x 20 / 100 / 1 / 2 = 409.
    EXPECT_EQ(out.text, "CE:Bin number*CE0[]:*4P:Bin1,    2P:Bin3*CE1[U9]:*4P:Bin3,    2P:Bin3");
    // The short list sets the other two percents to zero, so nothing above 81 is left to catch CE
    // 1.
    in.fourPlanePercent = {8};
    const BinGradeResult ng = GradeBins(r, in);
    EXPECT_EQ(ng.text, "CE:Bin number*CE0[]:*4P:Bin1,    2P:Bin3*CE1[U9]:*4P:NG,       2P:Bin3");
    // The line has no '*' before 4P while the text has one, so with plane bins the text is not
    // simply the lines joined.
    EXPECT_EQ(ng.lines[2], "CE1[U9]:4P:NG,       2P:Bin3");
}

TEST(BinGrade, PlaneBinsWithZeroTwoPlanePercentNeedCleanPairs) {
    BlockInfoRecord r;
    SetWorstPlane(r, 1, 0, 1, 1);
    BinGradeInput in = CapacityInput();
    in.planeBins = true;
    // The 2-plane percents stay at zero. Unlike a capacity percent of zero, that is a real bin
    // with limit 0: CE 0 gets bin 1, and one bad block costs CE 1 its grade.
    in.fourPlanePercent.fill(8);
    const BinGradeResult out = GradeBins(r, in);
    EXPECT_EQ(out.grade2[0], 1);
    EXPECT_EQ(out.grade2[1], kGradeNg);
}

TEST(BinGrade, ZeroDiesOrPlanesGiveAZeroLimitNotAFault) {
    BlockInfoRecord r;
    SetWorstPlane(r, 1, 1, 0);
    BinGradeInput in = CapacityInput();
    in.capacityPercent[0] = 2;
    // The limit divides by dies and by planes, so a zero in either has to give limit 0 before the
    // division: no bad blocks pass, one fails.
    in.diesPerCe = 0;
    const BinGradeResult out = GradeBins(r, in);
    EXPECT_EQ(out.grade[0], 1);
    EXPECT_EQ(out.grade[1], kGradeNg);
    in.planeBins = true;
    in.planeCount = 0;
    EXPECT_EQ(GradeBins(r, in).grade2[1], kGradeNg);
}

TEST(BinLabel, FirstBinTheSizeReaches) {
    // 240 GB needs 228,936 MB, 480 GB 457,862 MB.
    EXPECT_EQ(BinLabel({480, 240}, "ABCDE", 300000), "B2CD");
    EXPECT_EQ(BinLabel({480, 240}, "ABCDE", 457862), "B1CD");
    EXPECT_EQ(BinLabel({480, 240}, "ABCDE", 228935), "");
    // Zero sizes are skipped, not taken as reached, but they keep their place in the count, hence
    // bin 3.
    EXPECT_EQ(BinLabel({0, 0, 240}, "ABC", 228936), "B3C");
    // The label ends with the third and fourth characters of the text; a shorter text shortens the
    // label and does not fail.
    EXPECT_EQ(BinLabel({240}, "A", 300000), "B1");
    EXPECT_EQ(BinLabel({}, "ABCD", 300000), "");
}

}  // namespace
