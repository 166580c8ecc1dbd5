// The two result pages without a display, on simulated drives: Show Result
// runs its job at once (or is held, for the refusal of a second run), the
// page takes the outcome as the GUI thread would; Load Data through a
// scripted file choice; the shared sort toggle; the layouts of both views.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/flows/StationWorld.h"
#include "tests/support/RdtLogBuilder.h"
#include "tests/support/RecordingSlotView.h"
#include "ui/results/BlockMap.h"
#include "ui/results/ReportParsers.h"
#include "ui/results/ResultPages.h"
#include "ui/results/ResultSort.h"

namespace {

using results::CPropertyPage_LBResult;
using results::CPropertyPage_RDTResult;
using results::ResultJobOutcome;
using results::ResultPage;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search goes on one character after each hit, so overlapping matches count too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Answers the page's file choices.
class ScriptedFiles : public production::PageView {
public:
    std::string AskOpenFile(const FileRequest& request) override
    {
        // Each call is kept, so a test can tell a page that did not ask from one that asked and
        // got nothing.
        requests.push_back(request);
        return answer;
    }
    // Left empty, it stands for a cancelled choice.
    std::string answer;
    std::vector<FileRequest> requests;
};

class ResultPageTest : public flowtest::StationWorldTest {
protected:
    void SetUp() override
    {
        StationWorldTest::SetUp();
        // The sort direction, the limit texts and the two active flags are globals that outlive a
        // page, so every test starts from known values.
        results::ResultSortDescending = false;
        LaterBadLimitText.Set("");
        RdtBadLimitText.Set("");
        LaterBadResultActive.store(0);
        RdtResultActive.store(0);
        // The page makes no folder: the report's folder is there on a station.
        for (const char* kind : {"QC", "RDTlog"})
            std::filesystem::create_directories(Native(results::ResultReportFolder(kind)));
    }
    void TearDown() override
    {
        // Cleared here as well, so a test that stops halfway leaves no limit or scan request for
        // the next one.
        LaterBadLimitText.Set("");
        RdtBadLimitText.Set("");
        LaterBadResultActive.store(0);
        RdtResultActive.store(0);
        StationWorldTest::TearDown();
    }
    static std::string Native(std::string programPath)
    {
        // Report paths are built with "\" as the program uses them; the file calls of the tests
        // take "/".
        for (char& c : programPath)
            if (c == '\\')
                c = '/';
        return programPath;
    }

    // A page on port 1 (device index 1), its jobs run at once unless held.
    void Wire(ResultPage& page)
    {
        page.SetView(&files);
        page.ListPorts = [] {
            results::PortListing listing;
            // The list shows port names while portDevice maps a port number to its device index;
            // the page needs both to start a job.
            listing.items = {"1"};
            listing.portDevice[1] = 1;
            return listing;
        };
        // The job's station device as the runner makes it, on this thread.
        page.StartJob = [this](const std::string&, const results::ResultJobInput& in, results::ResultJobWork work,
                               std::function<void(ResultJobOutcome)> done) {
            // Counts accepted starts, held ones included, so it shows whether the page refused a
            // start and not whether the job has finished.
            ++started;
            // Input, work and the completion call are captured by value, because a held job runs
            // after StartJob has returned.
            auto run = [this, in, work, done] {
                ResultJobOutcome outcome;
                {
                    // The device lives only in this inner block, so it is gone before done hands
                    // the outcome to the page.
                    CSsdDevice device(in.deviceIndex, results::kShowResultRunMode, in.port, in.workFolder, &view);
                    outcome = work(device, in, &view);
                }
                done(std::move(outcome));
            };
            if (hold)
                held = run;
            else
                run();
            // Tells the page that the job was taken, also when it is merely held.
            return true;
        };
        page.OpenBlockMap = [this](int port, const std::string& kind) { blockMaps.emplace_back(port, kind); };
        // The hooks above have to be in place first: OnSetActive fills the port list through
        // ListPorts.
        page.SetClientSize(1340, 700);
        page.OnInitDialog();
        page.OnSetActive();
    }
    // Reads port 1's report of the given kind from disk, so the tests look at what the job wrote
    // and not at what the page shows.
    std::string Report(const std::string& kind) const { return ReadFile(Native(results::ResultReportPath(kind, 1))); }
    static std::vector<std::string> Column(const ResultPage& page, int list, int column)
    {
        // Works on the page's model and not on drawn text. The list is found by control id, and
        // at() throws for an id the page does not have. A row shorter than the column gives "".
        std::vector<std::string> cells;
        const auto& l = page.Model().List(page.Lists().at(list).name);
        for (const auto& row : l.rows)
            cells.push_back(std::size_t(column) < row.size() ? row[std::size_t(column)].text : "");
        return cells;
    }
    static std::vector<std::string> Headings(const ResultPage& page, int list)
    {
        return page.Model().List(page.Lists().at(list).name).columns;
    }

