/*
 * Keeps the headings and rows of a report list in memory and sorts the rows by what their cells
 * mean rather than by spelling. A header click picks a direction and passes it to the sort, which
 * arranges row indices with a quicksort and then moves the rows into that order. Each pair of
 * cells goes through the hexadecimal, decimal, date and byte readings in turn. Columns have to
 * exist before rows can hold text, and the per-row vectors stay as long as the heading list. The
 * remembered sort column and direction are shared by clicks, sorts and edits.
 */
#include "ui/results/ReportRows.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace results {

namespace {

// The whole text as strtoul base 16 reads it, on 32 bits.
std::optional<uint32_t> ReadHex(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it; a bare "0x" stops at the x and is
    // refused as not wholly read.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    const std::size_t digitsStart = i;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // Clamping at each digit keeps the next multiplication by 16 far inside 64 bits, however
        // long the text is.
        if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
    }
    if (i == digitsStart || i != text.size()) return std::nullopt;
    // Overflow is decided before the sign, so "-100000000" also gives FFFFFFFFh.
    if (overflow) return 0xFFFFFFFFu;
    const uint32_t v = static_cast<uint32_t>(value);
    // "-1" becomes FFFFFFFFh and therefore sorts above "1".
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

// The whole text (or all but one final "%") as strtod reads it.
std::optional<double> ReadDecimal(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '%') body.pop_back();
    if (body.empty()) return std::nullopt;
    const char* start = body.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || *end != '\0') return std::nullopt;
    return value;
}

// Keeps fractions that a cast to int would lose: a difference of 0.4 gives 1, not 0.
int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

