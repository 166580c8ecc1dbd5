#pragma once
// The column-click sorting of the result lists (LaterBad Result and RDT
// Result pages): one program-wide sort state shared by every result list.
// A click sets the column and flips the direction, whichever list or page
// was clicked before, so the first click after start sorts descending. Rows
// are compared by their texts in that column as byte strings.
#include <string>
#include <vector>

namespace results {

// The last clicked column and the direction; touched on the GUI thread only.
extern int ResultSortColumn;
extern bool ResultSortDescending;

// A row of a result list: one text per column.
using ResultRow = std::vector<std::string>;

// Whether row `a` goes before row `b` under the sort state (a column a row
// lacks reads as "").
bool ResultRowBefore(const ResultRow& a, const ResultRow& b);

// A column header click on a list: the sort state changes and the rows are
// sorted by it (rows that compare equal keep their order).
void OnResultColumnClick(int column, std::vector<ResultRow>& rows);

}  // namespace results
