// The serial-number rule's checks, length fitting, mask prefix and date
// samples, without the dialog.
#include <gtest/gtest.h>

#include <ctime>

#include "ui/settings/SnSetting.h"

using namespace settings;

namespace {

// The length list starts at 12 digits, so the item is the begin text's size less 12: 20 digits
// give item 8, 12 digits give item 0. End and mask do not enter into it, so a case can give them
// another length and have the check notice.
SnRuleEntry Rule(std::string begin, std::string end, std::string mask)
{
    SnRuleEntry e;
    // Must stay ahead of the moves below: once begin is moved from, its size no longer tells the
    // rule's length.
    e.lengthItem = static_cast<int>(begin.size()) - 12;
    e.begin = std::move(begin);
    e.end = std::move(end);
    e.mask = std::move(mask);
    return e;
}

// One row of the table: the entry to check and the message expected for it. An empty message means
// that the rule passes.
struct CheckCase {
    const char* name;
    SnRuleEntry entry;
    const char* message;
};

// Takes the entry by value, so a case changes its own copy and kGood stays as it is for the other
// rows. The change is a plain function pointer, so the lambdas given to it can't capture anything.
SnRuleEntry With(SnRuleEntry e, void (*change)(SnRuleEntry&))
{
    change(e);
    return e;
}

// These two strings have to be defined ahead of kGood, because objects at namespace scope in one
// source file are built in the order they are written.
const std::string kHashes20(20, '#');
const std::string kZeros19(19, '0');

class SnRuleChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SnRuleChecks, FirstFailingCheckGivesItsMessage)
{
    // The check needs somewhere to put the date position. The value is not looked at here;
    // DatePositionSetWhenTheDateIsChecked does that.
    int datePos = 0;
    EXPECT_EQ(CheckSnRule(GetParam().entry, datePos), GetParam().message);
}

// The passing rule that most rows start from: 20 characters in begin, end and mask, with begin
// below end. A row then spoils one thing, so the message can be traced to that change.
const SnRuleEntry kGood = Rule(kZeros19 + "1", kZeros19 + "9", kHashes20);

