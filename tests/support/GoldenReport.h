#pragma once
// Golden comparison of a slot report: the lines of one run, from the header
// written by "START" to the end line written by "END", against a readable
// list written by hand.
//
//   EXPECT_TRUE(qtest::ReportMatches(Report(), {
//       "START",
//       "[ Success ] Check ICVer. OK, Total take #.### sec.",
//       "   Boot mode",
//       qtest::kAnyLines,                      // whatever a step writes here
//       "[ Success ] Erase Progress OK, Total take(sec): #.### sec.",
//       "END",
//   }));
//
// How the report is read:
//   - the six-line header (two rows of 60 asterisks around it) becomes "START";
//   - "[ End ] Time: (..)" becomes "END";
//   - line ends and trailing blanks are dropped;
//   - times are masked: a number with three decimals before "sec" becomes
//     "#.###", a clock "Time: ( 9: 3: 1)" becomes "Time: (##:##:##)".
// On a difference the failure names the first differing line, both texts, and
// the whole report as read.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qtest {

// In an expected list: any number of report lines (also none).
inline constexpr const char* kAnyLines = "...";

// The report's lines as the comparison reads them.
std::vector<std::string> ReportRunLines(std::string_view reportText);

// One line with its times masked.
std::string MaskReportTimes(std::string_view line);

// The report read as above against `expected` (kAnyLines matches any run).
::testing::AssertionResult ReportMatches(std::string_view reportText, const std::vector<std::string>& expected);

}  // namespace qtest