    // A drive on its burn-in firmware with fixture logs: a factory-bad block
    // on CE 0, an erase and a read failure on CE 1.
    void BurnInDrive()
    {
        // The 42 passed to the log writer comes back as the ECC text on the RDT page, which is how
        // a test can tell that the log's record was read.
        Place(flowtest::Transport::Bridge,
              qtest::WriteFinishedBurnInLogs(std::filesystem::current_path().string(), 42));
    }

    ScriptedFiles files;
    qtest::RecordingSlotView view;
    int started = 0;
    // Set by a test before it starts a run; the job then waits in held until the test calls it.
    bool hold = false;
    std::function<void()> held;
    // The port and report kind of each Block Map request, in call order.
    std::vector<std::pair<int, std::string>> blockMaps;
};

// ---- LaterBad Result

TEST_F(ResultPageTest, LaterBadBurnInFirmwareGivesTheLogViewWithTheLogsBlocks)
{
    BurnInDrive();
    CPropertyPage_LBResult page;
    Wire(page);
    page.OnBtnShowResult();
    ASSERT_EQ(started, 1);
    const std::string report = Report("QC");
    // The report names the running code, and the "Temperature_Time Log" line is the marker that
    // makes the page choose the log view, ViewMode 1.
    EXPECT_TRUE(Has(report, "   ROM mode - RDTFW \r\n")) << report;
    EXPECT_TRUE(Has(report, "Temperature_Time Log")) << report;
    EXPECT_EQ(view.StatusText(), "Pass");
    EXPECT_EQ(view.ProgressPosition(), 100);
    EXPECT_EQ(page.ViewMode(), 1);
    EXPECT_FALSE(page.Lists().at(CPropertyPage_LBResult::kListCurrentLater).visible);
    EXPECT_EQ(Headings(page, CPropertyPage_LBResult::kListLaterBlocks).back(), "Fail Type");
    // The log's factory-bad block and erase failure, where the reader puts them.
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListEarlyBlocks, 4), std::vector<std::string>{"0x405"});
    // Both failures lie on CE 1, the erase failure and the read failure, so the CE column shows 1
    // twice.
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListLaterBlocks, 1), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(page.Control(1850).text, "1");
    EXPECT_EQ(page.Control(1852).text, "1");
    EXPECT_EQ(page.Control(CPropertyPage_LBResult::kLabelEarly).text, "Bad Block(Plane)");
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kDisk).enabled);
    EXPECT_EQ(page.DeviceIndex(), -1) << "the re-layout clears the device index";
}

