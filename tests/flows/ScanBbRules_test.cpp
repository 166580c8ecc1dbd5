// The ScanBB judgement without a drive: block records built by hand at the
// record's byte offsets, the limit, the counts, the summary and slot texts.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BlockInfoRecord.h"
#include "flows/stations/ScanBbRules.h"

namespace {

using scanbb::Grade;

// Writes a little-endian word at a byte offset of the record.
void Put(bbt::BlockInfoRecord& record, std::size_t offset, uint32_t value) {
    uint8_t* at = record.Data() + offset;
    // Stores the low byte first by shifting, so the layout does not depend on the host's byte
    // order. The offset is not checked; callers must stay inside the record.
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}
// The early-bad words follow a 12-byte start. Strides of 256, 16 and 4 bytes leave room for 16
// dies of 4 planes in each CE: CE 0, die 1, plane 1 is at 12 + 16 + 4 = 32.
std::size_t EarlyAt(int ce, int die, int plane) { return 12 + 256 * std::size_t(ce) + 16 * std::size_t(die) + 4 * std::size_t(plane); }
// Field 0 RB, 1 erase, 2 program, 3 read.
std::size_t PlaneAt(int ce, int die, int plane, int field) {
    // The later-bad area uses the same nesting with 52 bytes per plane, so 4 planes make 208 and
    // 16 dies make 3328. Field 2 of CE 0, die 1, plane 1 is at 16396 + 208 + 52 + 8 = 16664.
    return 16396 + 3328 * std::size_t(ce) + 208 * std::size_t(die) + 52 * std::size_t(plane) + 4 * std::size_t(field);
}

struct LimitCase {
    const char* name;
    uint32_t blocksPerCe, percent, dies, planes, offset, expected;
};
class PlaneLimitTest : public testing::TestWithParam<LimitCase> {};
TEST_P(PlaneLimitTest, Computes) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(scanbb::PlaneLimit(c.blocksPerCe, c.percent, c.dies, c.planes, c.offset), c.expected);
}
// Each division truncates before the next one, so the order is part of the rule. An offset above
// the limit must stop at 0, because 30 - 31 in unsigned arithmetic would give a huge limit that no
// drive exceeds. In the last case 0x80000000 * 2 is 2^32, which leaves 0 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaneLimitTest,
    testing::Values(LimitCase{"Plain", 4096, 3, 2, 2, 0, 30},          // 4096*3/100 = 122 / 2 = 61 / 2 = 30
                    LimitCase{"OrderTruncates", 1000, 5, 3, 1, 0, 16},  // 50 / 3 = 16
                    LimitCase{"OffsetSubtracted", 4096, 3, 2, 2, 10, 20},
                    LimitCase{"OffsetAboveLimit", 4096, 3, 2, 2, 31, 0},
                    LimitCase{"OffsetEqualLimit", 4096, 3, 2, 2, 30, 0},
                    // Garbled geometry: no division by zero, the limit is 0.
                    LimitCase{"ZeroDies", 4096, 3, 0, 2, 0, 0}, LimitCase{"ZeroPlanes", 4096, 3, 2, 0, 0, 0},
                    // Unsigned 32-bit multiplication wraps as the stored words do.
                    LimitCase{"Unsigned32", 0x80000000u, 2, 1, 1, 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ScanBbCounts, ReadsTheRecordAtItsOffsetsAndJudgesEveryPlane) {
    bbt::BlockInfoRecord record;
    // CE 0 die 1 plane 1: 2 early + RB 1 + E 1 + P 1 + R 1 = 6 > 5.
    Put(record, EarlyAt(0, 1, 1), 2);
    // The plane's early blocks and its four later fields are added for the judgement. Each field
    // is 1 here, so leaving out any one of them would give 5, which is not over the limit.
    Put(record, PlaneAt(0, 1, 1, 0), 1);
    Put(record, PlaneAt(0, 1, 1, 1), 1);
    Put(record, PlaneAt(0, 1, 1, 2), 1);
    Put(record, PlaneAt(0, 1, 1, 3), 1);
    // CE 3 die 0 plane 0: exactly the limit, not over.
    Put(record, EarlyAt(3, 0, 0), 5);
    // CE 5: plane 2 is beyond a 2-plane drive: counted, never judged.
    Put(record, EarlyAt(5, 0, 2), 50);
    Put(record, PlaneAt(5, 0, 2, 2), 3);
    // CE 7: die 2 is beyond a 2-die drive: neither judged nor counted.
    Put(record, EarlyAt(7, 2, 0), 50);
    // CE 15 over.
    Put(record, PlaneAt(15, 0, 0, 0), 6);

    // Two dies, two planes and a limit of 5. The dies bound both counting and judging, while the
    // planes bound only the judging.
    const scanbb::Counts c = scanbb::CountRecord(record, 2, 2, 5);
    EXPECT_TRUE(c.anyOver);
    EXPECT_TRUE(c.overLimit[0]);
    // The sum must exceed the limit: 5 against 5 passes.
    EXPECT_FALSE(c.overLimit[3]);
    EXPECT_FALSE(c.overLimit[5]);
    EXPECT_FALSE(c.overLimit[7]);
    EXPECT_TRUE(c.overLimit[15]);
    EXPECT_EQ(c.ob[0], 2);
    EXPECT_EQ(c.rb[0], 1);
    EXPECT_EQ(c.p[0], 1u);
    EXPECT_EQ(c.ob[5], 50);
    EXPECT_EQ(c.p[5], 3u);
    // Die 2 lies outside the two-die drive, so its 50 blocks must not show up even in the counts.
    EXPECT_EQ(c.ob[7], 0);
    EXPECT_EQ(c.rb[15], 6);
    EXPECT_EQ(c.eTotal, 1u);
    // 1 from CE 0 and 3 from the unjudged plane of CE 5.
    EXPECT_EQ(c.pTotal, 4u);
    EXPECT_EQ(c.rTotal, 1u);

    EXPECT_FALSE(scanbb::CountRecord(bbt::BlockInfoRecord{}, 2, 2, 0).anyOver) << "a clean record passes a 0 limit";
    // A limit of 0 (offset above the limit) fails any bad block.
    bbt::BlockInfoRecord one;
    Put(one, EarlyAt(4, 0, 0), 1);
    EXPECT_TRUE(scanbb::CountRecord(one, 1, 1, 0).overLimit[4]);
}

TEST(ScanBbCounts, ProgramToReadMovesAtMostTen) {
    struct Case {
        uint32_t p, r, expectP, expectR;
    };
    // Up to ten program failures move over and their sum with the read failures stays the same: 15
    // and 2 become 5 and 12, while 7 and 1 become 0 and 8.
    for (const Case& k : {Case{7, 1, 0, 8}, Case{10, 0, 0, 10}, Case{15, 2, 5, 12}, Case{0, 3, 0, 3}}) {
        scanbb::Counts c;
        c.pTotal = k.p;
        c.rTotal = k.r;
        scanbb::MoveProgramToRead(c);
        EXPECT_EQ(c.pTotal, k.expectP) << k.p;
        EXPECT_EQ(c.rTotal, k.expectR) << k.p;
    }
}

// Bit n stands for CE n. A map other than 0 wins over the mask, and the mask is cut to 16 bits, so
// 0x1000F gives 0x000F. With the flag off and no map, all 16 are shown.
TEST(ScanBbSummary, ShownCesComeFromTheMapTheMaskOrAll) {
    EXPECT_EQ(scanbb::ShownCes(0x0005, true, 0xFF), 0x0005);
    EXPECT_EQ(scanbb::ShownCes(0, true, 0x1000F), 0x000F);
    EXPECT_EQ(scanbb::ShownCes(0, false, 0x0F), 0xFFFF);
}

TEST(ScanBbSummary, EightSlotsListEveryShownCeWithTheBoardPositionOfAFailingOne) {
    scanbb::Counts c;
    c.ob[1] = 3;
    c.rb[1] = 2;
    c.p[1] = 1;
    c.overLimit[1] = true;
    c.ob[2] = 4;
    // The three totals are set apart from the per-CE counts because the summary prints them as
    // they are. They therefore stay at 1, 2 and 3 even when the CEs behind them are hidden,
    // whereas OB/RB is summed over the shown CEs: 3 + 4 and 2.
    c.pTotal = 1;
    c.eTotal = 2;
    c.rTotal = 3;
    // Stands in for the board lookup; CE 1 becomes U11. Only a CE over the limit prints its
    // position.
    auto position = [](int ce) { return "U" + std::to_string(ce + 10); };
    EXPECT_EQ(scanbb::SummaryText(c, 0x0007, 8, position),
              "00: 0/ 0 (P: 0)*01: 3/ 2 (P: 1):X[U11]*02: 4/ 0 (P: 0)*OB/RB:7/2*P OLB+RB:1*E OLB+RB:2*R OLB+RB:3*");
    // A CE not shown adds nothing, not even to the totals.
    EXPECT_EQ(scanbb::SummaryText(c, 0x0001, 8, position), "00: 0/ 0 (P: 0)*OB/RB:0/0*P OLB+RB:1*E OLB+RB:2*R OLB+RB:3*");
    // Other slot counts: totals only.
    EXPECT_EQ(scanbb::SummaryText(c, 0xFFFF, 16, position), "OB/RB:7/2*P OLB+RB:1*E OLB+RB:2*R OLB+RB:3*");
    // All 16 CEs on 8 slots.
    const std::string all = scanbb::SummaryText(scanbb::Counts{}, 0xFFFF, 8, position);
    // The totals must follow directly after CE 15, so the list ends with the sixteenth entry.
    EXPECT_NE(all.find("15: 0/ 0 (P: 0)*OB/RB:0/0*"), std::string::npos) << all;
}

struct SlotTextCase {
    const char* name;
    int32_t slots;
    Grade grade;
    std::string expected;
};
class ScanBbSlotText : public testing::TestWithParam<SlotTextCase> {};
TEST_P(ScanBbSlotText, BySlotCountAndGrade) {
    const SlotTextCase& c = GetParam();
    // The short summary and bin texts are markers that show which one the grade picked, and where
    // it was put.
    EXPECT_EQ(scanbb::SlotText(c.grade, c.slots, "S*", "CE:Bin number*"), c.expected);
}
// Small capacity is the odd one: 8 slots show the bin text instead of the summary, 16 put the
// summary right after "Pass" without a star, and 24 show neither. A drive over the limit never
// gets the word "Pass".
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanBbSlotText,
    testing::Values(SlotTextCase{"Eight_Over", 8, Grade::OverLimit, "CE:OB/RB*S*"},
                    SlotTextCase{"Eight_Small", 8, Grade::SmallCapacity, "PassCE:Bin number*"},
                    SlotTextCase{"Eight_AutoDefault", 8, Grade::AutoCapToDefault, "Pass-Bin1*CE:OB/RB*S*"},
                    SlotTextCase{"Eight_Plain", 8, Grade::Plain, "Pass*CE:OB/RB*S*"},
                    SlotTextCase{"Sixteen_Over", 16, Grade::OverLimit, "S*"},
                    SlotTextCase{"Sixteen_Small", 16, Grade::SmallCapacity, "PassS*"},
                    SlotTextCase{"Sixteen_AutoDefault", 16, Grade::AutoCapToDefault, "Pass-Bin1*S*"},
                    SlotTextCase{"Sixteen_Plain", 16, Grade::Plain, "Pass*S*"},
                    SlotTextCase{"TwentyFour_Over", 24, Grade::OverLimit, "S*"},
                    SlotTextCase{"TwentyFour_Small", 24, Grade::SmallCapacity, "Pass"},
                    SlotTextCase{"TwentyFour_AutoDefault", 24, Grade::AutoCapToDefault, "Pass-Bin1*"},
                    SlotTextCase{"TwentyFour_Plain", 24, Grade::Plain, "Pass*"}),
    [](const auto& test) { return std::string(test.param.name); });

