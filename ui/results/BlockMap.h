#pragma once
// The block map without Qt: two grids (channel 0 with CE0..CE7, channel 1
// with CE8..CE15), one row per 16 blocks and per CE a label column and 16
// block columns, each bad block of a slot report colouring its cell by its
// kind; and the legend strip that names the colours. The block map dialog
// shows the three stores through report list views.
#include <string>
#include <vector>

#include "ui/results/ReportRows.h"

namespace results {

inline constexpr int kBlockMapColumns = 137;     // column 0 (the hidden row label) + 8 groups of 17
inline constexpr int kBlockMapGroupPixels = 380;  // one CE group: 60 + 16 x 20

// Pixel width of a grid column: 0 for column 0, 60 for a label column, 20
// for a block column.
int BlockMapColumnWidth(int column);
// The label of grid row r: "%03x0" upper-cased + " h" (row 26: "01A0 h").
std::string BlockMapRowLabel(int row);

// The slot report of a port as the result pages name it:
// ".\<WorkingNo>_<computer name>\<kind>\D_Reports\<PC id>_<port>_Report.txt",
// WorkingNo from the current parameter file.
std::string ResultReportPath(const std::string& kind, int port);
// The folder that report lies in (where the file choice starts).
std::string ResultReportFolder(const std::string& kind);

// Whether a report is a burn-in log: its first kind marker is
// "Temperature_Time Log" (a scan report's is "Get Max Bad block number Percent").
bool IsRdtLogReport(const std::string& path);

class BlockMap {
public:
    BlockMap();

    // Reads a report (an empty or missing path gives columns and legend only),
    // choosing the reading by the report's kind.
    void Load(const std::string& path);
    void LoadBadBlockReport(const std::string& path);
    void LoadRdtReport(const std::string& path);

    // Adds the rows of `totalBlocks` blocks per CE to both grids with their
    // shading; only 2 and 4 planes make rows.
    void BuildGrid(int planes, int totalBlocks);

    bool RdtLog() const { return m_RdtLog; }
    const ReportRowStore& Grid(int channel) const { return channel == 0 ? m_Ch0 : m_Ch1; }
    const ReportRowStore& Legend() const { return m_Legend; }
    // Pixel widths of the legend's columns.
    const std::vector<int>& LegendWidths() const { return m_LegendWidths; }

private:
    void SetUpGrids();
    void Geometry(const std::string& line);
    // Marks a block's cell; a row the grid lacks, or a CE outside 0..15, marks nothing.
    void Mark(int channel, int ce, int block, int32_t textColor, int32_t bkColor, const std::string& text);
    void BadBlockLine(const std::string& line, bool later);
    void RdtFailLine(const std::string& line);

    ReportRowStore m_Ch0, m_Ch1, m_Legend;
    std::vector<int> m_LegendWidths;
    bool m_RdtLog = false;
    int m_Planes = 0, m_Dies = 0, m_TotalBlocks = 0;
};

}  // namespace results