TEST_F(ResultPageTest, LaterBadBootCodeLoadsTheImageAndScansIntoTheLaterBadView)
{
    // Each seeded pair is CE and block: 0:5 and 1:9 come back as early blocks 5 and 9 on CE 0 and
    // CE 1, and 2:12 comes back as later block 12.
    Place(flowtest::Transport::Bridge,
          "RunningCode = Boot\nFlashImage = None\nRdtMode = 1\n"
          "Fault1 = BadBlocks blocks=0:5,1:9\n"
          "Fault2 = BadBlocks blocks=2:12 category=later cause=erase\n");
    CPropertyPage_LBResult page;
    Wire(page);
    page.OnBtnShowResult();
    const std::string report = Report("QC");
    EXPECT_TRUE(Has(report, "   Boot mode \r\n")) << report;
    EXPECT_TRUE(Has(report, "Get Max Bad block number Percent")) << report;
    // "Not Rom mode!" is a passing status that later ones replace, so the whole history is
    // searched; the last status is "Pass".
    const auto texts = view.StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Not Rom mode!"), texts.end());
    EXPECT_EQ(world->Drive(1)->Code(), sim::RunningCode::Burner) << "the MP image was loaded";
    // The "Get Max Bad block number Percent" marker selects the later-bad view, ViewMode 0, in
    // which the current-later list is shown.
    EXPECT_EQ(page.ViewMode(), 0);
    EXPECT_TRUE(page.Lists().at(CPropertyPage_LBResult::kListCurrentLater).visible);
    EXPECT_EQ(Headings(page, CPropertyPage_LBResult::kListEarlyBlocks),
              (std::vector<std::string>{"CH", "CE", "Die", "Plane", "BadBlock", "Address", "FailType"}));
    // The seeded blocks: two early ones, one later one.
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListEarlyBlocks, 1), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListEarlyBlocks, 4), (std::vector<std::string>{"5", "9"}));
    // Table CE 2 of this two-channel drive is channel 1's CE 8.
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListLaterBlocks, 0), std::vector<std::string>{"1"}) << report;
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListLaterBlocks, 1), std::vector<std::string>{"8"});
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListLaterBlocks, 4), std::vector<std::string>{"12"});
    EXPECT_EQ(page.Control(CPropertyPage_LBResult::kEarlyCount).text, "2");
    EXPECT_EQ(view.StatusText(), "Pass") << report;
}

TEST_F(ResultPageTest, LaterBadLimitReachesTheScanOnceAndEveryRequestIsLowered)
{
    Place(flowtest::Transport::Bridge, "RunningCode = Boot\nFlashImage = None\nRdtMode = 1\n");
    CPropertyPage_LBResult page;
    Wire(page);
    // The tick is set first and the command sent after it, as with a real click: the handler reads
    // the new state of the box to decide whether the edit is usable.
    page.Control(CPropertyPage_LBResult::kLimitCheck).checked = true;
    page.OnCommand(CPropertyPage_LBResult::kLimitCheck);
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kLimitEdit).enabled);
    // The blanks around the value must be gone by the time it reaches the report and the global
    // text.
    page.Control(CPropertyPage_LBResult::kLimitEdit).text = " 10% ";
    page.OnBtnShowResult();
    const std::string report = Report("QC");
    // Counted rather than searched for, because a limit applied twice would still be found.
    EXPECT_EQ(Count(report, "Later Bad Result Bad Block limit = 10%"), 1) << report;
    // The text stays available after the run, while the active flag must be back at 0 so that a
    // later scan does not take the limit by mistake.
    EXPECT_EQ(LaterBadLimitText.Get(), "10%");
    EXPECT_EQ(LaterBadResultActive.load(), 0);

    // A run that fails before its scan leaves no request behind either.
    page.Control(CPropertyPage_LBResult::kLimitCheck).checked = false;
    page.OnCommand(CPropertyPage_LBResult::kLimitCheck);
    // Clearing the box also puts the edit back to "0", so the old "10%" is not picked up by the
    // next run.
    EXPECT_EQ(page.Control(CPropertyPage_LBResult::kLimitEdit).text, "0");
    // This drive fails at the IC check, ahead of the scan, so the scan itself cannot be what
    // lowers the flag.
    Place(flowtest::Transport::Bridge, "IcVariant = 3\n");
    page.OnBtnShowResult();
    EXPECT_EQ(LaterBadResultActive.load(), 0);
}

TEST_F(ResultPageTest, LaterBadIcFailureShowsTheReplugLineAndStillReadsTheReport)
{
    Place(flowtest::Transport::Bridge, "IcVariant = 3\n");
    CPropertyPage_LBResult page;
    Wire(page);
    page.OnBtnShowResult();
    // A separate device object supplies the number for "I_V01", so the expected status follows the
    // program's own error table instead of a copied value.
    CSsdDevice numbers(1, 11, "", 0);
    EXPECT_EQ(view.StatusText(), "Fail, " + numbers.GetErrorCodeNumber("I_V01") + ", Detect Error Please Re-Plug!!");
    EXPECT_EQ(view.ProgressPosition(), 5) << "the bar stays where it was";
    EXPECT_TRUE(Has(Report("QC"), "IC Ver: unKnown-0x3"));
    // No marker in the report: the later-bad reader ran, the lists hold its zero rows.
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListAllBad0, 0),
              (std::vector<std::string>{"All Bad", "OB + OLB", "RBB"}));
    // A failure must give the button back too, otherwise the user could not try again after
    // replugging.
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kShowResult).enabled);
}

