/*
 * Turns a slot report into two coloured grids, one cell per block, plus a legend that explains the
 * colours. A load picks the reader by the report's kind, empties both grids and takes the report
 * line by line. Geometry lines set the plane and die counts and then create the rows; bad-block
 * lines are parsed into channel, CE and block and end in Mark. The order of the lines therefore
 * matters: a bad block that comes before the geometry finds no row and is dropped.
 */
#include "ui/results/BlockMap.h"

#include <cctype>
#include <cstdlib>
#include <iterator>

#include "device/PcIdentity.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "ui/results/ReportParsers.h"

namespace results {

namespace {

constexpr int32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr int32_t kLabelBlue = 0xFFFF64, kRdtColor = 0xFF0037, kOlbColor = 0x646464, kRunColor = 0x0000CC;
constexpr int32_t kLaterColor = 0xFF3763, kEraseFailColor = 0x00BBBB;

bool Has(const std::string& line, const char* what) { return line.find(what) != std::string::npos; }

std::string RemoveAll(std::string text, std::initializer_list<std::string_view> whats) {
    for (std::string_view w : whats)
        for (std::size_t at = text.find(w); at != std::string::npos; at = text.find(w, at)) text.erase(at, w.size());
    return text;
}

// The number between the first '=' and the next ';'.
int GeometryNumber(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return 0;
    const std::size_t semi = line.find(';', eq + 1);
    return LeadingNumber(line.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1));
}

struct Cause {
    const char* name;
    int32_t bk;
    const char* text;
};

// Names are matched whole and after all spaces were removed from the line, so an entry with a
// space could never match.
constexpr Cause kEarlyCauses[] = {
    {"EraseBad-RDT", kRdtColor, "1_Erase-RDT"},     {"ProgramBad-RDT", kRdtColor, "2_Program-RDT"},
    {"ReadBad-RDT", kRdtColor, "3_Read-RDT"},       {"RaidReadBad-RDT", kRdtColor, "4_RaidRead-RDT"},
    {"Erase-OLB", kOlbColor, "1_Erase-OLB"},        {"Program-OLB", kOlbColor, "2_Program-OLB"},
    {"Read-OLB", kOlbColor, "3_Read-OLB"},          {"Raid-OLB", kOlbColor, "4_RaidRead-OLB"},
};
// Later bad blocks know only the Run causes; an RDT or OLB cause on such a line keeps the general
// "1_Later Bad" label and colour.
constexpr Cause kLaterCauses[] = {
    {"EraseBad-Run", kRunColor, "1_Erase-Run"},
    {"ProgramBad-Run", kRunColor, "2_Program-Run"},
    {"ReadBad-Run", kRunColor, "3_Read-Run"},
    {"RaidReadBad-Run", kRunColor, "4_RaidRead-Run"},
};

void LegendRows(ReportRowStore& legend, std::vector<int>& widths,
                const std::vector<std::pair<std::string, int>>& columns, int rows) {
    legend = ReportRowStore();
    legend.SetHeader(false, false);
    widths.clear();
    for (const auto& [heading, width] : columns) {
        legend.InsertColumn(legend.ColumnCount(), heading);
        widths.push_back(width);
    }
    for (int r = 0; r < rows; ++r) legend.InsertItem(r, "");
}

}  // namespace

int BlockMapColumnWidth(int column) {
    if (column <= 0 || column >= kBlockMapColumns) return 0;
    // Label columns are 1, 18, 35 and so on: column 35 gives 34 % 17 = 0 and so 60 pixels, column
    // 36 gives 1 and so 20 pixels.
    return (column - 1) % 17 == 0 ? 60 : 20;
}

std::string BlockMapRowLabel(int row) {
    // Row r starts at block 16 x r, so its hex number with a 0 appended is its first block: row 26
    // is 1A, block 0x1A0 = 416. The " h" is added after the upper-casing so that it stays small.
    std::string label = qp::Format("%03x0", row);
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label + " h";
}

