#pragma once
// The two result pages without a display: the LaterBad Result page
// (CPropertyPage_LBResult, dialog 326, tab "LaterBad Result") and the RDT
// Result page (CPropertyPage_RDTResult, dialog 324, tab "RDT Result").
//
// Each page holds its controls as PageControls and its six or five result
// lists in a ResultModel with a place per list. "Show Result" starts a job
// (ShowResultJob, below) through the page's job starter: the job talks to the
// drive on a worker and reads the report into a model of its own; the page
// takes that model, its view and its verdict on the GUI thread when the job
// has ended. Lists, boxes, layout and enables change on the GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/SlotView.h"

class CSsdDevice;
#include "ui/production/ControlPage.h"
#include "ui/results/ResultModel.h"

namespace results {

// ---- the jobs, without a page

// What a Show Result job needs, taken on the GUI thread when it starts.
struct ResultJobInput {
    int deviceIndex = -1;
    int port = 0;
    std::string workFolder;  // ".\<WorkingNo>_<computer>\<kind>"
    std::string reportPath;  // "<work folder>\D_Reports\<PC id>_<port>_Report.txt"
};

// What it hands back to the page.
struct ResultJobOutcome {
    bool failed = false;
    // The view the job's reading chose (0 later-bad, 1 burn-in log), and
    // whether the lists were set up for it (a marker was found, or the scan /
    // the log read passed).
    int view = 0;
    bool listsSetUp = false;
    bool reportRead = false;
    // The burn-in record's ECC threshold (byte 59) when it is marked "MVRT".
    int eccThreshold = -1;
    std::shared_ptr<ResultModel> model = std::make_shared<ResultModel>();
};

// The LaterBad Result page's job on the job's station device (run mode 10,
// made for the port and work folder of `in`): the drive's burn-in log or a
// bad-block scan into the slot report, then the report into the outcome's
// model. Status text and progress go to `view` (thread-safe).
ResultJobOutcome RunLaterBadShowResult(CSsdDevice& device, const ResultJobInput& in, SlotView* view);
// The RDT Result page's job: the burn-in log of a drive on its flash code.
ResultJobOutcome RunRdtShowResult(CSsdDevice& device, const ResultJobInput& in, SlotView* view);
inline constexpr int32_t kShowResultRunMode = 10;

// The first kind marker of a report: 1 "Temperature_Time Log" first, 0
// "Get Max Bad block number Percent" first, -1 neither.
int FirstReportMarker(const std::vector<std::string>& lines);
// Load Data's reading of a chosen file: reads on after the first marker, so
// "Temperature_Time Log" anywhere before "[RB_SLC]" gives the burn-in view;
// `current` when a "[RB_SLC]" line ends the reading. `setUps` receives the
// view of each list set-up the reading makes, in order.
struct LoadDataScan {
    int view = 0;
    bool current = false;
    std::vector<int> setUps;
};
LoadDataScan ScanLoadDataFile(const std::vector<std::string>& lines);

// ---- the pages

// The drive picker as a page uses it: the list texts of the ports with a
// drive and the device index of each port (0 none).
struct PortListing {
    std::vector<std::string> items;
    std::array<int, 25> portDevice{};
};

// Starts a job: `work` runs on a worker with a station device made for the
// input (run mode kShowResultRunMode) and the page's status/progress view,
// `done` on the GUI thread after the device is gone, with its outcome. False
// when nothing was started.
using ResultJobWork = std::function<ResultJobOutcome(CSsdDevice&, const ResultJobInput&, SlotView*)>;
using ResultJobStarter = std::function<bool(const std::string& kind, const ResultJobInput& in, ResultJobWork work,
                                            std::function<void(ResultJobOutcome)> done)>;

class ResultPage : public production::ControlPage {
public:
    struct ListPlace {
        std::string name;  // the list in Model()
        production::PageRect rect;
        bool visible = true;
        std::vector<int> widths;
        bool sortable = false;
    };