TEST_F(ResultPageTest, SecondShowResultDuringARunIsRefused)
{
    Place(flowtest::Transport::Bridge, "RunningCode = Boot\nFlashImage = None\nRdtMode = 1\n");
    CPropertyPage_LBResult page;
    Wire(page);
    hold = true;
    // With hold set, the call returns while the job is still pending, which puts the page in the
    // state of a run on a worker.
    page.OnBtnShowResult();
    EXPECT_TRUE(page.Running());
    EXPECT_FALSE(page.Control(CPropertyPage_LBResult::kShowResult).enabled);
    // Leaving the tab does not enable it again, and a start is refused anyway.
    page.OnKillActive();
    EXPECT_FALSE(page.Control(CPropertyPage_LBResult::kShowResult).enabled);
    // Load Data and "..." wait for the job; Block Map and Open File only read.
    EXPECT_FALSE(page.Control(CPropertyPage_LBResult::kLoadData).enabled);
    EXPECT_FALSE(page.Control(CPropertyPage_LBResult::kCeMap).enabled);
    // These two stay usable during a run, unlike the two buttons checked above.
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kBlockMap).enabled);
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kOpenFile).enabled);
    // An answer is ready, so the empty request list proves that the page refused before it asked
    // for a file.
    files.answer = "none.txt";
    page.OnBtnLoadData();
    EXPECT_TRUE(files.requests.empty());
    page.OnBtnShowResult();
    // Choosing a port is the other way to start a run, so it has to be refused as well; the count
    // stays at 1.
    page.Control(CPropertyPage_LBResult::kDisk).selection = 0;
    page.OnSelchangeDisk();
    EXPECT_EQ(started, 1);
    // Runs the held job and its completion on this thread; the page takes the outcome and releases
    // the buttons before the call returns.
    held();
    EXPECT_FALSE(page.Running());
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kShowResult).enabled);
    EXPECT_TRUE(page.Control(CPropertyPage_LBResult::kLoadData).enabled);
    // hold is still set, so this second run is accepted and counted but not carried out.
    page.OnBtnShowResult();
    EXPECT_EQ(started, 2);
}

TEST_F(ResultPageTest, ChoosingAPortStartsShowResultAndBlockMapGetsThePort)
{
    Place(flowtest::Transport::Bridge, "RunningCode = Boot\nFlashImage = None\nRdtMode = 1\n");
    CPropertyPage_LBResult page;
    Wire(page);
    // The selection is set before the command, since the handler reads the port from the list.
    page.Control(CPropertyPage_LBResult::kDisk).selection = 0;
    page.OnCommand(CPropertyPage_LBResult::kDisk);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(page.DeviceIndex(), -1);
    page.OnCommand(CPropertyPage_LBResult::kBlockMap);
    ASSERT_EQ(blockMaps.size(), 1u);
    // Block Map works from the port number, so it gets port 1 although the run has just cleared
    // the device index to -1.
    EXPECT_EQ(blockMaps[0], std::make_pair(1, std::string("QC")));

    // Open File: the port's report, drive or no drive.
    std::string opened;
    page.OpenFile = [&](const std::string& path) {
        opened = path;
        return true;
    };
    page.OnCommand(CPropertyPage_LBResult::kOpenFile);
    EXPECT_EQ(opened, results::ResultReportPath("QC", 1));

    // "...": the CE map of the chosen drive; nothing without a drive on the port.
    std::vector<std::pair<int, std::string>> ceMaps;
    page.OpenCeMap = [&](int index, int position, const std::string& mpBin) {
        // Packs both numbers into one for the comparison below: device index 1 at position 0 gives
        // 100.
        ceMaps.emplace_back(index * 100 + position, mpBin);
    };
    page.OnCommand(CPropertyPage_LBResult::kCeMap);
    ASSERT_EQ(ceMaps.size(), 1u);
    EXPECT_EQ(ceMaps[0], std::make_pair(100, ".\\" + mpBinName));
    // Port 3 is listed but has no entry in portDevice, which is how a port without a drive looks.
    // OnSetActive has to run again for the page to take the new list.
    page.ListPorts = [] { return results::PortListing{{"3"}, {}}; };
    page.OnSetActive();
    page.OnCommand(CPropertyPage_LBResult::kCeMap);
    // Still the one map from before: the command found no device and opened nothing.
    EXPECT_EQ(ceMaps.size(), 1u);
}

