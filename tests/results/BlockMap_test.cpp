// The block map's grids: rows and shading from the scan's geometry lines,
// the marks of early, later and cause lines, the burn-in fail lines, the
// kind of a report, and where the map looks for a port's report.
#include <gtest/gtest.h>

#include "foundation/Globals.h"
#include "platform/SystemInfo.h"
#include "tests/support/TempFolder.h"
#include "ui/results/BlockMap.h"

using namespace results;

namespace {

// Pads each line with three spaces in front and a space plus CRLF behind, so Load must find its
// markers and values inside surrounding blanks.
std::string Report(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += std::string("   ") + l + " \r\n";
    return text;
}

class BlockMapTest : public qtest::TempFolderTest {
protected:
    // Puts the header lines before `extra`, so the plane and block counts stand ahead of the mark
    // lines. `planes` is a whole header line, not a number. The kind check holds because no
    // "Temperature_Time Log:" comes before the "Get Max Bad block number Percent" line.
    BlockMap LoadScan(std::initializer_list<const char*> extra, const char* planes = "Plane Number = 4;") {
        WriteFile("r.txt", Report({"Die Per Flash= 2;", planes, "Max Block Per CE= 1024;",
                                   "Get Max Bad block number Percent= 2 "}) +
                               Report(extra));
        BlockMap map;
        map.Load("r.txt");
        EXPECT_FALSE(map.RdtLog());
        return map;
    }
};

TEST(BlockMapGrid, ColumnsAndLabels) {
    BlockMap map;
    for (int ch = 0; ch < 2; ++ch) {
        const auto& h = map.Grid(ch).Headings();
        // 137 columns are one leading column plus 8 CE groups of 17: a label column and 16 block
        // offsets. CE n of a channel has its label at 1 + n x 17, so CE_7 stands at 1 + 7 x 17 =
        // 120.
        ASSERT_EQ(h.size(), 137u);
        EXPECT_EQ(h[0], "");
        EXPECT_EQ(h[1], ch == 0 ? "CE_0" : "CE_8");
        EXPECT_EQ(h[2], "0");
        EXPECT_EQ(h[12], "a");
        EXPECT_EQ(h[17], "f");
        EXPECT_EQ(h[120], ch == 0 ? "CE_7" : "CE_15");
    }
    EXPECT_EQ(BlockMapColumnWidth(0), 0);
    EXPECT_EQ(BlockMapColumnWidth(18), 60);
    EXPECT_EQ(BlockMapColumnWidth(19), 20);
    // A row covers 16 blocks and its label is the first one in hex: row 26 is 26 x 16 = 416 =
    // 01A0h.
    EXPECT_EQ(BlockMapRowLabel(26), "01A0 h");
    EXPECT_EQ(BlockMapRowLabel(128), "0800 h");
    // Two groups to the right put the third CE's label column at the left edge.
    int x = 0;
    for (int c = 0; c < 1 + 2 * 17; ++c) x += BlockMapColumnWidth(c);
    EXPECT_EQ(x, 2 * kBlockMapGroupPixels);
}

TEST_F(BlockMapTest, FourPlanesTwoDies1024Blocks) {
    BlockMap map = LoadScan({});
    for (int ch = 0; ch < 2; ++ch) {
        const ReportRowStore& g = map.Grid(ch);
        // 1024 blocks x 2 dies = 2048 blocks, which fill 128 rows of 16; the grid has one row
        // more, labelled 0800 h.
        ASSERT_EQ(g.RowCount(), 129);
        EXPECT_EQ(g.ItemText(128, 0), "0800 h");
        EXPECT_EQ(g.ItemText(128, 18), "0800 h");
        const std::vector<int32_t> shades = {0xFFFFFF, 0xE6E6E6, 0xDCDCDC, 0xD7D7D7};
        // Column 19 is offset 0 of the second CE group. The shade follows the offset modulo the
        // plane count, so four planes repeat every four cells.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(g.Row(5).bkColors[std::size_t(19 + i)], shades[std::size_t(i % 4)]);
        EXPECT_EQ(g.Row(5).bkColors[18], 0xFFFFFF);
    }
    EXPECT_EQ(map.Legend().ItemText(2, 1), "RDT");
    // The same colour as the background of an RDT mark, so legend and grid have to change
    // together.
    EXPECT_EQ(map.Legend().Row(2).bkColors[0], 0xFF0037);
    EXPECT_EQ(map.LegendWidths(), (std::vector<int>{20, 45, 65, 60, 60, 60}));
}

TEST_F(BlockMapTest, TwoAndThreePlanes) {
    BlockMap two = LoadScan({}, "Plane Number = 2;");
    const ReportRow& row = two.Grid(1).Row(0);
    EXPECT_EQ(row.bkColors[1], 0xFFFF64);
    EXPECT_EQ(row.bkColors[2], 0xFFFFFF);
    EXPECT_EQ(row.bkColors[3], 0xE6E6E6);
    BlockMap three = LoadScan({"Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_16 (0x0010)"}, "Plane Number = 3;");
    // Three planes give no rows at all, so the mark line in this report has no row to go to and
    // Load must cope with that.
    EXPECT_EQ(three.Grid(0).RowCount(), 0);
    EXPECT_EQ(three.Grid(1).RowCount(), 0);
}

TEST_F(BlockMapTest, MarksByKindAndCause) {
    // A mark goes to row block / 16 and column (CE mod 8) x 17 + 2 + block mod 16 in its channel's
    // grid. The cause after the block number picks label and colours; the unknown cause falls back
    // to the plain Later Bad mark, and an early line without a cause becomes 0_Early Bad.
    BlockMap map = LoadScan({
        "     CENo_3/Die_0-> Channel:0,EarlyBad:Plane0=0,Plane1=0,Plane2=0,Plane3=0",
        "Channel:1,CE:9,Die:1,Plane:3;    Early Bad Block_35 (0x0023)Erase Bad-RDT",
        "Channel:0,CE:2,Die:0,Plane:1;    Later Bad Block_41 (0x0029)Odd Cause",
        "Channel:1,CE:10,Die:0,Plane:1;    Later Bad Block_17 (0x0011)Read Bad-Run",
        "Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_16 (0x0010)",
        "Channel:0,CE:1,Die:0,Plane:0;    Early Bad Block_2 (0x0002)Raid-OLB",
        "Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_2064 (0x0810)",   // row 129: beyond the grid
        "Channel:2,CE:0,Die:0,Plane:0;    Early Bad Block_3 (0x0003)",
    });
    struct Mark {
        int channel, row, column;
        int32_t text, bk;
        const char* label;
    };
    const Mark marks[] = {
        {1, 2, 22, 0xFFFFFF, 0xFF0037, "1_Erase-RDT"},      // block 35 of CE 9: row 2, (9 mod 8) x 17 + 2 + 3
        {0, 2, 2 * 17 + 2 + 9, 0x000000, 0xFF3763, "1_Later Bad"},
        {1, 1, 2 * 17 + 2 + 1, 0xFFFFFF, 0x0000CC, "3_Read-Run"},
        {0, 1, 2, 0xFFFFFF, 0x000000, "0_Early Bad"},
        {0, 0, 17 + 2 + 2, 0xFFFFFF, 0x646464, "4_RaidRead-OLB"},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.label);
        const ReportRowStore& g = map.Grid(m.channel);
        EXPECT_EQ(g.ItemText(m.row, m.column), m.label);
        EXPECT_EQ(g.Row(m.row).textColors[std::size_t(m.column)], m.text);
        EXPECT_EQ(g.Row(m.row).bkColors[std::size_t(m.column)], m.bk);
    }
    EXPECT_EQ(map.Grid(0).ItemText(0, 5), "");   // channel 2 marks nothing
    EXPECT_EQ(map.Grid(0).ItemText(2, 22), "");  // the CE 9 mark is in the channel-1 grid only
    EXPECT_EQ(map.Grid(0).ItemText(0, 3), "");  // the block beyond the grid marks no row
    // Column 1 + 3 x 17 = 52 is the label of CE 3, checked in all 129 rows; the label of CE 2, one
    // group to the left, is white in row 0.
    for (int r = 0; r < 129; ++r) EXPECT_EQ(map.Grid(0).Row(r).bkColors[1 + 3 * 17], 0xFFFF64) << r;
    EXPECT_EQ(map.Grid(0).Row(0).bkColors[1 + 2 * 17], 0xFFFFFF);
}

