// The golden-report comparison the station tests read their reports with.
#include "tests/support/GoldenReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces one sample report to comparable lines and checks the masking of times, the matching
// against an expected list and the text of a mismatch. The first test pins the six lines that
// kReport becomes. The matching and failure tests build on that list, so adding or removing a
// report line also shifts the line numbers they expect. The last test covers text without a header
// and the empty report.
const std::string kStars(60, '*');
// The six header lines, from star line to star line, shrink to the single entry START. These
// strings are initialised in order of definition, so kStars must stay above its users.
const std::string kHeader = kStars + "\r\nDay: (2024\\ 5\\ 7) Time: ( 9: 3: 1)  SlotNo:3\r\n"
                                     "MP ver:V2.0a    MPBinType:B17A    RDTBinType:B17A_RDT\r\n"
                                     "Test Station:EraseAll \r\nINI file:paramFDB.ini\r\n" +
                            kStars + "\r\n";
const std::string kReport = kHeader +
                            "[ Success ] Check ICVer. OK, Total take 12.345 sec. \r\n"
                            "   Boot mode \r\n"
                            "     0.500 sec. status:0x50 \r\n"
                            "[ Success ] Erase Progress OK, Total take(sec): 1.250 sec. \r\n"
                            "[ End ] Time: (23:59:10) \r\n";

TEST(GoldenReport, HeaderAndEndLineBecomeStartAndEndWithTimesMasked) {
    // Trailing blanks and the CR are dropped but leading blanks stay, so indentation is part of
    // the comparison.
    EXPECT_EQ(qtest::ReportRunLines(kReport),
              (std::vector<std::string>{"START", "[ Success ] Check ICVer. OK, Total take #.### sec.", "   Boot mode",
                                        "     #.### sec. status:0x50",
                                        "[ Success ] Erase Progress OK, Total take(sec): #.### sec.", "END"}));
    // Only times are masked: other numbers stay as they are.
    EXPECT_EQ(qtest::MaskReportTimes("Set CE Map=ff, 1.5 GB, 2.125 V"), "Set CE Map=ff, 1.5 GB, 2.125 V");
    EXPECT_EQ(qtest::MaskReportTimes("[ Error End ] Time: ( 1:02: 3)"), "[ Error End ] Time: (##:##:##)");
}

TEST(GoldenReport, AnyLinesMatchesARunOrNothing) {
    EXPECT_TRUE(qtest::ReportMatches(kReport, {"START", qtest::kAnyLines, "   Boot mode", qtest::kAnyLines, "END"}));
    // The outer wildcards match no line at all here, since START and END are already the first and
    // last lines.
    EXPECT_TRUE(qtest::ReportMatches(kReport, {qtest::kAnyLines, "START", qtest::kAnyLines, "END", qtest::kAnyLines}));
    EXPECT_FALSE(qtest::ReportMatches(kReport, {"START", qtest::kAnyLines, "   ROM mode", qtest::kAnyLines}));
}

struct MismatchCase {
    const char* name;
    std::vector<std::string> expected;
    const char* named;  // what the failure text must hold
};

TEST(GoldenReport, FailureNamesTheFirstDifferingLine) {
    const MismatchCase cases[] = {
        {"changed line",
         {"START", "[ Success ] Check ICVer. OK, Total take #.### sec.", "   ROM mode", qtest::kAnyLines},
         "line 3 (expected entry 3)\n  expected: \"   ROM mode\"\n  actual:   \"   Boot mode\""},
        {"report longer", {"START"}, "line 2 (expected entry 2)\n  expected: (no more lines)"},
        {"report shorter",
         {"START", qtest::kAnyLines, "END", "[ Success ] more"},
         "line 7 (expected entry 4)\n  expected: \"[ Success ] more\"\n  actual:   (no more lines)"},
        {"after a run of any lines",
         {"START", qtest::kAnyLines, "[ Success ] Erase Progress OK, Total take(sec): #.### sec.", "   extra", "END"},
         "line 6 (expected entry 4)"},
    };
    for (const auto& c : cases) {
        const ::testing::AssertionResult result = qtest::ReportMatches(kReport, c.expected);
        EXPECT_FALSE(result) << c.name;
        EXPECT_NE(std::string(result.message()).find(c.named), std::string::npos) << c.name << "\n" << result.message();
    }
}

TEST(GoldenReport, TextWithoutHeaderIsReadAsItStands) {
    EXPECT_EQ(qtest::ReportRunLines("[ Success ] a \r\n   b\r\n"), (std::vector<std::string>{"[ Success ] a", "   b"}));
    EXPECT_TRUE(qtest::ReportMatches("", {}));
    EXPECT_FALSE(qtest::ReportMatches("", {"START"}));
}

}  // namespace