    ResultPage(int dialogId, std::string kind, std::string captionSection);

    // The result lists by control id.
    const std::map<int, ListPlace>& Lists() const { return m_Lists; }
    const ResultModel& Model() const { return m_Model; }
    ResultModel& MutableModel() { return m_Model; }

    // The page's client size (ArrangeControls lays out inside it) and the
    // width of a vertical scroll bar.
    void SetClientSize(int width, int height);
    void SetScrollBarWidth(int width) { m_ScrollBarWidth = width; }
    virtual void ArrangeControls() = 0;

    // Seams: the drive picker, the job starter, the block-map and CE-map
    // dialogs (port, kind), the desktop's "open".
    std::function<PortListing()> ListPorts;
    ResultJobStarter StartJob;
    std::function<void(int port, const std::string& kind)> OpenBlockMap;
    std::function<bool(const std::string& path)> OpenFile;
    // Called after every change of the lists (on the GUI thread).
    std::function<void()> ListsChanged;
    // The status box and the progress bar, written by the job's view while a
    // job runs and by these from the page (GUI thread).
    std::function<void(const std::string&)> ShowStatus;
    std::function<void(int)> ShowProgress;

    // Activation lists the drives and chooses the first without starting;
    // leaving enables the list and "Show Result" unless a job runs.
    void OnSetActive() override;
    bool OnKillActive() override;
    void OnCommand(int id) override;
    virtual void OnBtnShowResult() = 0;
    virtual void OnBtnLoadData() = 0;
    // A port chosen in the list starts Show Result at once.
    void OnSelchangeDisk();

    // A column header of a list was clicked: the shared sort state changes
    // and the list is sorted by byte compare (result lists 1910/1834 and
    // 1830/1828 only).
    void OnColumnClick(int listId, int column);

    bool Running() const { return m_Running; }
    int DeviceIndex() const { return m_nDeviceIndex; }
    const std::array<int, 25>& PortDevice() const { return m_nPortDevice; }
    const std::string& ReportPath() const { return m_strReportPath; }
    const std::string& WorkFolder() const { return m_strWorkFolder; }
    int Port() const { return m_nPort; }
    const std::string& Kind() const { return m_Kind; }

    // The "Disk :" list rebuilt from the picker; `selectFirst` without a
    // selection event.
    void RebuildPortList(bool selectFirst);
    // Sets the device index from the selected port (0 becomes -1).
    void TakeSelectedPort();
    // The "Disk :" list opens: the drives are listed anew, nothing chosen.
    void OnDropdownDisk();
    int DiskListId() const { return m_DiskListId; }

protected:
    void AddList(int id, const char* modelName, bool sortable = false);
    ListPlace& List(int id) { return m_Lists.at(id); }
    void SetListColumns(int id, std::vector<std::string> columns);
    void ListsHaveChanged();
    // Copies every list of `from` that this page shows.
    void TakeLists(const ResultModel& from);

    // Work folder and report path of the selected port; false without a
    // selected port number.
    void FormPaths();
    int SelectedPortNumber() const;
    // Show Result's common start; false when nothing was started.
    bool StartShowResult(ResultJobWork job, std::function<void()> beforeStart);
    virtual void JobEnded(ResultJobOutcome outcome) = 0;
    void OnChkBadBlockLimit(int checkId, int editId);
    void OnBtnOpenFile();
    void OnBtnBlockMap();
    void LoadCaption(int id, const char* key);

    int DiskList() const { return m_DiskListId; }
    int ShowButton() const { return m_ShowButtonId; }
    void Status(const std::string& text) const;
    void Progress(int position) const;

    int m_DiskListId = 0;
    int m_ShowButtonId = 0;
    int m_LimitCheckId = 0;
    int m_LimitEditId = 0;
    int m_OpenFileId = 0;
    int m_LoadDataId = 0;
    int m_BlockMapId = 0;
    // Disabled while a job runs: Load Data fills the lists the job fills,
    // "..." opens a second device object on the job's drive.
    std::vector<int> m_BusyDisabled;
    bool m_SortedPortList = false;