// Over the limit wins even when the capacity is small too. A chosen size of 0 means no choice and
// must not count as below 120, an equal size is not small, and with the flag off the sizes do not
// matter.
TEST(ScanBbGrade, OverLimitFirstThenSmallCapacity) {
    EXPECT_EQ(scanbb::ChooseGrade(true, true, 60, 120), Grade::OverLimit);
    EXPECT_EQ(scanbb::ChooseGrade(false, true, 60, 120), Grade::SmallCapacity);
    EXPECT_EQ(scanbb::ChooseGrade(false, true, 0, 120), Grade::AutoCapToDefault) << "the scan chose nothing";
    EXPECT_EQ(scanbb::ChooseGrade(false, true, 120, 120), Grade::AutoCapToDefault);
    EXPECT_EQ(scanbb::ChooseGrade(false, false, 60, 120), Grade::Plain);
}

TEST(ScanBbSettings, AutoCapacityToDefaultSurvivesOnlyMaxSizeOrThePhysicalSize) {
    struct Case {
        const char* setSsdSize;
        const char* capacity;
        uint32_t physicalMb;
        bool keeps;
    };
    // The set size comes first and the capacity text counts only when it is empty or "0", so "120"
    // loses even beside MaxSize. 128 * 1024 = 131072 has to match the physical size exactly;
    // 131071 does not.
    for (const Case& c : {Case{"0", "MaxSize", 131072, true}, Case{"", " MaxSize ", 131072, true},
                          Case{" 128 ", "", 131072, true}, Case{"120", "MaxSize", 131072, false},
                          Case{"0", "", 131072, false}, Case{"128", "", 131071, false}}) {
        const std::string text = scanbb::SizeText(c.setSsdSize, c.capacity);
        EXPECT_EQ(scanbb::KeepsAutoCapToDefault(text, c.physicalMb), c.keeps)
            << "'" << c.setSsdSize << "' '" << c.capacity << "' " << c.physicalMb;
    }
}

// The refusal on 8 slots needs both flags; either the second at 0 or a board of 16 slots lets the
// same kind of failure through. F_T34 is refused with both flags at 0, so there the code alone
// decides.
TEST(ScanBbSettings, OnlyTheOverLimitCodesAreToleratedAndNotForBinGradingOnEightSlots) {
    EXPECT_TRUE(scanbb::ScanFailureTolerated("F_J10", 16, 1, 1));
    EXPECT_TRUE(scanbb::ScanFailureTolerated("F_J27", 8, 1, 0));
    EXPECT_TRUE(scanbb::ScanFailureTolerated("F_J10", 8, 0, 0));
    EXPECT_FALSE(scanbb::ScanFailureTolerated("F_J10", 8, 1, 1));
    EXPECT_FALSE(scanbb::ScanFailureTolerated("F_T34", 16, 0, 0));
}

}  // namespace