std::optional<double> ReadIsoDateTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    const char* t = text.c_str();
    // Requiring 10 characters read forces the zero-padded form: "2026-1-5" is refused.
    if (std::sscanf(t, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        // The count is stored after the minutes and again after the seconds, if present. For
        // "2026-12-18 10:48" it is 6, and 10 + 6 matches the length of 16; a trailing colon would
        // make the length 17 and fail.
        const int n = std::sscanf(t + 10, "%c%2d:%2d%n:%2d%n", &sep, &h, &mi, &more, &s, &more);
        if (n < 3 || (sep != 'T' && sep != ' ') || 10 + static_cast<std::size_t>(more) != text.size()) return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    // Days from a fixed origin (a proleptic calendar is enough for ordering).
    const int a = (14 - mo) / 12, yy = y + 4800 - a, mm = mo + 12 * a - 3;
    // The year is counted from March, which puts the leap day last. March has mm 0 and April mm 1,
    // where (153 + 2) / 5 gives the 31 days before it.
    const long day = d + (153 * mm + 2) / 5 + 365L * yy + yy / 4 - yy / 100 + yy / 400;
    return static_cast<double>(day) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
}

int TypedCompare(const std::string& a, const std::string& b, const DateTimeReader& readDateTime) {
    if (!a.empty() && !b.empty()) {
        // The reading is chosen per pair: "10" and "9" compare as 16 and 9, while "1.5" and "10"
        // fall through to decimal because of the point.
        const auto ha = ReadHex(a), hb = ReadHex(b);
        if (ha && hb) return *ha < *hb ? -1 : *ha > *hb ? 1 : 0;
        const auto da = ReadDecimal(a), db = ReadDecimal(b);
        if (da && db) return Sign(*da - *db);
    }
    // An empty reader skips this step, leaving the byte comparison.
    if (readDateTime) {
        const auto ta = readDateTime(a), tb = readDateTime(b);
        if (ta && tb) return Sign(*ta - *tb);
    }
    const int c = std::strcmp(a.c_str(), b.c_str());  // strcmp compares as unsigned char
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

ReportRowStore::ReportRowStore(DateTimeReader readDateTime) : m_ReadDateTime(std::move(readDateTime)) {}

void ReportRowStore::SetHeader(bool shown, bool clickable) {
    m_HeaderShown = shown;
    m_HeaderClickable = clickable;
}

int ReportRowStore::InsertColumn(int index, const std::string& heading) {
    if (index < 0) return -1;
    if (index > ColumnCount()) index = ColumnCount();
    const auto at = static_cast<std::ptrdiff_t>(index);
    m_Headings.insert(m_Headings.begin() + at, heading);
    // Sorting and colouring index these vectors by column without a check, so every row must grow
    // along with the headings.
    for (ReportRow& r : m_Rows) {
        r.texts.insert(r.texts.begin() + at, std::string());
        r.textColors.insert(r.textColors.begin() + at, kSystemColor);
        r.bkColors.insert(r.bkColors.begin() + at, kSystemColor);
    }
    return index;
}

int ReportRowStore::InsertItem(int row, const std::string& text) {
    // The reset comes before the index check, so even a refused insert makes the next header click
    // sort ascending.
    m_SortColumn = -1;
    m_SortAscending = true;
    if (row < 0) return -1;
    if (row > RowCount()) row = RowCount();
    ReportRow r;
    const auto columns = static_cast<std::size_t>(ColumnCount());
    r.texts.assign(columns, std::string());
    r.textColors.assign(columns, kSystemColor);
    r.bkColors.assign(columns, kSystemColor);
    // Without columns the row is still added, but its text is dropped.
    if (columns > 0) r.texts[0] = text;
    m_Rows.insert(m_Rows.begin() + static_cast<std::ptrdiff_t>(row), std::move(r));
    return row;
}

bool ReportRowStore::SetItemText(int row, int column, const std::string& text) {
    m_SortColumn = -1;
    m_SortAscending = true;
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return false;
    m_Rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = text;
    return true;
}

std::string ReportRowStore::ItemText(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return "";
    return m_Rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
}

// Headings and sort state stay; the next inserted row resets the latter.
void ReportRowStore::DeleteAllItems() { m_Rows.clear(); }

void ReportRowStore::SetColor(int row, int column, int32_t color, bool background) {
    // An index out of range acts as a wildcard here, not as an error. Only rows present now are
    // coloured; later ones start with system colours.
    const bool rowValid = row >= 0 && row < RowCount();
    const bool columnValid = column >= 0 && column < ColumnCount();
    for (int r = 0; r < RowCount(); ++r) {
        if (rowValid && r != row) continue;
        auto& colors = background ? m_Rows[static_cast<std::size_t>(r)].bkColors
                                  : m_Rows[static_cast<std::size_t>(r)].textColors;
        for (int c = 0; c < ColumnCount(); ++c)
            if (!columnValid || c == column) colors[static_cast<std::size_t>(c)] = color;
    }
}

void ReportRowStore::SetItemTextColor(int row, int column, int32_t color) { SetColor(row, column, color, false); }
void ReportRowStore::SetItemBkColor(int row, int column, int32_t color) { SetColor(row, column, color, true); }

void ReportRowStore::QuickSort(std::vector<int>& order, int low, int high, int column, bool ascending) const {
    const auto text = [&](int at) -> const std::string& {
        return m_Rows[static_cast<std::size_t>(order[static_cast<std::size_t>(at)])].texts[static_cast<std::size_t>(column)];
    };
    // Rows 3, 1, 2 ascending: the pivot is 1, the first swap turns order 0,1,2 into 1,0,2, and the
    // right part then becomes 2,0, giving 1,2,0. Equal cells can be swapped too, so ties don't
    // keep their earlier order.
    const std::string pivot = text((low + high) / 2);
    int i = low, j = high;
    while (i <= j) {
        if (ascending) {
            while (TypedCompare(text(i), pivot, m_ReadDateTime) < 0) ++i;
            while (TypedCompare(text(j), pivot, m_ReadDateTime) > 0) --j;
        } else {
            while (TypedCompare(text(i), pivot, m_ReadDateTime) > 0) ++i;
            while (TypedCompare(text(j), pivot, m_ReadDateTime) < 0) --j;
        }
        if (i <= j) {
            if (i != j) std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
            // Both ends step even when they meet on one entry; otherwise the loop would not end.
            ++i;
            --j;
        }
    }
    if (low < j) QuickSort(order, low, j, column, ascending);
    if (i < high) QuickSort(order, i, high, column, ascending);
}

bool ReportRowStore::SortItems(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount() || !m_HeaderShown || !m_HeaderClickable) return false;
    // Recorded even with fewer than two rows, so a second click still reverses the direction.
    m_SortColumn = column;
    m_SortAscending = ascending;
    if (RowCount() >= 2) {
        std::vector<int> order(static_cast<std::size_t>(RowCount()));
        for (int i = 0; i < RowCount(); ++i) order[static_cast<std::size_t>(i)] = i;
        QuickSort(order, 0, RowCount() - 1, column, ascending);
        std::vector<ReportRow> sorted;
        sorted.reserve(m_Rows.size());
        // The order holds each index once, so no row is moved from twice; colours, item data and
        // selection travel with the texts.
        for (int i : order) sorted.push_back(std::move(m_Rows[static_cast<std::size_t>(i)]));
        m_Rows = std::move(sorted);
    }
    return true;
}

bool ReportRowStore::OnColumnClick(int column, bool* ascending) {
    // Repeated clicks on one column alternate up, down, up. The initial column of -1 matches no
    // valid column, so a first click sorts ascending.
    const bool up = column != m_SortColumn || !m_SortAscending;
    // The direction is reported even when the sort is then refused.
    if (ascending) *ascending = up;
    return SortItems(column, up);
}

}  // namespace results
