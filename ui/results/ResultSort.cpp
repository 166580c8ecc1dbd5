/*
 * Orders result rows by the text in one column. A header click stores the column and flips the
 * direction in two shared variables, and the comparison reads both, so they must be set before the
 * sort starts.
 */
#include "ui/results/ResultSort.h"

#include <algorithm>

namespace results {

int ResultSortColumn = 0;
bool ResultSortDescending = false;

namespace {

const std::string& Cell(const ResultRow& row)
{
    static const std::string empty;
    const auto column = static_cast<std::size_t>(ResultSortColumn);
    return ResultSortColumn >= 0 && column < row.size() ? row[column] : empty;
}

// Byte values, unsigned, as the list's text compare takes them.
int CompareBytes(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Without the cast, bytes from 0x80 up could compare as negative and sort before plain
        // letters.
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool ResultRowBefore(const ResultRow& a, const ResultRow& b)
{
    const int order = CompareBytes(Cell(a), Cell(b));
    // Equal texts give false in both directions, as std::stable_sort requires.
    return ResultSortDescending ? order > 0 : order < 0;
}

void OnResultColumnClick(int column, std::vector<ResultRow>& rows)
{
    ResultSortColumn = column;
    ResultSortDescending = !ResultSortDescending;
    std::stable_sort(rows.begin(), rows.end(), ResultRowBefore);
}

}  // namespace results
