#pragma once
// What a result reader found, kept apart from the widgets: named lists
// (columns, rows of cells with a text and two colours) and named boxes
// (one text each). The readers fill it on whatever thread they run on (a
// page's worker or the GUI thread); the pages read it on the GUI thread and
// show it. Every operation takes the model's lock, so a page may read while
// a reader writes; `Version` tells a page whether anything changed since it
// last looked.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace results {

// Colours are 0xBBGGRR; kSystemColor stands for the system's own colour
// (window text for a cell's text, window background for its background).
inline constexpr int32_t kSystemColor = -1;

struct ResultCell {
    std::string text;
    int32_t textColor = kSystemColor;
    int32_t bkColor = kSystemColor;
};

struct ResultList {
    std::vector<std::string> columns;
    std::vector<std::vector<ResultCell>> rows;  // each row has one cell per column
};

class ResultModel {
public:
    // Sets the headings of a list (creating it); rows keep their cells, cut
    // or filled up to the new column count.
    void SetColumns(const std::string& list, std::vector<std::string> columns);
    // Removes every row of a list (its columns stay).
    void ClearRows(const std::string& list);
    // Appends a row whose first cell holds `text`; returns its index.
    int AddRow(const std::string& list, const std::string& text);
    // Sets a cell's text. A row or column outside the list changes nothing
    // (false), as a list control refuses a cell it does not have.
    bool SetCell(const std::string& list, int row, int column, const std::string& text);
    bool SetCellColors(const std::string& list, int row, int column, int32_t textColor, int32_t bkColor);
    // "" for a cell outside the list.
    std::string Cell(const std::string& list, int row, int column) const;
    int RowCount(const std::string& list) const;
    // A copy of the list (empty when there is no such list).
    ResultList List(const std::string& list) const;

    void SetBox(const std::string& box, const std::string& text);
    // "" for a box never set.
    std::string Box(const std::string& box) const;
    bool HasBox(const std::string& box) const;

    // Grows by one with every change.
    uint64_t Version() const;

    // Every list (headings, then one line per row, cells separated by " | ")
    // and every box, in name order: a stable text for comparing results.
    std::string Snapshot() const;

private:
    mutable std::mutex m_Lock;
    std::map<std::string, ResultList> m_Lists;
    std::map<std::string, std::string> m_Boxes;
    uint64_t m_Version = 0;
};

}  // namespace results