TEST_F(BlockMapTest, BurnInFailLinesMarkTheirAddressBlock) {
    // The log marker stands before the percent line, which makes this a burn-in report. After the
    // name of a fail line come the CE, the channel and, as fifth number, the block in hex: "Erase
    // fail,9,1,0,2,0x1a" is CE 9, channel 1, block 26.
    WriteFile("rdt.txt", Report({"Die Per Flash= 1;", "Plane Number = 2;", "Max Block Per CE= 512;",
                                 "Temperature_Time Log:", "Get Max Bad block number Percent= 2 ",
                                 "Factory bad block,0,0,0,1,0x23,0,1,1,0,NA,NA,NA,1234",
                                 "Erase fail,9,1,0,2,0x1a,0,2,1,0,3,1,0,99",
                                 "Program fail(SLC Mode),1,0,0,3,0x40,12,2,2,1,4,2,5,100",
                                 "Read data compare fail,2,0,0,0,0x5,8,2,2,1,6,3,0,102",
                                 "Trigger command time out,3,0,0,0,0x6,8,2,2,1,6,3,0,102"}));
    BlockMap map;
    map.Load("rdt.txt");
    ASSERT_TRUE(map.RdtLog());
    ASSERT_EQ(map.Grid(0).RowCount(), 33);
    EXPECT_EQ(map.Grid(0).ItemText(2, 2 + 3), "0_Early Bad");       // 0x23: row 2, offset 3
    EXPECT_EQ(map.Grid(1).ItemText(1, 17 + 2 + 10), "1_Erase Fail");  // CE 9, 0x1a
    EXPECT_EQ(map.Grid(1).Row(1).bkColors[29], 0x00BBBB);
    EXPECT_EQ(map.Grid(0).ItemText(4, 17 + 2), "2_Program Fail");
    EXPECT_EQ(map.Grid(0).ItemText(0, 2 * 17 + 2 + 5), "3_Read Fail");
    EXPECT_EQ(map.Grid(0).ItemText(0, 3 * 17 + 2 + 6), "");  // time-outs are not drawn
    EXPECT_EQ(map.Legend().ItemText(1, 3), "2_Program Fail");
}

