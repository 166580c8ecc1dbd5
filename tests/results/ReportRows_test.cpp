// The report list's rows: the typed comparison of its sorting, the colour
// setters' row/column rules, and what travels with a row when it sorts.
#include <gtest/gtest.h>

#include "ui/results/ReportRows.h"

using namespace results;

namespace {

TEST(TypedCompare, FirstReadingThatFitsBothTexts) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Both texts must fit the same reading, so one that is not hexadecimal moves the pair on to
    // the next reading. "0x1F" and "1e" both fit the first one and compare as 31 and 30, with or
    // without the prefix.
    const Case cases[] = {
        {"9", "10", -1},            // hexadecimal: 9 < 16
        {"a", "10", -1},            // 0xA < 0x10
        {"0x1F", "1e", 1},
        {"12.5", "3", 1},           // not hexadecimal: decimal
        {"50%", "7%", 1},           // a final "%" still reads as decimal
        {"5%", "5", 0},
        {"1e3", "999.5", 1},        // "1e3" is hexadecimal, "999.5" is not: decimal 1000 > 999.5
        {"-1", "5", 1},             // hexadecimal: -1 wraps to FFFFFFFFh
        {"123456789ABCDEF", "FFFFFFFF", 0},  // too large reads as FFFFFFFFh
        {"", "5", -1},              // empty: bytes
        {"", "", 0},
        {"Fail", "Pass", -1},       // bytes
        {"pass", "Pass", 1},        // bytes, case-sensitive
        {"\xe9", "z", 1},           // bytes are unsigned
        {"5 ", "40", 1},            // a trailing blank is no number: bytes
        {"2026-12-18 10:48", "2026-01-02", 1},
        {"2025-12-31T23:59:59", "2026-01-01", -1},
    };
    for (const Case& c : cases) {
        const int r = TypedCompare(c.a, c.b);
        // Only the sign of the result is compared, since its size carries no promise.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the texts must swap the sign, and equal texts must stay equal; a sort needs
        // this to give a stable meaning to "less".
        const int back = TypedCompare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(TypedCompare, TheViewsDateReaderIsUsed) {
    // Turns the text into one number that sorts by date: "01/02/2026" gives 20260201 and
    // "31/01/2026" gives 20260131, so the first is later. The empty optional tells the comparison
    // that the text is no date.
    const DateTimeReader dayFirst = [](const std::string& t) -> std::optional<double> {
        int d = 0, m = 0, y = 0;
        if (std::sscanf(t.c_str(), "%d/%d/%d", &d, &m, &y) != 3) return std::nullopt;
        return y * 10000.0 + m * 100 + d;
    };
    EXPECT_GT(TypedCompare("01/02/2026", "31/01/2026", dayFirst), 0);
    EXPECT_LT(TypedCompare("01/02/2026", "31/01/2026"), 0);  // no date reading: bytes
}

// A 4 x 3 store: rows "r0".."r3", columns "c0".."c2".
ReportRowStore Grid() {
    // Only column 0 gets texts, and they already stand in ascending order; the sorting tests below
    // rely on that.
    ReportRowStore s;
    for (int c = 0; c < 3; ++c) s.InsertColumn(c, "c" + std::to_string(c));
    for (int r = 0; r < 4; ++r) s.InsertItem(r, "r" + std::to_string(r));
    return s;
}

// Draws one character per cell, "." for the system colour and "#" for another, with "/" closing
// each row. A single coloured cell in row 1, column 2 reads ".../..#/.../.../".
std::string BkPicture(const ReportRowStore& s) {
    std::string out;
    for (int r = 0; r < s.RowCount(); ++r) {
        for (int32_t c : s.Row(r).bkColors) out += c == kSystemColor ? '.' : '#';
        out += '/';
    }
    return out;
}

TEST(ReportRowStore, ColourSettersByRowAndColumn) {
    struct Case {
        int row, column;
        const char* picture;
    };
    // An invalid row means all rows and an invalid column means all columns, so a wrong index here
    // widens the change instead of being refused.
    const Case cases[] = {
        {1, 2, ".../..#/.../.../"},
        {2, -1, ".../.../###/.../"},
        {-1, 1, ".#./.#./.#./.#./"},
        {4, 1, ".#./.#./.#./.#./"},   // a row at the count is invalid like -1
        {9, 0, "#../#../#../#../"},
        {-1, -1, "###/###/###/###/"},
        {2, 3, ".../.../###/.../"},   // an invalid column: the whole row
    };
    for (const Case& c : cases) {
        ReportRowStore s = Grid();
        s.SetItemBkColor(c.row, c.column, 0x00FF00);
        EXPECT_EQ(BkPicture(s), c.picture) << c.row << "," << c.column;
        // Setting kSystemColor over everything is the way back to an uncoloured list.
        s.SetItemBkColor(-1, -1, kSystemColor);
        EXPECT_EQ(BkPicture(s), ".../.../.../.../");
    }
    ReportRowStore s = Grid();
    s.SetItemTextColor(0, 0, 0x0000FF);
    EXPECT_EQ(s.Row(0).textColors[0], 0x0000FF);
    // Text and background colours are kept apart, so setting one leaves the other at the system
    // colour.
    EXPECT_EQ(s.Row(0).bkColors[0], kSystemColor);
    // Unlike the colour setters, the text setter refuses an index outside the grid and reports it.
    EXPECT_FALSE(s.SetItemText(4, 0, "x"));
    EXPECT_FALSE(s.SetItemText(0, 3, "x"));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(s.ItemText(r, 0), "r" + std::to_string(r));
}

TEST(ReportRowStore, ColumnsAndRowsAddedLaterStartWithSystemColours) {
    ReportRowStore s = Grid();
    s.SetItemBkColor(-1, -1, 0x123456);
    EXPECT_EQ(s.InsertColumn(1, "new"), 1);
    // A position beyond the end appends, and the returned index is where the row really went: 4,
    // not 99.
    EXPECT_EQ(s.InsertItem(99, "last"), 4);
    // The column inserted at 1 pushes the old ones right together with their colours, which leaves
    // the gap in the middle.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(s.Row(r).bkColors, (std::vector<int32_t>{0x123456, kSystemColor, 0x123456, 0x123456}));
    EXPECT_EQ(s.Row(4).bkColors, std::vector<int32_t>(4, kSystemColor));
    EXPECT_EQ(s.Row(4).texts[0], "last");
}

TEST(ReportRowStore, ASortCarriesColoursAndStates) {
    ReportRowStore s;
    s.InsertColumn(0, "Block");
    s.InsertColumn(1, "Type");
    // Read as hexadecimal these are 16, 9, 255, FFFFFFFFh and 0, hence the order 0, 9, 10, FF, -1
    // below. A decimal or byte order would differ.
    const char* blocks[] = {"10", "9", "FF", "-1", "0"};
    for (int r = 0; r < 5; ++r) {
        s.InsertItem(r, blocks[r]);
        s.SetItemText(r, 1, std::string("t") + blocks[r]);
        s.SetItemBkColor(r, 1, 0x100 + r);
        s.MutableRow(r).checked = r % 2 == 0;
        // data keeps the row's number from before the sort, so the loop below can look up which
        // colour and states the row had.
        s.MutableRow(r).data = static_cast<uint32_t>(r);
    }
    s.MutableRow(2).selected = s.MutableRow(2).focused = true;
    ASSERT_TRUE(s.SortItems(0, true));
    const std::vector<std::string> order = {"0", "9", "10", "FF", "-1"};
    for (int r = 0; r < 5; ++r) {
        const ReportRow& row = s.Row(r);
        EXPECT_EQ(row.texts[0], order[static_cast<std::size_t>(r)]);
        EXPECT_EQ(row.texts[1], "t" + row.texts[0]);
        const int was = static_cast<int>(row.data);
        EXPECT_EQ(row.texts[0], blocks[was]);
        EXPECT_EQ(row.bkColors[1], 0x100 + was);
        EXPECT_EQ(row.checked, was % 2 == 0);
        EXPECT_EQ(row.selected, was == 2);
        EXPECT_EQ(row.focused, was == 2);
    }
    ASSERT_TRUE(s.SortItems(0, false));
    EXPECT_EQ(s.ItemText(0, 0), "-1");
    EXPECT_EQ(s.ItemText(4, 0), "0");
}

TEST(ReportRowStore, HeaderClicksAlternateUntilTheRowsChange) {
    ReportRowStore s = Grid();
    // Starts as false so that the first click has to write true.
    bool ascending = false;
    ASSERT_TRUE(s.OnColumnClick(0, &ascending));
    EXPECT_TRUE(ascending);
    ASSERT_TRUE(s.OnColumnClick(0, &ascending));
    EXPECT_FALSE(ascending);
    EXPECT_EQ(s.ItemText(0, 0), "r3");
    ASSERT_TRUE(s.OnColumnClick(0, &ascending));
    EXPECT_TRUE(ascending);
    ASSERT_TRUE(s.OnColumnClick(1, &ascending));   // another column: ascending
    EXPECT_TRUE(ascending);
    s.SetItemText(0, 1, "x");                       // a changed text resets the state
    EXPECT_EQ(s.SortColumn(), -1);
    // Without the reset this second click on column 1 would have sorted descending.
    ASSERT_TRUE(s.OnColumnClick(1, &ascending));
    EXPECT_TRUE(ascending);
    s.InsertItem(0, "r9");
    EXPECT_EQ(s.SortColumn(), -1);
    EXPECT_TRUE(s.SortAscending());
}

TEST(ReportRowStore, NoSortWithoutAClickableHeaderOrOutsideTheColumns) {
    for (const auto& [shown, clickable] : {std::pair{false, true}, std::pair{true, false}}) {
        ReportRowStore s = Grid();
        s.SetHeader(shown, clickable);
        // Descending is asked for on purpose: the grid is already ascending, so a sort that went
        // through unnoticed would put "r3" in row 0.
        EXPECT_FALSE(s.SortItems(0, false));
        EXPECT_FALSE(s.OnColumnClick(0));
        EXPECT_EQ(s.ItemText(0, 0), "r0");
        EXPECT_EQ(s.SortColumn(), -1);
    }
    ReportRowStore s = Grid();
    // Columns run from 0 to 2, so 3 is the first one outside. A refused sort leaves no sort column
    // behind.
    EXPECT_FALSE(s.SortItems(3, true));
    EXPECT_FALSE(s.SortItems(-1, true));
    EXPECT_EQ(s.SortColumn(), -1);
}

}  // namespace
