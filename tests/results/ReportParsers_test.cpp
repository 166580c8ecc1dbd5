// The report readers: hand-written reports in the writers' line formats,
// read into the result model and compared with expected snapshots in
// tests/data/results; the text rules they share; the summary file beside a
// burn-in log, which must never land on the log itself.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"
#include "ui/results/ReportParsers.h"

using namespace results;

namespace {

// Prefixes the folder, so callers pass a bare file name such as "rdt_current.txt". The temporary
// string behind c_str() lives until DataFile returns, so the pointer is valid for the whole call.
std::string ResultsData(const std::string& name) { return qtest::DataFile(("results/" + name).c_str()); }

// The "[total]" lines of a written summary (its header is the report
// writer's and is tested with it).
std::vector<std::string> SummaryLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        // A last line without a line end is still looked at: end becomes the text size, and the
        // step of two below then puts at past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find("[total]") != std::string::npos) lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// One report read by one reader. The same report can appear with several expected snapshots,
// because the lambda in read hides which parser runs and with which options.
struct GoldenCase {
    const char* report;
    const char* expected;
    std::function<void(const std::string&, ResultModel&)> read;
};

class ReportReaders : public qtest::TempFolderTest {};

TEST_F(ReportReaders, GoldenParses) {
    // rdt_current.txt goes through three option sets with a snapshot for each. both_kinds.txt goes
    // through both parsers, so each must pick its own lines out of a mixed report and leave the
    // others.
    const GoldenCase cases[] = {
        {"rdt_current.txt", "rdt_current.expected",
         [](const std::string& p, ResultModel& m) { ParseRdtLog(p, RdtLogOptions{}, m); }},
        {"rdt_current.txt", "rdt_current_worker.expected",
         [](const std::string& p, ResultModel& m) { ParseRdtLog(p, RdtLogOptions::RdtResultWorker(), m); }},
        {"rdt_current.txt", "rdt_current_loaddata.expected",
         [](const std::string& p, ResultModel& m) { ParseRdtLog(p, RdtLogOptions::RdtResultLoadData(false), m); }},
        {"rdt_legacy.txt", "rdt_legacy.expected",
         [](const std::string& p, ResultModel& m) {
             RdtLogOptions o;
             o.legacy = true;
             ParseRdtLog(p, o, m);
         }},
        {"laterbad.txt", "laterbad.expected", [](const std::string& p, ResultModel& m) { ParseLaterBadReport(p, m); }},
        {"both_kinds.txt", "both_kinds_rdt.expected",
         [](const std::string& p, ResultModel& m) { ParseRdtLog(p, RdtLogOptions{}, m); }},
        {"both_kinds.txt", "both_kinds_laterbad.expected",
         [](const std::string& p, ResultModel& m) { ParseLaterBadReport(p, m); }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string report = ResultsData(c.report);
        // An empty fixture would make the check that the report keeps its bytes meaningless, so
        // the test stops here.
        ASSERT_FALSE(report.empty());
        WriteFile(c.report, report);
        ResultModel model;
        // The file was written under its bare name but is read with a leading ".\", so the parsers
        // must resolve a backslash path to the same file.
        c.read(std::string(".\\") + c.report, model);
        EXPECT_EQ(model.Snapshot(), ResultsData(c.expected)) << "snapshot:\n" << model.Snapshot();
        EXPECT_EQ(ReadFile(c.report), report) << "the report read must stay as it was";
    }
}

TEST_F(ReportReaders, SummaryHoldsTheTotalsOfEveryCeAndDie) {
    WriteFile("rdt.txt", ResultsData("rdt_current.txt"));
    ResultModel model;
    ParseRdtLog(".\\rdt.txt", RdtLogOptions{}, model);
    // ParseRdtLog writes the summary as a side effect of filling the model; the name follows from
    // the log's, rdt.txt giving rdt_Temp.txt.
    const std::string summary = ReadFile("rdt_Temp.txt");
    EXPECT_EQ(summary.rfind("****", 0), 0u) << "the summary starts with the report header";
    // AllB is OB plus RB (8 = 6 + 2, 7 = 3 + 4). The counts in brackets need not add up to RB: the
    // first line has RB=2 with a single SLCRB. The trailing blank belongs to the line.
    EXPECT_EQ(SummaryLines(summary),
              (std::vector<std::string>{
                  "   [total]CE0,CH0,Die0:AllB=8,OB=6,RB=2(SLCEB:0/SLCPB:0/SLCRB:1/E:0/P:0/R:0) ",
                  "   [total]CE0,CH0,Die1:AllB=5,OB=5,RB=0(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0) ",
                  "   [total]CE9,CH1,Die2:AllB=7,OB=3,RB=4(SLCEB:1/SLCPB:2/SLCRB:1/E:0/P:0/R:0) ",
              }));

    // Legacy layout: E, P and R come from the fail records of the CE and die.
    WriteFile("old.TXT", ResultsData("rdt_legacy.txt"));
    RdtLogOptions legacy;
    legacy.legacy = true;
    ParseRdtLog(".\\old.TXT", legacy, model);
    // Die3 shows that the bracket is not derived from RB: it has RB=1 but both P:1 and R:1. The
    // upper-case ".TXT" is replaced here as well, giving old_Temp.txt.
    EXPECT_EQ(SummaryLines(ReadFile("old_Temp.txt")),
              (std::vector<std::string>{
                  "   [total]CE1,CH0,Die0:AllB=5,OB=3,RB=2(SLCEB:0/SLCPB:0/SLCRB:0/E:2/P:0/R:0) ",
                  "   [total]CE8,CH1,Die3:AllB=5,OB=4,RB=1(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:1/R:1) ",
              }));
}

TEST(RdtSummaryPath, OnlyAFinalTxtIsReplaced) {
    // The ending is matched without regard to case and only at the end of the path. ".txt" in a
    // folder name stays, "run.log" keeps its whole name in front of "_Temp.txt", and "txt" without
    // a dot is a name, not an ending.
    const std::pair<const char*, const char*> cases[] = {
        {".\\QC\\D_Reports\\PC_3_Report.txt", ".\\QC\\D_Reports\\PC_3_Report_Temp.txt"},
        {"x.TXT", "x_Temp.txt"},
        {"x.Txt", "x_Temp.txt"},
        {"run.log", "run.log_Temp.txt"},
        {"a.txt\\run.txt", "a.txt\\run_Temp.txt"},
        {"a.txt\\run", "a.txt\\run_Temp.txt"},
        {"txt", "txt_Temp.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RdtSummaryPath(in), out) << in;
}

TEST_F(ReportReaders, ALogWithoutTxtEndingKeepsItsBytes) {
    const std::string log = ResultsData("rdt_current.txt");
    // Names where a careless replacement of ".txt" would find nothing to replace, or would change
    // the folder, and so could give the log's own path as the summary path.
    for (const char* name : {"run.log", "x.Txt", "a.txt/run"}) {
        SCOPED_TRACE(name);
        WriteFile(name, log);
        ResultModel model;
        std::string programPath = name;
        // The test's file helpers get the name with "/", the parser gets it with "\" as the
        // program writes its paths.
        for (char& c : programPath)
            if (c == '/') c = '\\';
        ParseRdtLog(programPath, RdtLogOptions{}, model);
        EXPECT_EQ(ReadFile(name), log);
        EXPECT_EQ(SummaryLines(ReadFile(RdtSummaryPath(name))).size(), 3u);
        // The row count shows that the log was really parsed, so the unchanged bytes are not just
        // the result of a reader that did nothing.
        EXPECT_EQ(model.RowCount(kListBadPerPlane), 6);
    }
}

TEST_F(ReportReaders, CeThreeTotalsOnly) {
    WriteFile("ce3.txt",
              "   [total] CE_3, CH_0, Die_0: All Bad = 4, OB = 3, RB = 1(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/un:0) \r\n"
              "   [total] CE_3, CH_0, Die_1: All Bad = 2, OB = 2, RB = 0(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/un:0) \r\n");
    ResultModel model;
    ParseRdtLog("ce3.txt", RdtLogOptions{}, model);
    // Sums over both dies, one per row: all bad 4 + 2 = 6, OB 3 + 2 = 5, RB 1 + 0 = 1.
    const std::vector<std::string> sums = {"6", "5", "1"};
    for (int row = 0; row < 3; ++row)
        for (int col = 1; col <= 8; ++col) {
            // Column 0 holds the row's heading, so CE n of channel 0 stands in column n + 1 and CE
            // 3 lands in column 4. The other CE columns must show "0" rather than stay blank.
            EXPECT_EQ(model.Cell(kListChannel0, row, col), col == 4 ? sums[std::size_t(row)] : "0") << row << "," << col;
            EXPECT_EQ(model.Cell(kListChannel1, row, col), "0");
        }
    EXPECT_EQ(model.List(kListChannel0).columns[4], "CE3");
}

TEST_F(ReportReaders, AMissingReportReadsAsEmpty) {
    ResultModel model;
    // A row left from an earlier report; the reader must clear it even when the new report cannot
    // be opened.
    model.AddRow(kListEarlyBad, "stale");
    ParseLaterBadReport("missing.txt", model);
    EXPECT_EQ(model.RowCount(kListEarlyBad), 0);
    EXPECT_EQ(model.Cell(kListChannel0, 1, 0), "OB + OLB");
    EXPECT_EQ(model.Box(kBoxEraseFail), " 0");
    const CeDieBadTotals totals = ParseRdtLog("missing.txt", RdtLogOptions{}, model);
    // Without a total line the entry stays at -1, which keeps "no total read" apart from a real
    // count of 0.
    EXPECT_EQ(totals[0][0].allBad, -1);
    EXPECT_EQ(model.RowCount(kListBadPerPlane), 0);
}

TEST_F(ReportReaders, AnAllBadLineBeforeAnyChannelCountsNowhere) {
    WriteFile("r.txt", "     CENo_0/Die_0-> All Bad Block Count= 9 (1.0%) \r\n");
    ResultModel model;
    ParseLaterBadReport("r.txt", model);
    // If the reader took channel 0 as a default, the 9 would show up in the first list. Both
    // channels' CE columns are checked so that it cannot hide in either.
    for (const char* list : {kListChannel0, kListChannel1})
        for (int col = 1; col <= 8; ++col) EXPECT_EQ(model.Cell(list, 0, col), "0");
}

TEST(ReportText, LinesAreCutInto254CharacterPiecesWithoutTrailingWhiteSpace) {
    qtest::ScopedTempFolder folder;
    // The cut falls exactly between the last "a" and the "R": the first piece is 254 characters
    // long, and the key begins the second one.
    const std::string longLine = std::string(254, 'a') + "RDT_Temperature = 5  ";
    folder.WriteFile("l.txt", longLine + "\r\nnext \t\r\n\r\nlast");
    // The empty line is kept as "", so line positions stay true, and "last" counts although no
    // line end follows it.
    EXPECT_EQ(ReadReportLines("l.txt"),
              (std::vector<std::string>{std::string(254, 'a'), "RDT_Temperature = 5", "next", "", "last"}));
    EXPECT_TRUE(ReadReportLines("none.txt").empty());
}

TEST(ReportText, FieldSplittingStopsAtAnEmptyField) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    // The result has four fields whatever the text holds. After an empty field the rest stay
    // empty, even with text left over, and the fourth field takes the whole remainder, as in
    // "d,e".
    const Case cases[] = {
        {"a,b,c", {"a", "b", "c", ""}},
        {"a,,c,d", {"a", "", "", ""}},
        {",b", {"", "", "", ""}},
        {"a,b,c,d,e", {"a", "b", "c", "d,e"}},
        {"", {"", "", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitFields(c.text, ',', 4), c.fields) << c.text;
    // This overload takes its separators in order, one between each pair of fields, so three
    // separators give four fields.
    EXPECT_EQ(SplitFields("3/1->0,5", {"/", "->", ","}), (std::vector<std::string>{"3", "1", "0", "5"}));
}

TEST(ReportText, NumbersAndValues) {
    EXPECT_EQ(LeadingNumber("12abc"), 12);
    EXPECT_EQ(LeadingNumber(" -3"), -3);
    // A text without a leading number gives 0, so a caller cannot tell it from a real "0".
    EXPECT_EQ(LeadingNumber("x1"), 0);
    EXPECT_EQ(LeadingNumber(""), 0);
    // The value is the first word after "=" with blanks skipped; RestAfterEquals below keeps
    // everything after the sign, blanks included.
    EXPECT_EQ(ValueAfterEquals("RDT_FWVersion      =R1.02 build 7"), "R1.02");
    EXPECT_EQ(ValueAfterEquals("a =   Enable more"), "Enable");
    EXPECT_EQ(ValueAfterEquals("no equals"), "");
    EXPECT_EQ(RestAfterEquals("t =  45 "), "  45 ");
}

// A reader on a worker and a page reading at the same time.
TEST(ResultModel, AReaderAndAPageMayUseItAtOnce) {
    ResultModel model;
    model.SetColumns("L", {"a", "b"});
    std::atomic<bool> done{false};
    // The thread works on the locals by reference, so it has to be joined before they go out of
    // scope.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            const int row = model.AddRow("L", std::to_string(i));
            model.SetCell("L", row, 1, "x");
            model.SetBox("B", std::to_string(i));
        }
        done = true;
    });
    uint64_t seen = 0;
    while (!done) {
        const ResultList copy = model.List("L");
        // AddRow and SetCell are separate calls, so a copy can fall between them. The row must
        // already have a cell for both columns then, with the second one still to be filled.
        for (const auto& row : copy.rows) ASSERT_EQ(row.size(), 2u);
        seen = std::max(seen, model.Version());
    }
    writer.join();
    EXPECT_EQ(model.RowCount("L"), 2000);
    EXPECT_EQ(model.Box("B"), "1999");
    // The version may not run backwards: the last one seen during the writing is a lower bound for
    // the final one.
    EXPECT_GE(model.Version(), seen);
}

TEST(ResultModel, CellsOutsideTheListChangeNothing) {
    ResultModel model;
    model.SetColumns("L", {"a", "b"});
    model.AddRow("L", "r0");
    const uint64_t before = model.Version();
    // One past the last row, one past the last column, and a list that does not exist. The version
    // stays put, so a refused write does not look like a change.
    EXPECT_FALSE(model.SetCell("L", 1, 0, "x"));
    EXPECT_FALSE(model.SetCell("L", 0, 2, "x"));
    EXPECT_FALSE(model.SetCell("M", 0, 0, "x"));
    EXPECT_EQ(model.Version(), before);
    EXPECT_TRUE(model.SetCellColors("L", 0, 1, 0x0000FF, 0xFF0000));
    // Shows the argument order of SetCellColors: the text colour comes before the background.
    EXPECT_EQ(model.List("L").rows[0][1].bkColor, 0xFF0000);
}

}  // namespace
