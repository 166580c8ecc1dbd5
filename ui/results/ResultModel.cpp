/*
 * Keeps named lists of cells and named text boxes in two maps behind one mutex. Writers raise
 * m_Version with their change, so a reader that polls the number can skip a model that stayed as
 * it was. SetColumns, ClearRows and AddRow create a missing list on first use, while the cell
 * setters and the readers look it up and refuse or return an empty value. The public methods lock
 * for themselves and the mutex is not recursive, so one of them must not call another.
 */
#include "ui/results/ResultModel.h"

namespace results {

void ResultModel::SetColumns(const std::string& list, std::vector<std::string> columns) {
    std::lock_guard<std::mutex> lock(m_Lock);
    ResultList& l = m_Lists[list];
    l.columns = std::move(columns);
    // Cells added by the resize are blank with kSystemColor. With no columns at all the rows
    // shrink to zero cells: the row count stays, but SetCell refuses even column 0 until headings
    // are set again.
    for (auto& row : l.rows) row.resize(l.columns.size());
    ++m_Version;
}

void ResultModel::ClearRows(const std::string& list) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Lists[list].rows.clear();
    ++m_Version;
}

int ResultModel::AddRow(const std::string& list, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    ResultList& l = m_Lists[list];
    // A list without headings still gets one cell, because the next line writes cell 0. With 7
    // headings the row gets 7 cells.
    l.rows.emplace_back(l.columns.empty() ? 1 : l.columns.size());
    l.rows.back()[0].text = text;
    ++m_Version;
    return static_cast<int>(l.rows.size()) - 1;
}

bool ResultModel::SetCell(const std::string& list, int row, int column, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Lists.find(list);
    // The end test comes first since the later ones read through `it`, and negative numbers are
    // refused before the cast to size_t would turn them into huge indexes.
    if (it == m_Lists.end() || row < 0 || row >= static_cast<int>(it->second.rows.size())) return false;
    auto& cells = it->second.rows[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return false;
    cells[static_cast<std::size_t>(column)].text = text;
    ++m_Version;
    return true;
}

bool ResultModel::SetCellColors(const std::string& list, int row, int column, int32_t textColor, int32_t bkColor) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Lists.find(list);
    if (it == m_Lists.end() || row < 0 || row >= static_cast<int>(it->second.rows.size())) return false;
    auto& cells = it->second.rows[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return false;
    cells[static_cast<std::size_t>(column)].textColor = textColor;
    cells[static_cast<std::size_t>(column)].bkColor = bkColor;
    ++m_Version;
    return true;
}

std::string ResultModel::Cell(const std::string& list, int row, int column) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Lists.find(list);
    if (it == m_Lists.end() || row < 0 || row >= static_cast<int>(it->second.rows.size())) return "";
    const auto& cells = it->second.rows[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return "";
    return cells[static_cast<std::size_t>(column)].text;
}

int ResultModel::RowCount(const std::string& list) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Lists.find(list);
    return it == m_Lists.end() ? 0 : static_cast<int>(it->second.rows.size());
}

ResultList ResultModel::List(const std::string& list) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Lists.find(list);
    return it == m_Lists.end() ? ResultList{} : it->second;
}

void ResultModel::SetBox(const std::string& box, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Boxes[box] = text;
    ++m_Version;
}

std::string ResultModel::Box(const std::string& box) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Boxes.find(box);
    return it == m_Boxes.end() ? std::string() : it->second;
}

bool ResultModel::HasBox(const std::string& box) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Tells a box set to an empty text from one not set, which Box cannot.
    return m_Boxes.count(box) != 0;
}

uint64_t ResultModel::Version() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Version;
}

std::string ResultModel::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string out;
    for (const auto& [name, list] : m_Lists) {
        out += "list " + name + ":";
        for (const auto& c : list.columns) out += " [" + c + "]";
        out += "\n";
        for (const auto& row : list.rows) {
            out += " ";
            // A row with the texts a and b comes out as "  a | b". Colours are left out, so models
            // that differ only there give the same text.
            for (std::size_t i = 0; i < row.size(); ++i) out += (i == 0 ? " " : " | ") + row[i].text;
            out += "\n";
        }
    }
    for (const auto& [name, text] : m_Boxes) out += "box " + name + " = \"" + text + "\"\n";
    return out;
}

}  // namespace results