std::string ResultReportFolder(const std::string& kind) {
    const std::string workingNo = qp::Trim(qp::IniReadString("General Info", "WorkingNo", "", 250, ParamIniPath.Get()));
    std::string computer = qp::ComputerName();
    // The same cut as in MakeJobPaths; if the two differed, the page would look in another folder
    // than the one the jobs prepare.
    if (computer.size() > 15) computer.resize(15);
    return qp::Format(".\\%s_%s\\%s\\D_Reports", workingNo.c_str(), computer.c_str(), kind.c_str());
}

std::string ResultReportPath(const std::string& kind, int port) {
    return qp::Format("%s\\%s_%d_Report.txt", ResultReportFolder(kind).c_str(), ReportPcName().c_str(), port);
}

bool IsRdtLogReport(const std::string& path) {
    for (const std::string& line : ReadReportLines(path)) {
        if (Has(line, "Temperature_Time Log")) return true;
        if (Has(line, "Get Max Bad block number Percent")) return false;
    }
    return false;
}

BlockMap::BlockMap() { SetUpGrids(); }

// Fresh stores drop the old rows, and the zeroed geometry keeps a report without geometry lines
// from using the last one's. Each grid gets 1 + 8 x 17 = 137 columns, which the column arithmetic
// of BuildGrid and Mark relies on.
void BlockMap::SetUpGrids() {
    for (int channel = 0; channel < 2; ++channel) {
        ReportRowStore& grid = channel == 0 ? m_Ch0 : m_Ch1;
        grid = ReportRowStore();
        grid.SetHeader(true, false);  // headers are not clickable: the grid never sorts
        grid.InsertColumn(0, "");
        for (int k = 0; k < 8; ++k) {
            grid.InsertColumn(grid.ColumnCount(), "CE_" + std::to_string(k + 8 * channel));
            for (int i = 0; i < 16; ++i) grid.InsertColumn(grid.ColumnCount(), qp::Format("%x", i));
        }
    }
    m_Planes = m_Dies = m_TotalBlocks = 0;
}

void BlockMap::BuildGrid(int planes, int totalBlocks) {
    if (planes != 2 && planes != 4) return;
    for (ReportRowStore* grid : {&m_Ch0, &m_Ch1}) {
        // Rows are appended, so the grids must come fresh from SetUpGrids. The bound is inclusive
        // so that a partly filled last row exists: 1000 blocks give rows 0..62, the last one
        // starting at block 992.
        for (int r = 0; r <= totalBlocks / 16; ++r) {
            const int row = grid->InsertItem(grid->RowCount(), BlockMapRowLabel(r));
            for (int k = 0; k < 8; ++k) {
                const int label = 1 + 17 * k;
                grid->SetItemText(row, label, BlockMapRowLabel(r));
                grid->SetItemBkColor(row, label, planes == 2 ? kLabelBlue : kWhite);
                for (int i = 0; i < 16; ++i) {
                    static constexpr int32_t kFour[] = {0xFFFFFF, 0xE6E6E6, 0xDCDCDC, 0xD7D7D7};
                    // The shades repeat with the plane count, so blocks with the same remainder
                    // modulo the planes look alike.
                    const int32_t bk = planes == 2 ? (i % 2 == 0 ? 0xFFFFFF : 0xE6E6E6) : kFour[i % 4];
                    grid->SetItemBkColor(row, label + 1 + i, bk);
                }
            }
        }
    }
}

void BlockMap::Geometry(const std::string& line) {
    if (Has(line, "Plane Number")) {
        m_Planes = GeometryNumber(line);
    } else if (Has(line, "Die Per Flash")) {
        m_Dies = GeometryNumber(line);
    } else if (Has(line, "Max Block Per CE")) {
        // Uses the die count read so far, so the plane and die lines must come first: 1024 blocks
        // and 2 dies give 2048 blocks and 129 rows.
        m_TotalBlocks = GeometryNumber(line) * m_Dies;
        BuildGrid(m_Planes, m_TotalBlocks);
    }
}