// Load Data reads on after the first marker; the worker's reading stops at it.
TEST_F(ResultPageTest, LoadDataKeepsReadingAfterTheFirstMarker)
{
    // Both markers in one file, later-bad first. The [RB_SLC] line also makes it a report in the
    // current layout.
    WriteFile("mixed.txt",
              "   Get Max Bad block number Percent= 3 \r\n"
              "   Temperature_Time Log: \r\n"
              "   [OB]   CE: 1, CH: 0, Die: 0, Plane0=3, Plane1=4 \r\n"
              "   [RB_SLC] CE: 1, CH: 0, Die: 0, Plane0=0, Plane1=0 \r\n");
    CPropertyPage_LBResult page;
    Wire(page);
    files.answer = "mixed.txt";
    page.OnBtnLoadData();
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].filter, "(*.txt)|*.txt||");
    // The choice starts in the folder where this page's own reports are kept.
    EXPECT_EQ(files.requests[0].folder, results::ResultReportFolder("QC"));
    EXPECT_EQ(page.ViewMode(), 1);
    EXPECT_EQ(Column(page, CPropertyPage_LBResult::kListEarly, 0), (std::vector<std::string>{"OB", "SLC Bad"}));
    // Index 0 is the later-bad marker, so reading that stops at the first marker would pick the
    // other view than Load Data does.
    EXPECT_EQ(results::FirstReportMarker(results::ReadReportLines("mixed.txt")), 0) << "the worker's view";

    const auto scan = results::ScanLoadDataFile({"Get Max Bad block number Percent", "Temperature_Time Log", "[OB]"});
    EXPECT_EQ(scan.view, 1);
    EXPECT_FALSE(scan.current) << "no [RB_SLC]: legacy";
    // Each marker sets up its view as it is met, in file order: first 0, then 1. The last one met
    // decides the final view.
    EXPECT_EQ(scan.setUps, (std::vector<int>{0, 1}));

    // Neither marker: the later-bad reader on the lists as they are; cancel changes nothing.
    WriteFile("plain.txt", "nothing here\r\n");
    files.answer = "plain.txt";
    page.OnBtnLoadData();
    // The page was in view 1 from the file before, so a file without a marker does switch the view
    // back.
    EXPECT_EQ(page.ViewMode(), 0);
    files.answer = "";
    page.OnBtnLoadData();
    EXPECT_EQ(page.ViewMode(), 0);
}

// The sort state is shared by both lists of both pages: the first click sorts
// descending, every click flips it, compared as bytes.
TEST_F(ResultPageTest, SortToggleIsSharedAcrossListsAndPages)
{
    // Blocks 9, 10 and 2 are chosen because byte order and number order disagree on them.
    WriteFile("scan.txt",
              "   Get Max Bad block number Percent= 3 \r\n"
              "   Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_9 (0x0009) Erase Bad-RDT \r\n"
              "   Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_10 (0x000a) Erase Bad-RDT \r\n"
              "   Channel:0,CE:1,Die:0,Plane:0;    Early Bad Block_2 (0x0002) Erase Bad-RDT \r\n");
    CPropertyPage_LBResult lb;
    Wire(lb);
    files.answer = "scan.txt";
    lb.OnBtnLoadData();
    ASSERT_EQ(Column(lb, CPropertyPage_LBResult::kListEarlyBlocks, 4), (std::vector<std::string>{"9", "10", "2"}));
    lb.OnColumnClick(CPropertyPage_LBResult::kListEarlyBlocks, 4);
    // Descending by bytes: "9", "2", "10". As numbers it would be 10, 9, 2.
    EXPECT_EQ(Column(lb, CPropertyPage_LBResult::kListEarlyBlocks, 4), (std::vector<std::string>{"9", "2", "10"}));
    lb.OnColumnClick(CPropertyPage_LBResult::kListEarlyBlocks, 4);
    EXPECT_FALSE(results::ResultSortDescending);
    EXPECT_EQ(Column(lb, CPropertyPage_LBResult::kListEarlyBlocks, 4), (std::vector<std::string>{"10", "2", "9"}));
    lb.OnColumnClick(CPropertyPage_LBResult::kListLaterBlocks, 0);   // the other list flips the same state
    // The file has no later-bad lines, but a click on that list flips the shared direction all the
    // same.
    EXPECT_TRUE(results::ResultSortDescending);

    CPropertyPage_RDTResult rdt;
    Wire(rdt);
    rdt.OnColumnClick(CPropertyPage_RDTResult::kListLater, 3);
    EXPECT_FALSE(results::ResultSortDescending) << "the RDT page's click continues the same toggle";
    // The clicked column is shared like the direction, so it now belongs to the RDT page's click.
    EXPECT_EQ(results::ResultSortColumn, 3);
    // Lists without sorting ignore clicks.
    lb.OnColumnClick(CPropertyPage_LBResult::kListAllBad0, 1);
    EXPECT_FALSE(results::ResultSortDescending);
}

