#pragma once
// The rows behind the report list control: per-cell texts and colours, the
// row states that travel with a row when it is sorted, and the typed
// comparison of its column sorting. Qt-free; the control's view draws it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/results/ResultModel.h"

namespace results {

// Reads a text as a point in time (any scale that orders correctly), or
// nothing when the text is no date/time. The view passes the locale's forms.
using DateTimeReader = std::function<std::optional<double>(const std::string&)>;

// ISO 8601 date and time ("2026-12-18", "2026-12-18 10:48", "2026-12-18T10:48:45").
std::optional<double> ReadIsoDateTime(const std::string& text);

// Negative, zero or positive, by the first reading that fits both texts:
// hexadecimal (whole text, optional blanks, sign and "0x"; a minus negates
// modulo 2^32, too large reads as FFFFFFFFh; unsigned), then decimal (whole
// text, or all but one final "%"), then date/time, then bytes (unsigned,
// case-sensitive). Empty texts only compare as bytes.
int TypedCompare(const std::string& a, const std::string& b, const DateTimeReader& readDateTime = ReadIsoDateTime);

struct ReportRow {
    std::vector<std::string> texts;   // one per column
    std::vector<int32_t> textColors;  // kSystemColor: the window-text colour
    std::vector<int32_t> bkColors;    // kSystemColor: the window colour
    uint32_t data = 0;                // the row's item data
    bool selected = false;
    bool checked = false;
    bool focused = false;
};

class ReportRowStore {
public:
    explicit ReportRowStore(DateTimeReader readDateTime = ReadIsoDateTime);

    // Whether the list shows a header and whether the header acts as buttons;
    // without either, nothing sorts.
    void SetHeader(bool shown, bool clickable);

    int ColumnCount() const { return static_cast<int>(m_Headings.size()); }
    int RowCount() const { return static_cast<int>(m_Rows.size()); }
    const std::vector<std::string>& Headings() const { return m_Headings; }
    const ReportRow& Row(int row) const { return m_Rows.at(static_cast<std::size_t>(row)); }
    ReportRow& MutableRow(int row) { return m_Rows.at(static_cast<std::size_t>(row)); }

    // Inserts a column (an index past the end appends); every row gets the
    // system colours at that index. Returns the new index, -1 for a negative one.
    int InsertColumn(int index, const std::string& heading);
    // Inserts a row (an index past the end appends) with system colours in
    // every column; resets the sort state. Returns its index, -1 for a negative one.
    int InsertItem(int row, const std::string& text);
    // Resets the sort state; a row or column outside the list changes nothing.
    bool SetItemText(int row, int column, const std::string& text);
    std::string ItemText(int row, int column) const;
    void DeleteAllItems();

    // A valid row and column: that cell; a valid row only: the whole row; a
    // valid column only: that column in every row; neither: every cell. A row
    // at or past the count is invalid. kSystemColor restores the system colour.
    void SetItemTextColor(int row, int column, int32_t color);
    void SetItemBkColor(int row, int column, int32_t color);

    // Sorts by a column in a direction; false (and nothing changes) for a
    // column outside the list or a header that is hidden or not clickable.
    bool SortItems(int column, bool ascending);
    // A header click: ascending unless the same column was last sorted
    // ascending. Returns whether a sort happened (and its direction).
    bool OnColumnClick(int column, bool* ascending = nullptr);

    int SortColumn() const { return m_SortColumn; }
    bool SortAscending() const { return m_SortAscending; }

private:
    void SetColor(int row, int column, int32_t color, bool background);
    void QuickSort(std::vector<int>& order, int low, int high, int column, bool ascending) const;

    DateTimeReader m_ReadDateTime;
    std::vector<std::string> m_Headings;
    std::vector<ReportRow> m_Rows;
    bool m_HeaderShown = true;
    bool m_HeaderClickable = true;
    int m_SortColumn = -1;
    bool m_SortAscending = true;
};

}  // namespace results