    std::string m_Kind;
    std::string m_CaptionSection;
    std::map<int, ListPlace> m_Lists;
    ResultModel m_Model;
    int m_Width = 0;
    int m_Height = 0;
    int m_ScrollBarWidth = 17;
    bool m_bLaidOut = false;
    bool m_Running = false;

    std::array<int, 25> m_nPortDevice{};
    int m_nDeviceIndex = -1;
    int m_nPort = 0;
    std::string m_strWorkFolder;
    std::string m_strReportPath;
};

class CPropertyPage_LBResult : public ResultPage {
public:
    enum ControlId : int {
        kDiskLabel = 1818,
        kDisk = 1817,
        kShowResult = 1819,
        kResultLabel = 1820,
        kStatus = 1821,
        kProgress = 1822,
        kHiddenList = 1823,
        kLimitCheck = 1846,
        kLimitEdit = 1845,
        kPrePlaneLabel = -1845,
        kOpenFile = 1307,
        kLoadData = 1272,
        kBlockMap = 1894,
        kCeMap = 1504,
        kListEarly = 1909,        // label 1841
        kListCurrentLater = 1832, // label 1842
        kListAllBad0 = 1833,      // label 1843
        kListAllBad1 = 1837,
        kListEarlyBlocks = 1834,  // label 1835, count 1216
        kListLaterBlocks = 1910,  // label 1836, count 1215
        kLabelEarly = 1841,
        kLabelCurrentLater = 1842,
        kLabelAllBad = 1843,
        kLabelEarlyBlocks = 1835,
        kLabelLaterBlocks = 1836,
        kEarlyCount = 1216,
        kLaterCount = 1215,
        kObLabel = 1854,
        kXlcEccLabel = 1863,
        kXlcEcc = 1866,
    };

    CPropertyPage_LBResult();

    // The CE map dialog (device index, list position, MP image name).
    std::function<void(int deviceIndex, int position, const std::string& mpBinName)> OpenCeMap;

    int ViewMode() const { return m_nViewMode; }

    void OnInitDialog() override;
    void OnCommand(int id) override;

    void OnBtnShowResult() override;
    void OnBtnLoadData() override;
    void OnBtnCeMap();
    void SetupLists(int view);
    void ArrangeControls() override;

protected:
    void JobEnded(ResultJobOutcome outcome) override;

private:
    void SetBoxes(const ResultModel& model);
    int m_nViewMode = 0;
};

class CPropertyPage_RDTResult : public ResultPage {
public:
    enum ControlId : int {
        kDiskLabel = 1812,
        kDisk = 1519,
        kShowResult = 1813,
        kOpenFile = 1272,
        kLoadData = 1307,
        kBlockMap = 1899,
        kLimitCheck = 1855,
        kPrePlaneLabel = -1855,
        kLimitEdit = 1844,
        kResultLabel = 1814,
        kStatus = 1215,
        kProgress = 1816,
        kHiddenList = 1815,
        kEraseFail = 1850,
        kProgramFail = 1851,
        kReadFail = 1852,
        kTemperature = 1913,
        kRdtFw = 1912,
        kEcc = 1879,
        kTotalTime = 1860,
        kListTotal0 = 1827,       // label 1837
        kListTotal1 = 1829,
        kListPerPlane = 1803,     // label 1838
        kListFactory = 1828,      // label 1839
        kListLater = 1830,        // label 1840
    };

    CPropertyPage_RDTResult();

    void OnInitDialog() override;

    void OnBtnShowResult() override;
    void OnBtnLoadData() override;
    void ArrangeControls() override;

protected:
    void JobEnded(ResultJobOutcome outcome) override;

private:
    void SetBoxes(const ResultModel& model);
    void ResetForRun();
};

}  // namespace results
