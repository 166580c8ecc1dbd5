// The RDT result station's texts and checks without a drive.
#include <gtest/gtest.h>

#include "flows/stations/RdtResultRules.h"

namespace {

// Results 19 and 20 share the code I_T55, so only the message tells them apart and both fields are
// compared. The unmatched values include 16 and 22, the neighbours just outside 17 to 21.
TEST(RdtResultCodes, BurnInOutcomesHaveTheirCodesAndOthersNone) {
    struct Case {
        int32_t result;
        const char* code;
        const char* message;
    };
    for (const Case& c : {Case{17, "I_T52", "RDT_RESULT_FLH_TEST_TIME_OUT"}, Case{18, "I_T53", "RDT_RESULT_FLH_TEST_BB_OVER"},
                          Case{19, "I_T55", "RDT_RESULT_FLH_ID_ERROR"}, Case{20, "I_T55", "RDT_RESULT_FLH_ID_MISS_ERROR"},
                          Case{21, "I_T54", "RDT_RESULT_SYS_BlK_ERROR"}}) {
        const auto own = rdtresult::BurnInResultCode(c.result);
        // Stops the test when no code comes back, because the next lines dereference the result.
        ASSERT_TRUE(own) << c.result;
        EXPECT_EQ(own->code, c.code);
        EXPECT_EQ(own->message, c.message);
    }
    for (int32_t other : {0, 1, 16, 22, 0x21}) EXPECT_FALSE(rdtresult::BurnInResultCode(other)) << other;
}

// The second argument decides only on 24 slots: false is refused there but accepted on 8 and 16. A
// false first argument is refused even on 8.
TEST(RdtResultCodes, RunningCodeBySlotCount) {
    EXPECT_FALSE(rdtresult::RunningCodeAccepted(true, false, 24)) << "normal firmware on 24 slots";
    EXPECT_TRUE(rdtresult::RunningCodeAccepted(true, true, 24));
    EXPECT_TRUE(rdtresult::RunningCodeAccepted(true, false, 8));
    EXPECT_TRUE(rdtresult::RunningCodeAccepted(true, false, 16));
    EXPECT_FALSE(rdtresult::RunningCodeAccepted(false, false, 8)) << "boot or burner code";
}

// Both flags set keep the label from being rebuilt on 8 slots, but not on 16; one flag alone does
// not stop it on 8.
TEST(RdtResultLabel, OnlyTheBadBlockFailureOnSummarisingBoardsIsRebuilt) {
    EXPECT_TRUE(rdtresult::RebuildsFailLabel("F_T31", 8, 0, 0));
    EXPECT_TRUE(rdtresult::RebuildsFailLabel("F_T31", 8, 1, 0));
    EXPECT_TRUE(rdtresult::RebuildsFailLabel("F_T31", 16, 1, 1));
    EXPECT_FALSE(rdtresult::RebuildsFailLabel("F_T31", 8, 1, 1)) << "the bin label stands";
    EXPECT_FALSE(rdtresult::RebuildsFailLabel("F_T31", 24, 0, 0));
    EXPECT_FALSE(rdtresult::RebuildsFailLabel("I_T53", 8, 0, 0));
    EXPECT_EQ(rdtresult::FailLabelHeader(8, true), "CE:AllB/OB/RB*");
    EXPECT_EQ(rdtresult::FailLabelHeader(8, false), "CE:OB/RB*");
    EXPECT_EQ(rdtresult::FailLabelHeader(16, true), "");
    EXPECT_EQ(rdtresult::SummaryFlags(8), 11);
    EXPECT_EQ(rdtresult::SummaryFlags(16), 10);
}

TEST(RdtResultCapacity, TargetAgainstThePhysicalSize) {
    struct Case {
        const char* text;
        uint32_t physical;
        bool fits;
    };
    // A target of 256 needs 256 * 1024 = 262144, so one less fails. The padded " 256 " must fail
    // as well, which shows it is read as a number and not as a text without a target. 4194304 *
    // 1024 is 2^32, which would wrap to 0 and fit everything.
    for (const Case& c : {Case{"256", 262144, true}, Case{"256", 262143, false}, Case{" 256 ", 262143, false},
                          Case{"", 1, true}, Case{"default", 1, true}, Case{"MaxSize", 1, true},
                          // 4 TiB and more must not wrap in 32 bits.
                          Case{"4194304", 262144, false}}) {
        EXPECT_EQ(rdtresult::CapacityFits(c.text, c.physical), c.fits) << c.text << " " << c.physical;
    }
}

// On 8 slots the first flag replaces header and summary with the bin text, whatever the second
// says. 16 slots ignore both flags, and 24 show the bare word.
TEST(RdtResultTexts, PassTextsBySlotCount) {
    EXPECT_EQ(rdtresult::LogPassText(8, false, false, "S*", "B*"), "Pass*CE:OB/RB*S*");
    EXPECT_EQ(rdtresult::LogPassText(8, false, true, "S*", "B*"), "Pass*CE:AllB/OB/RB*S*");
    EXPECT_EQ(rdtresult::LogPassText(8, true, true, "S*", "B*"), "Pass*B*");
    EXPECT_EQ(rdtresult::LogPassText(16, true, true, "S*", "B*"), "Pass*S*");
    EXPECT_EQ(rdtresult::LogPassText(24, false, false, "S*", "B*"), "Pass");
    EXPECT_EQ(rdtresult::TablePassText(8, "S*"), "Pass*CE:OB+OLB/RB*S*");
    EXPECT_EQ(rdtresult::TablePassText(16, "S*"), "Pass*S*");
    EXPECT_EQ(rdtresult::WithSystemInfoLetter("I_x08"), "I_S08");
    EXPECT_EQ(rdtresult::WithSystemInfoLetter("I_C13"), "I_C13");
}

}  // namespace