TEST_F(ResultPageTest, LaterBadLayoutOfBothViews)
{
    CPropertyPage_LBResult page;
    Wire(page);
    // The scroll bar width enters the last column's width, so a fixed 17 keeps the expected
    // numbers the same on every machine.
    page.SetScrollBarWidth(17);
    page.SetClientSize(1000, 640);
    page.ArrangeControls();
    using P = production::PageRect;
    const auto rect = [&](int id) { return page.Lists().at(id).rect; };
    // Later-bad view: 9H/32 = 180, H/5 = 128, 3W/10 = 300.
    EXPECT_EQ(rect(1909), (P{10, 180, 300, 128}));
    EXPECT_EQ(rect(1832), (P{310, 180, 300, 128}));
    // The right-hand place is split into two lists of 128 / 2 = 64, the second starting at 180 +
    // 64 = 244.
    EXPECT_EQ(rect(1833), (P{610, 180, 390, 64}));
    EXPECT_EQ(rect(1837), (P{610, 244, 390, 64}));
    // The lower lists leave 25 above them for labels: 180 + 128 + 25 = 333 and 333 + 128 + 25 =
    // 486.
    EXPECT_EQ(rect(1834), (P{10, 333, 990, 128}));
    EXPECT_EQ(rect(1910), (P{10, 486, 990, 153}));
    // Tenths of 990: four columns of 99, then double ones of 198. The last gives up the scroll bar
    // and 5 more: 198 - 17 - 5 = 176.
    EXPECT_EQ(page.Lists().at(1910).widths, (std::vector<int>{99, 99, 99, 99, 198, 198, 176}));
    EXPECT_EQ(page.Lists().at(1833).widths.front(), 2 * 390 / 10 - 17 - 5);
    EXPECT_EQ(page.Control(1216).rect, (P{160, 313, 40, 18}));
    EXPECT_EQ(page.Control(1835).rect, (P{10, 313, 100, 15}));

    // The log marker alone must bring the other layout; the client size is unchanged and the test
    // makes no further ArrangeControls call.
    WriteFile("log.txt", "   Temperature_Time Log: \r\n");
    files.answer = "log.txt";
    page.OnBtnLoadData();
    // Burn-in view: Y = 640/6 + 37 = 143; 9H/40 - 5 = 139.
    EXPECT_EQ(rect(1909), (P{500, 143, 490, 139}));
    // Half of 139 rounds down to 69, and the second list starts 2 below the first: 143 + 69 + 2 =
    // 214.
    EXPECT_EQ(rect(1833), (P{10, 143, 490, 69}));
    EXPECT_EQ(rect(1837), (P{10, 214, 490, 69}));
    // 143 + 144 + 25 = 312, with 144 being 9H/40 before the 5 is taken off. The list below runs to
    // the bottom edge: 480 + 160 = 640.
    EXPECT_EQ(rect(1834), (P{10, 312, 980, 144}));
    EXPECT_EQ(rect(1910), (P{10, 480, 980, 160}));
    // The last column again pays for the scroll bar: 81 - 17 - 5 = 59.
    EXPECT_EQ(page.Lists().at(1909).widths, (std::vector<int>{81, 27, 27, 27, 81, 81, 81, 59}));
    EXPECT_EQ(page.Lists().at(1833).widths.back(), 490 / 9 - 17 - 2);
    // The limit's control belongs to the later-bad view, and the labels that both views share
    // change their text instead.
    EXPECT_FALSE(page.Control(1216).visible);
    EXPECT_EQ(page.Control(1854).text, "OB               Count:");
    EXPECT_EQ(page.Control(1836).text, "RDT Bad");
}