INSTANTIATE_TEST_SUITE_P(
    Cases, SnRuleChecks,
    ::testing::Values(
        CheckCase{"Passes", kGood, ""},
        CheckCase{"ModelSlash", With(kGood, [](SnRuleEntry& e) { e.modelName = "A/B"; }), "Model can't have \\ / * %"},
        CheckCase{"ModelPercent", With(kGood, [](SnRuleEntry& e) { e.modelName = "5%"; }), "Model can't have \\ / * %"},
        CheckCase{"StartLength", With(kGood, [](SnRuleEntry& e) { e.begin += "0"; }), "Start Length error!"},
        CheckCase{"EndLength", With(kGood, [](SnRuleEntry& e) { e.end.pop_back(); }), "End Length error!"},
        CheckCase{"MaskLength", With(kGood, [](SnRuleEntry& e) { e.mask.pop_back(); }), "Mask Length error!"},
        // No combo item (typed into it): the length is 11.
        CheckCase{"NoLengthItem", With(kGood, [](SnRuleEntry& e) { e.lengthItem = -1; }), "Start Length error!"},
        CheckCase{"StartNotDigits", With(kGood, [](SnRuleEntry& e) { e.begin[5] = 'A'; }), "Start SN error!"},
        CheckCase{"EndNotDigits", With(kGood, [](SnRuleEntry& e) { e.end[0] = ' '; }), "End SN error!"},
        CheckCase{"EqualBeginAndEnd", With(kGood, [](SnRuleEntry& e) { e.end = e.begin; }), "End SN error!"},
        CheckCase{"Swapped", With(kGood, [](SnRuleEntry& e) { std::swap(e.begin, e.end); }), "End SN error!"},
        // Twenty digits that differ in their first digit compare by it.
        CheckCase{"FirstDigitDecides", Rule("1" + std::string(19, '9'), "2" + std::string(19, '0'), kHashes20), ""},
        CheckCase{"FirstDigitDecidesDown", Rule("2" + std::string(19, '0'), "1" + std::string(19, '9'), kHashes20),
                  "End SN error!"},
        // Two letters and eighteen '#': only the digit part counts.
        CheckCase{"PrefixMask", Rule("AB" + std::string(17, '0') + "1", "AB" + std::string(17, '0') + "2",
                                     "AB" + std::string(18, '#')),
                  ""},
        CheckCase{"NoHashAlwaysRefused", Rule("A00000000001", "A00000000002", "ABCDEFGHIJKL"), "End SN error!"},
        CheckCase{"ShortRule", Rule("000000000001", "000000000002", "############"), ""},
        CheckCase{"DateLowerCase", With(Rule("24010100001" "0", "24010100009" "0", "yymmdd######"),
                                        [](SnRuleEntry& e) {
                                            // The mask is in small letters and the format in
                                            // capitals, and the rule still passes, so the
                                            // comparison ignores case. Behind the six date
                                            // characters, 000010 is below 000090.
                                            e.begin = "240101000010";
                                            e.end = "240101000090";
                                            e.addDate = true;
                                            e.dateItem = 1;
                                            e.dateText = "YYMMDD";
                                        }),
                  ""},
        CheckCase{"DateOtherFormat", With(Rule("000000000001", "000000000002", "############"),
                                          [](SnRuleEntry& e) {
                                              // YYMMDD occurs nowhere in this mask, since YYMM is
                                              // followed by '#' and not by DD. Lengths and numbers
                                              // are good, which leaves the date as the only reason
                                              // to refuse.
                                              e.mask = "YYYYMM######";
                                              e.begin = "000000000001";
                                              e.end = "000000000002";
                                              e.addDate = true;
                                              e.dateItem = 1;
                                              e.dateText = "YYMMDD";
                                          }),
                  "Date Pos or Type Error!"},
        CheckCase{"DateNoFormat", With(kGood,
                                       [](SnRuleEntry& e) {
                                           e.addDate = true;
                                           e.dateItem = -1;
                                       }),
                  "Date type error!"},
        CheckCase{"BarCodeSkipsTheDate", With(kGood,
                                              [](SnRuleEntry& e) {
                                                  // The mask is all '#' and holds no date, which would
                                                  // fail the date check. With useBarCode set the rule
                                                  // passes all the same.
                                                  e.addDate = true;
                                                  e.useBarCode = true;
                                                  e.dateItem = 1;
                                                  e.dateText = "YYMMDD";
                                              }),
                  ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SnRule, DatePositionSetWhenTheDateIsChecked)
{
    SnRuleEntry e = Rule("240101000010", "240101000090", "YYMMDD######");
    e.addDate = true;
    e.dateItem = 1;
    e.dateText = "YYMMDD";
    // Starts at 0 so that the 1 expected below can only come from the check. Positions count from
    // 1: the date stands at the very start of this mask.
    int datePos = 0;
    EXPECT_EQ(CheckSnRule(e, datePos), "");
    EXPECT_EQ(datePos, 1);
}

TEST(SnRule, LengthCutAndPad)
{
    const std::string begin = "12345678901234567890";
    EXPECT_EQ(FitToLength(begin, 12, '0'), "123456789012");
    // Cutting loses digits for good: growing back to 20 appends eight zeros and does not bring
    // 34567890 back.
    EXPECT_EQ(FitToLength(FitToLength(begin, 12, '0'), 20, '0'), "12345678901200000000");
    EXPECT_EQ(FitToLength("AB######", 12, '#'), "AB##########");
}

TEST(SnRule, MaskPrefixReplacesTheStart)
{
    // The prefix is whatever stands ahead of the first '#'; a mask without one is prefix as a
    // whole.
    EXPECT_EQ(MaskPrefix("XY##"), "XY");
    EXPECT_EQ(MaskPrefix("####"), "");
    EXPECT_EQ(MaskPrefix("ABC"), "ABC");
    // The prefix overwrites and does not insert, so the eight characters stay eight.
    EXPECT_EQ(ApplyMaskPrefix("XY", "00001234"), "XY001234");
    EXPECT_EQ(ApplyMaskPrefix("XYZ", "1"), "XYZ");   // shorter than the prefix: the prefix alone
    EXPECT_EQ(ApplyMaskPrefix("", "0012"), "0012");
}

TEST(SnRule, DateSamplesAtAFixedClock)
{
    const SampleDate oct{2026, 10, 5, "40"};
    EXPECT_EQ(DateSample(0, oct), "20261005");
    EXPECT_EQ(DateSample(1, oct), "261005");
    // Format 2 is the year's last digit, the month as one hexadecimal digit and a two-digit day:
    // 2026, 10, 5 gives 6, A, 05.
    EXPECT_EQ(DateSample(2, oct), "6A05");
    EXPECT_EQ(DateSample(2, SampleDate{2025, 11, 30, "48"}), "5B30");
    EXPECT_EQ(DateSample(2, SampleDate{2029, 12, 1, "48"}), "9C01");
    EXPECT_EQ(DateSample(3, oct), "202610");
    EXPECT_EQ(DateSample(4, oct), "2610");
    EXPECT_EQ(DateSample(5, oct), "202640");
    EXPECT_EQ(DateSample(6, oct), "2640");
    // Formats run from 0 to 6; an index outside them, such as the -1 of an empty selection, gives
    // an empty text.
    EXPECT_EQ(DateSample(-1, oct), "");
    EXPECT_EQ(DateSample(7, oct), "");
}

TEST(SnRule, WeekOfYearAsStrftimeGivesIt)
{
    // New year's days of several years (every weekday), and their ends.
    for (int year : {2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028}) {
        for (int yday : {0, 1, 2, 6, 7, 8, 363, 364}) {
            std::tm t{};
            t.tm_year = year - 1900;
            t.tm_mon = 0;
            // Every day is given as a day of January, and mktime carries it into the right month:
            // yday 364 is January 365, which becomes December 31, or December 30 in a leap year.
            t.tm_mday = 1 + yday;
            // Noon keeps the date from slipping to a neighbouring day if mktime shifts the hour
            // for summer time.
            t.tm_hour = 12;
            // Besides the month and day, this fills in tm_yday and tm_wday, which both sides of
            // the comparison need.
            std::mktime(&t);
            char text[8] = {};
            std::strftime(text, sizeof text, "%W", &t);
            // %W starts its weeks on Monday and calls the days before the first Monday week 00.
            // January 1 is thus "01" in 2024, a Monday, but "00" in 2023, a Sunday.
            EXPECT_EQ(WeekOfYear(t.tm_yday, t.tm_wday), text) << year << " " << yday;
        }
    }
}

}  // namespace