TEST_F(BlockMapTest, KindByTheFirstMarker) {
    WriteFile("a.txt", Report({"Get Max Bad block number Percent= 2 ", "Temperature_Time Log:"}));
    WriteFile("b.txt", Report({"Temperature_Time Log:", "Get Max Bad block number Percent= 2 "}));
    WriteFile("c.txt", Report({"nothing"}));
    // Both markers are in the first two files, so only their order tells the kinds apart; a file
    // with neither counts as no burn-in log.
    EXPECT_FALSE(IsRdtLogReport("a.txt"));
    EXPECT_TRUE(IsRdtLogReport("b.txt"));
    EXPECT_FALSE(IsRdtLogReport("c.txt"));
    BlockMap none;
    none.Load("");
    EXPECT_EQ(none.Grid(0).RowCount(), 0);
    EXPECT_EQ(none.Legend().RowCount(), 4);
}

TEST_F(BlockMapTest, ThePortsReportAsThePagesNameIt) {
    WriteFile("param.ini", "[General Info]\r\nWorkingNo= WO77 \r\n");
    WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=00E04C680123\r\n");
    // ParamIniPath is global, so the old value is put back at the end for tests that run later in
    // the same process.
    const std::string previous = ParamIniPath.Get();
    ParamIniPath.Set(".\\param.ini");
    std::string computer = qp::ComputerName();
    // The folder name takes at most 15 characters of the computer name, so a longer one has to be
    // cut here to match.
    if (computer.size() > 15) computer.resize(15);
    EXPECT_EQ(ResultReportPath("QC", 7), ".\\WO77_" + computer + "\\QC\\D_Reports\\00E04C680123_7_Report.txt");
    ParamIniPath.Set(previous);
}

}  // namespace