// ---- RDT Result

TEST_F(ResultPageTest, RdtResultReadsTheLogShowsTheEccAndKeepsEveryLine)
{
    BurnInDrive();
    CPropertyPage_RDTResult page;
    Wire(page);
    page.OnBtnShowResult();
    const std::string report = Report("RDTlog");
    EXPECT_TRUE(Has(report, "Temperature_Time Log")) << report;
    EXPECT_EQ(view.StatusText(), "Pass") << report;
    // The value given to the log writer in BurnInDrive, carried through the log and the report to
    // the page.
    EXPECT_EQ(page.Control(CPropertyPage_RDTResult::kEcc).text, "42");
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListFactory, 4), std::vector<std::string>{"0x405"});
    // Both failures of CE 1 in one list; the ECC column checked next follows the same row order.
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListLater, 10),
              (std::vector<std::string>{"Erase fail", "Read uncorrectable fail"}));
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListLater, 9), (std::vector<std::string>{"25", "12"})) << "ECC";
    EXPECT_EQ(page.Control(CPropertyPage_RDTResult::kEraseFail).text, "1");
    const auto& hidden = page.Control(CPropertyPage_RDTResult::kHiddenList);
    // Must hold first: on an empty list the last-line check would compare the selection with -1
    // and could pass for nothing.
    ASSERT_FALSE(hidden.items.empty());
    // The last line is selected, so the newest part of the report is the current one.
    EXPECT_EQ(hidden.selection, int(hidden.items.size()) - 1);
    EXPECT_EQ(RdtResultActive.load(), 0);
}

TEST_F(ResultPageTest, RdtResultDriveNotOnItsFlashCodeFailsAtTen)
{
    Place(flowtest::Transport::Bridge, "RunningCode = Boot\n");
    CPropertyPage_RDTResult page;
    Wire(page);
    page.OnBtnShowResult();
    // Only the beginning is compared, as the error number after "0x" is not what this test is
    // about.
    EXPECT_TRUE(view.StatusText().rfind("Fail, 0x", 0) == 0) << view.StatusText();
    // The run stops at 10 and the bar is left there, as on the other page.
    EXPECT_EQ(view.ProgressPosition(), 10);
    EXPECT_TRUE(page.Control(CPropertyPage_RDTResult::kEcc).text.empty()) << "no MVRT record";
    EXPECT_EQ(RdtResultActive.load(), 0);
    // The report's header and failure block went through the reader into the line list.
    const auto& lines = page.Control(CPropertyPage_RDTResult::kHiddenList).items;
    EXPECT_FALSE(lines.empty());
    // The total lists keep their three rows, filled with zeros, when the report has no totals.
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListTotal1, 2),
              (std::vector<std::string>{"0", "0", "0"}));
}

TEST_F(ResultPageTest, RdtResultPortsSortAsTextAndAResizeEmptiesTheList)
{
    CPropertyPage_RDTResult page;
    Wire(page);
    page.ListPorts = [] {
        results::PortListing listing;
        // Given in number order, but "10" sorts before "2" as text, so port 10 comes first and is
        // the one selected.
        listing.items = {"2", "10"};
        listing.portDevice[2] = 1;
        listing.portDevice[10] = 2;
        return listing;
    };
    page.OnSetActive();
    const auto& disk = page.Control(CPropertyPage_RDTResult::kDisk);
    EXPECT_EQ(disk.items, (std::vector<std::string>{"10", "2"}));
    EXPECT_EQ(disk.SelectedText(), "10");
    // No drive is placed in this test. Holding the job keeps a device from being opened while the
    // page's choice of port can still be checked.
    hold = true;
    page.OnBtnShowResult();
    EXPECT_EQ(page.Port(), 10);
    // Port 10 leads to device index 2 through portDevice; the position in the sorted list, 0, must
    // not be used for it.
    EXPECT_EQ(page.DeviceIndex(), 2);
    EXPECT_EQ(page.ReportPath(), results::ResultReportPath("RDTlog", 10));

    // Starts as "x" so that the empty text below can only come from a call made by the page.
    std::string status = "x";
    page.ShowStatus = [&](const std::string& text) { status = text; };
    page.SetClientSize(900, 600);
    page.ArrangeControls();
    EXPECT_TRUE(page.Control(CPropertyPage_RDTResult::kDisk).items.empty());
    EXPECT_EQ(status, "");
    using P = production::PageRect;
    // H = 600 gives 600/6 + 37 = 137 for the top and 900/2 - 10 = 440 for the width. 9H/40 - 5 =
    // 130 is the full height, halved to 65 for the two lists on the left.
    EXPECT_EQ(page.Lists().at(1827).rect, (P{10, 137, 440, 65}));
    EXPECT_EQ(page.Lists().at(1829).rect, (P{10, 205, 440, 65}));
    EXPECT_EQ(page.Lists().at(1803).rect, (P{450, 137, 440, 130}));
    // 137 + 130 + 25 = 292, with a height of 9H/40 = 135; the list below ends at the client's
    // bottom, 450 + 150 = 600.
    EXPECT_EQ(page.Lists().at(1828).rect, (P{10, 292, 880, 135}));
    EXPECT_EQ(page.Lists().at(1830).rect, (P{10, 450, 880, 150}));
    EXPECT_EQ(page.Lists().at(1830).widths.back(), 880 * 4 / 20 - 17 - 5);
}

