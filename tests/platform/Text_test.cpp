/*
 * Checks the text helpers on plain values and at their edges: trimming, comparing without case,
 * cleaning texts for use as file names, and printf-style formatting.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

TEST(Text, TrimsBlanksTabsAndLineEnds) {
    EXPECT_EQ(qp::Trim(" \t QC \r\n"), "QC");
    EXPECT_EQ(qp::Trim("a b"), "a b");
    EXPECT_EQ(qp::Trim(" \r\n\t "), "");
    EXPECT_EQ(qp::Trim(""), "");
}

TEST(Text, ComparesWithoutCase) {
    EXPECT_TRUE(qp::EqualsNoCase("General Info", "GENERAL info"));
    EXPECT_FALSE(qp::EqualsNoCase("General Info", "General Inf"));
    EXPECT_FALSE(qp::EqualsNoCase("a", "b"));
    // The byte E9h, a letter in Latin-1, must stay unchanged.
    EXPECT_EQ(qp::ToUpper("abc-Z9\xe9"), "ABC-Z9\xe9");
}

TEST(Text, MakesForeignTextsSafeAsFileNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SN12345", "SN12345"}, {"", "_"},           {".", "_"},         {"..", "_"},
        {"../../etc", "____etc"}, {"a\\b:c", "a_b_c"}, {"x\x01y\x7f", "x_y_"}, {"v1.2", "v1.2"},
    };
    // A pair of dots becomes one underscore, as does each separator, so ../../etc gets four of
    // them before etc, while the single dot in v1.2 stays.
    for (const auto& c : cases) EXPECT_EQ(qp::SafeFileComponent(c.in), c.out) << c.in;
}

TEST(Format, FormatsShortAndLongTexts) {
    EXPECT_EQ(qp::Format("[%02d-%02d-%02d %02d:%02d:%02d]", 2024, 5, 1, 9, 8, 7), "[2024-05-01 09:08:07]");
    EXPECT_EQ(qp::Format("%s", ""), "");
    const std::string longText(1000, 'x');
    // A result cut off at some fixed buffer size would show here.
    EXPECT_EQ(qp::Format("<%s>", longText.c_str()), "<" + longText + ">");
    EXPECT_EQ(qp::Format("%X", 0x1A3u), "1A3");
}

}  // namespace