// The channel alone picks the grid, and ce % 8 the group in it. Channel 1, CE 10, block 37 is row
// 2, column 2 x 17 + 2 + 5 = 41. A second mark on a cell replaces the first.
void BlockMap::Mark(int channel, int ce, int block, int32_t textColor, int32_t bkColor, const std::string& text) {
    if ((channel != 0 && channel != 1) || ce < 0 || ce > 15 || block < 0) return;
    ReportRowStore& grid = channel == 0 ? m_Ch0 : m_Ch1;
    const int row = block / 16;
    if (row >= grid.RowCount()) return;
    const int column = (ce % 8) * 17 + 2 + block % 16;
    grid.SetItemTextColor(row, column, textColor);
    grid.SetItemBkColor(row, column, bkColor);
    grid.SetItemText(row, column, text);
}

// Cuts the line down to bare values before splitting it: "Early Bad Block_Channel:0, CE:3, Die:0,
// Plane:1; 37 (0x25) Erase-OLB" becomes "0,3,0,1;37(0x25)Erase-OLB". Spaces go first, since the
// prefix removed afterwards is spelled without them. The block comes from the decimal field, not
// from the hex one.
void BlockMap::BadBlockLine(const std::string& line, bool later) {
    std::string t = RemoveAll(line, {" ", "Channel:", "CE:", "Die:", "Plane:"});
    t = RemoveAll(std::move(t), {later ? "LaterBadBlock_" : "EarlyBadBlock_"});
    const auto f = SplitFields(t, {",", ",", ",", ";", "(", ")"});  // CH, CE, Die, Plane, block, hex, cause
    // Any other channel text becomes -1, which Mark turns away.
    const int channel = f[0] == "0" ? 0 : f[0] == "1" ? 1 : -1;
    std::string cause = f[6];
    const std::size_t ws = cause.find_first_of(" \t");
    if (ws != std::string::npos) cause.resize(ws);
    const int ce = LeadingNumber(f[1]), block = LeadingNumber(f[4]);
    if (f[1].empty() || f[4].empty()) return;
    int32_t text = later ? (channel == 0 ? kBlack : kWhite) : kWhite;
    int32_t bk = later ? kLaterColor : kBlack;
    std::string label = later ? "1_Later Bad" : "0_Early Bad";
    const Cause* first = later ? std::begin(kLaterCauses) : std::begin(kEarlyCauses);
    const Cause* last = later ? std::end(kLaterCauses) : std::end(kEarlyCauses);
    for (const Cause* c = first; c != last; ++c) {
        if (cause != c->name) continue;
        bk = c->bk;
        label = c->text;
        text = kWhite;
        break;
    }
    Mark(channel, ce, block, text, bk, label);
}

// Counted from 0, field 1 is the CE, field 2 the channel and field 5 the block in hex, where
// "0x25" is block 37. The kind of failure is searched for in the whole line, not in one field.
void BlockMap::RdtFailLine(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    const auto f = SplitFields(start == std::string::npos ? std::string() : line.substr(start), ',', 14);
    const int channel = f[2] == "0" ? 0 : f[2] == "1" ? 1 : -1;
    if (f[1].empty() || f[5].empty()) return;
    const int ce = LeadingNumber(f[1]);
    // The block is the physical block address ("0x%x"), the sixth field.
    const int block = static_cast<int>(std::strtoul(f[5].c_str(), nullptr, 16));
    if (Has(line, "Factory bad block")) return Mark(channel, ce, block, kWhite, kBlack, "0_Early Bad");
    if (Has(line, "Erase fail")) return Mark(channel, ce, block, kBlack, kEraseFailColor, "1_Erase Fail");
    if (Has(line, "Program fail")) return Mark(channel, ce, block, kBlack, kRdtColor, "2_Program Fail");
    Mark(channel, ce, block, kBlack, kRunColor, "3_Read Fail");
}