TEST_F(ResultPageTest, RdtResultLoadDataLegacyAndCurrentLayouts)
{
    CPropertyPage_RDTResult page;
    Wire(page);
    // No [RB_SLC] line, so the file is read in the legacy layout with its "Early Bad" and
    // "Manufacture Bad" wording.
    WriteFile("legacy.txt",
              "   [Early Bad] CE: 1, CH: 0, Die: 0, Plane0=3, Plane1=4 \r\n"
              "   [total] CE_9, CH_1, Die_0: All Bad = 7, Manufacture Bad = 3, RDT Bad = 4 \r\n");
    files.answer = "legacy.txt";
    page.OnBtnLoadData();
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListPerPlane, 0), std::vector<std::string>{"OB"});
    // Channel 1 starts at CE 8 in column 1, which puts CE 9 in column 2. The rows are all bad,
    // manufacture bad and RDT bad, 7 = 3 + 4.
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListTotal1, 2), (std::vector<std::string>{"7", "3", "4"}))
        << "CE 9's totals in column CE9";
    EXPECT_TRUE(std::filesystem::exists("legacy_Temp.txt")) << "the summary beside the file";

    WriteFile("current.txt",
              "   [OB]   CE: 1, CH: 0, Die: 0, Plane0=3, Plane1=4 \r\n"
              "   [RB_SLC] CE: 1, CH: 0, Die: 0, Plane0=0, Plane1=1 \r\n");
    files.answer = "current.txt";
    page.OnBtnLoadData();
    // The second load replaces the rows of the first; a leftover legacy row would make three. The
    // [RB_SLC] line adds the "SLC Bad" row.
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListPerPlane, 0), (std::vector<std::string>{"OB", "SLC Bad"}));
    // Column 4 takes Plane0 of both lines, 3 from [OB] and 0 from [RB_SLC].
    EXPECT_EQ(Column(page, CPropertyPage_RDTResult::kListPerPlane, 4), (std::vector<std::string>{"3", "0"}));
}

TEST_F(ResultPageTest, RdtResultBlockMapAfterARunOpensTheSelectedPortsReport)
{
    BurnInDrive();
    CPropertyPage_RDTResult page;
    Wire(page);
    page.OnBtnShowResult();
    // This page keeps the device index after a run, where the later-bad page has already cleared
    // it; the re-layout below is what clears it here.
    ASSERT_EQ(page.DeviceIndex(), 1);
    page.SetClientSize(1200, 700);
    page.ArrangeControls();   // clears the index and the list
    // Lists the ports again after the resize emptied them, so that Block Map has a selected port
    // to work from.
    page.OnSetActive();
    page.OnCommand(CPropertyPage_RDTResult::kBlockMap);
    ASSERT_EQ(blockMaps.size(), 1u);
    EXPECT_EQ(blockMaps[0], std::make_pair(1, std::string("RDTlog")));
    // The kind of a report can be told from its path, and the path built for this page must be
    // recognised as an RDT log.
    EXPECT_TRUE(results::IsRdtLogReport(results::ResultReportPath("RDTlog", 1)));
}

}  // namespace
