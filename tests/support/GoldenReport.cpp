/*
 * Reduces a report to a normalised list of lines and checks it against an expected list in which
 * one entry can stand for a run of lines. The text is split, stripped of trailing blanks, masked
 * and given its START and END markers before the matcher sees it, so an expected list has to be
 * written in that reduced form. When the match fails, the position kept by the matcher selects the
 * lines that the failure text quotes.
 */
#include "tests/support/GoldenReport.h"

#include <cstddef>
#include <regex>
#include <sstream>

namespace qtest {

namespace {

const std::string kStars(60, '*');
constexpr std::size_t kHeaderLines = 6;

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line end adds no empty entry, but blank lines in between are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool IsEndLine(const std::string& masked) { return masked == "[ End ] Time: (##:##:##)"; }

// Glob-style matching of the expected list (kAnyLines as the star) against
// the report's lines; remembers the furthest report line a mismatch reached,
// which is the line the failure names.
struct Matcher {
    const std::vector<std::string>& expected;
    const std::vector<std::string>& actual;
    std::size_t failExpected = 0;
    std::size_t failActual = 0;
    bool anyFailure = false;

    void NoteFailure(std::size_t e, std::size_t a) {
        // Ranks by expected entry first and by report line second, so a retry that gets less far
        // down the list does not replace the position.
        if (!anyFailure || e > failExpected || (e == failExpected && a > failActual)) {
            failExpected = e;
            failActual = a;
            anyFailure = true;
        }
    }

    bool Match() {
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::size_t e = 0;
        std::size_t a = 0;
        std::size_t starE = kNone;
        std::size_t starA = 0;
        while (a < actual.size()) {
            if (e < expected.size() && expected[e] == kAnyLines) {
                starE = e++;
                starA = a;
            } else if (e < expected.size() && expected[e] == actual[a]) {
                ++e;
                ++a;
            } else {
                NoteFailure(e, a);
                if (starE == kNone) return false;
                // Retries from the entry after the latest kAnyLines, which takes in one more line:
                // with {"...", "B"} against "A", "B", the mismatch at "A" moves starA to 1 and "B"
                // then matches.
                e = starE + 1;
                a = ++starA;
            }
        }
        while (e < expected.size() && expected[e] == kAnyLines) ++e;
        if (e == expected.size()) return true;
        // The report ended too early; a equals actual.size() here, which Quoted turns into "(no
        // more lines)".
        NoteFailure(e, a);
        return false;
    }
};

std::string Quoted(const std::vector<std::string>& lines, std::size_t index) {
    if (index >= lines.size()) return "(no more lines)";
    return "\"" + lines[index] + "\"";
}

}  // namespace

std::string MaskReportTimes(std::string_view line) {
    static const std::regex seconds(R"(\d+\.\d{3}(\s*sec))");
    static const std::regex clock(R"(Time: \(\s*\d+:\s*\d+:\s*\d+\))");
    std::string text(line);
    // $1 puts back the blanks and "sec": "12.345 sec" becomes "#.### sec", while "12.34 sec" stays
    // as it is.
    text = std::regex_replace(text, seconds, "#.###$1");
    text = std::regex_replace(text, clock, "Time: (##:##:##)");
    return text;
}

std::vector<std::string> ReportRunLines(std::string_view reportText) {
    const std::vector<std::string> raw = SplitLines(reportText);
    std::vector<std::string> lines;
    std::size_t i = 0;
    if (raw.size() >= kHeaderLines && raw[0] == kStars && raw[kHeaderLines - 1] == kStars) {
        lines.emplace_back("START");
        i = kHeaderLines;
    }
    for (; i < raw.size(); ++i) {
        std::string masked = MaskReportTimes(raw[i]);
        lines.push_back(IsEndLine(masked) ? std::string("END") : std::move(masked));
    }
    return lines;
}

::testing::AssertionResult ReportMatches(std::string_view reportText, const std::vector<std::string>& expected) {
    const std::vector<std::string> actual = ReportRunLines(reportText);
    Matcher matcher{expected, actual};
    if (matcher.Match()) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << "report differs at line " << matcher.failActual + 1 << " (expected entry " << matcher.failExpected + 1
        << ")\n  expected: " << Quoted(expected, matcher.failExpected)
        << "\n  actual:   " << Quoted(actual, matcher.failActual) << "\nthe report as read:\n";
    for (std::size_t i = 0; i < actual.size(); ++i) {
        out << (i == matcher.failActual ? " >" : "  ") << i + 1 << ": " << actual[i] << "\n";
    }
    return ::testing::AssertionFailure() << out.str();
}

}  // namespace qtest