void BlockMap::LoadBadBlockReport(const std::string& path) {
    m_RdtLog = false;
    SetUpGrids();
    LegendRows(m_Legend, m_LegendWidths, {{"Color", 20}, {"Type", 45}, {"Color", 65}, {"Type", 60}, {"Color", 60}, {"Type", 60}}, 4);
    m_Legend.SetItemBkColor(0, 0, kBlack);
    m_Legend.SetItemBkColor(1, 0, kOlbColor);
    m_Legend.SetItemText(1, 1, "OLB");
    m_Legend.SetItemBkColor(2, 0, kRdtColor);
    m_Legend.SetItemText(2, 1, "RDT");
    const char* kinds[] = {"1:Erase", "2:Prog", "3:Read", "4:Raid"};
    for (int c = 2; c <= 5; ++c) m_Legend.SetItemText(2, c, kinds[c - 2]);
    m_Legend.SetItemBkColor(3, 0, kRunColor);
    m_Legend.SetItemText(3, 1, "RUN");
    if (path.empty()) return;
    for (const std::string& line : ReadReportLines(path)) {
        // "CENo_10/Die_0" gives CE 10 and turns label column 1 + 17 x 2 = 35 of the second grid
        // blue. This works only once the geometry lines have built the rows, and it shows only
        // with 4 planes, as 2 planes start with blue labels.
        if (Has(line, "CENo_") && Has(line, "/Die_")) {
            const std::size_t us = line.find('_');
            const std::size_t slash = line.find('/', us);
            const std::string text = line.substr(us + 1, slash == std::string::npos ? std::string::npos : slash - us - 1);
            const int ce = LeadingNumber(text);
            if (!text.empty() && ce >= 0 && ce <= 15) {
                ReportRowStore& grid = ce < 8 ? m_Ch0 : m_Ch1;
                for (int r = 0; r <= m_TotalBlocks / 16 && r < grid.RowCount(); ++r)
                    grid.SetItemBkColor(r, 1 + 17 * (ce % 8), kLabelBlue);
            }
        }
        Geometry(line);
        if (Has(line, "Early Bad Block_")) BadBlockLine(line, false);
        else if (Has(line, "Later Bad Block_")) BadBlockLine(line, true);
    }
}

void BlockMap::LoadRdtReport(const std::string& path) {
    m_RdtLog = true;
    SetUpGrids();
    LegendRows(m_Legend, m_LegendWidths, {{"Color", 20}, {"Type", 110}, {"Color", 20}, {"Type", 120}}, 3);
    m_Legend.SetItemBkColor(0, 0, kBlack);
    m_Legend.SetItemText(0, 1, "0_Factory Bad");
    m_Legend.SetItemBkColor(1, 0, kEraseFailColor);
    m_Legend.SetItemText(1, 1, "1_Erase  Fail");
    m_Legend.SetItemBkColor(1, 2, kRdtColor);
    m_Legend.SetItemText(1, 3, "2_Program Fail");
    m_Legend.SetItemBkColor(2, 0, kRunColor);
    m_Legend.SetItemText(2, 1, "3_Read   Fail");
    if (path.empty()) return;
    for (const std::string& line : ReadReportLines(path)) {
        Geometry(line);
        // The filter must stay as narrow as the cases of RdtFailLine, whose last case takes any
        // other text for a read failure.
        if (Has(line, "Factory bad block") || Has(line, "Erase fail") || Has(line, "Program fail") ||
            Has(line, "Read uncorrectable fail") || Has(line, "Read correctable bit over threshold") ||
            Has(line, "Read data compare fail"))
            RdtFailLine(line);
    }
}

// A report is read twice, once to find its kind and once to fill the grids. An empty path or an
// unknown kind takes the bad-block reading.
void BlockMap::Load(const std::string& path) {
    if (!path.empty() && IsRdtLogReport(path)) LoadRdtReport(path);
    else LoadBadBlockReport(path);
}

}  // namespace results
