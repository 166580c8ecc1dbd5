// The result lists' shared sort state: every click flips the direction,
// whichever list was clicked before; texts compare as bytes.
#include <gtest/gtest.h>

#include "ui/results/ResultSort.h"

using namespace results;

namespace {

std::vector<std::string> Column(const std::vector<ResultRow>& rows, std::size_t c)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(c < r.size() ? r[c] : "<none>");
    return out;
}

TEST(ResultSort, ClicksShareOneDirectionAndCompareBytes)
{
    ResultSortColumn = 0;
    ResultSortDescending = false;   // the state at program start
    std::vector<ResultRow> laterBad = {{"1", "b"}, {"2", "B"}, {"3", "a"}, {"4", "\xe9"}, {"5"}};
    OnResultColumnClick(1, laterBad);   // first click: descending
    EXPECT_EQ(Column(laterBad, 0), (std::vector<std::string>{"4", "1", "3", "2", "5"}));

    std::vector<ResultRow> rdt = {{"10"}, {"9"}, {"100"}};
    OnResultColumnClick(0, rdt);   // another list: the shared toggle makes it ascending
    EXPECT_FALSE(ResultSortDescending);
    EXPECT_EQ(Column(rdt, 0), (std::vector<std::string>{"10", "100", "9"}));

    std::vector<ResultRow> ties = {{"x", "1"}, {"x", "2"}, {"w", "3"}};
    OnResultColumnClick(0, ties);  // descending; equal texts keep their order
    EXPECT_EQ(Column(ties, 1), (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
