// The InfoBlock record: template, text orders, date packing, readers' texts
// and the builder's capacity, cache and clock rules, against bytes written
// out by hand from the record's layout.
#include "firmware/InfoBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace infoblock;

// The expected image starts as all zeros and is compared whole, so a stray byte anywhere in the
// template fails. The 14 model bytes are laid over the blanks, which leaves spaces up to offset
// 77.
TEST(InfoBlockRecord, TemplateHoldsMarkPadsBlankTextsModelAndWwnPrefixOnly) {
    Image expected{};
    std::memcpy(expected.data(), "Morvek", 6);
    for (int i = 9; i <= 17; ++i) expected[i] = 0x0C;
    for (int i = 18; i <= 37; ++i) expected[i] = 0x20;
    const uint8_t model[] = {0x41, 0x53, 0x41, 0x54, 0x49, 0x46, 0x4D, 0x52, 0x20, 0x20, 0x53, 0x20, 0x20, 0x42};
    for (int i = 38; i <= 77; ++i) expected[i] = 0x20;
    std::memcpy(expected.data() + 38, model, sizeof model);
    expected[91] = 0x50;
    for (int i = 270; i <= 289; ++i) expected[i] = 0x20;
    EXPECT_EQ(Template(), expected);
}

// The characters of each pair are swapped. An odd last character is paired with the pad, and the
// swap puts the pad first: XYZ becomes Y, X, space, Z. The pad choice affects that one byte only;
// the rest of the field is filled with spaces in either case.
TEST(InfoBlockRecord, AtaTextSwapsPairsAndPadsOddLengthBySpaceOrZero) {
    struct Case {
        const char* text;
        std::size_t width;
        OddPad pad;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"AB12", 6, OddPad::Space, {'B', 'A', '2', '1', ' ', ' '}},
        {"XYZ", 4, OddPad::Space, {'Y', 'X', ' ', 'Z'}},
        {"1234567", 8, OddPad::Zero, {'2', '1', '4', '3', '6', '5', 0x00, '7'}},
        {"123456789", 8, OddPad::Space, {'2', '1', '4', '3', '6', '5', '8', '7'}},  // cut to the width
        {"", 4, OddPad::Zero, {' ', ' ', ' ', ' '}},
    };
    for (const Case& c : cases) {
        // Prefilled with EEh so that a byte PutAtaText leaves unwritten shows up.
        std::vector<uint8_t> field(c.width, 0xEE);
        PutAtaText(field.data(), c.width, c.text, c.pad);
        EXPECT_EQ(field, c.bytes) << c.text;
    }
    const uint8_t stored[] = {'B', 'A', '2', '1', ' ', ' '};
    // Reading swaps the pairs back and drops the trailing spaces.
    EXPECT_EQ(AtaText(stored, 6), "AB12");
}

TEST(InfoBlockRecord, PlainTextPadsWithSpacesAndCuts) {
    uint8_t field[5];
    PutPlainText(field, 5, "WO");
    EXPECT_EQ(std::memcmp(field, "WO   ", 5), 0);
    PutPlainText(field, 5, "ABCDEFG");
    EXPECT_EQ(std::memcmp(field, "ABCDE", 5), 0);
}

// Only the last digit of the year is stored, so the reader has to supply the decade: 1 reads back
// as 2021 and 8 as 2018.
TEST(InfoBlockRecord, DatePacksAndReadsBackWithTheYearExpanded) {
    Image block{};
    PutPackedDate(block.data() + kCurrentDate, qp::CalendarTime{2021, 3, 9, 14, 5, 0, 0, 2});
    EXPECT_EQ(block[506], 0x31);
    EXPECT_EQ(block[507], 0xC9);
    EXPECT_EQ(block[508], 0x15);
    EXPECT_EQ(CurrentDateText(block.data()), "2021/3/9 14:05");
    PutPackedDate(block.data() + kCurrentDate, qp::CalendarTime{2018, 12, 31, 23, 59, 0, 0, 1});
    EXPECT_EQ(CurrentDateText(block.data()), "2018/12/31 23:59");
}

// In the first three cases the low two bits of the first byte select the chip name, and a fourth
// byte of 0 leaves out the "_T" part. Blocks starting with the letters MVT or APV are read
// differently, with the last two bytes printed in hexadecimal: 1Ah gives "1A" and 10h gives "10".
TEST(InfoBlockRecord, ProjectVersionTexts) {
    struct Case {
        uint8_t v[5];
        const char* text;
    };
    const Case cases[] = {
        {{0x20 | (2 << 2) | 1, 2, 5, 12, 3}, "MP:MV5180L V0205_T12 FW:S2IC03"},
        {{0x40 | (4 << 2) | 2, 1, 9, 0, 7}, "MP:MV5180 V0109 FW:S4HY07"},
        {{3, 1, 0, 0, 255}, "MP:KR3370 V0100 FW:00ST255"},
        {{'M', 'V', 'T', 0x1A, 2}, "MVT1A.2"},
        {{'A', 'P', 'V', 3, 0x10}, "APV3.10"},
    };
    for (const Case& c : cases) {
        Image block{};
        std::memcpy(block.data() + kApVersion, c.v, 5);
        EXPECT_EQ(ApVersionText(block.data()), c.text);
    }
}

TEST(InfoBlockRules, CapacitySectors) {
    EXPECT_EQ(IdemaSectors(120), 234441648u);
    EXPECT_EQ(IdemaSectors(240), 468862128u);
    EXPECT_EQ(PercentSectors(120, 0.5), 125829120u);
    EXPECT_EQ(PartialSizeGb(262144), 240u);
    EXPECT_EQ(PartialSizeGb(1179648), 1024u);
    // The capacity must match exactly; one unit more finds no partial size and gives 0.
    EXPECT_EQ(PartialSizeGb(262145), 0u);
}

// A fraction is taken of the 120 GB: 1/3 is 40 GB, and 40 * 262144 = 10485760 entries. Plain 5 and
// 101 come back unchanged but with store false, so callers have to look at store before using
// entries.
TEST(InfoBlockRules, SlcCacheForms) {
    struct Case {
        const char* setting;
        uint32_t entries;
        bool store;
        bool performance1;
    };
    const Case cases[] = {
        {"", 0, false, false},        {"0", 0, false, false},       {"Default", 0, false, false},
        {"Optimize", 0, false, true}, {"1", 0, false, true},        {"1/4", 7864320, true, false},
        {"1/3", 10485760, true, false}, {"1/2", 15728640, true, false}, {"1/10", 3145728, true, false},
        {"5", 5, false, false},       {"64", 16777216, true, false}, {"101", 101, false, false},
        {"default", 0, false, false},  // case-sensitive: a number text of value 0
    };
    for (const Case& c : cases) {
        const SlcCache cache = SlcCacheFor(c.setting, 120);
        EXPECT_EQ(cache.entries, c.entries) << c.setting;
        EXPECT_EQ(cache.store, c.store) << c.setting;
        EXPECT_EQ(cache.performance1, c.performance1) << c.setting;
    }
    // Shifting by 18 bits divides by 262144 and gives the gigabytes again.
    EXPECT_EQ((SlcCacheFor("1/4", 120).entries >> 18) & 0xFFF, 30u);
}

TEST(InfoBlockRules, WriteClockCodes) {
    EXPECT_EQ(WriteClockCode(133), 6);
    EXPECT_EQ(WriteClockCode(266), 5);
    EXPECT_EQ(WriteClockCode(50), 0);
    // 0 is a valid code, the one for 50, so a clock without a code has to be recognised by the
    // negative value.
    EXPECT_EQ(WriteClockCode(120), -1);
}

}  // namespace
