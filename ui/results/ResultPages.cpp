/*
 * Drives two result pages that share one base: the user picks a port or a text file, a reader
 * works on it, and the page shows what was found. A run goes through StartShowResult, which
 * disables the controls, hands the work to the StartJob hook and gets the result back in JobEnded;
 * loading a file parses it within the button's handler. Either way the reader fills a model of its
 * own, TakeLists copies its lists into the page's model and SetBoxes writes its boxes into the
 * edit controls. Headings must be in place before that copy, because setting them up blanks the
 * old rows.
 */
#include "ui/results/ResultPages.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Globals.h"
#include "platform/Folders.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "ui/production/Captions.h"
#include "ui/results/BlockMap.h"
#include "ui/results/PageJob.h"
#include "ui/results/ReportParsers.h"
#include "ui/results/ResultSort.h"

namespace results {

using production::ControlKind;
using production::PageRect;

namespace {

// Top of the first line of controls and the distance between lines. The second line therefore
// starts at 8 + 24 = 32.
constexpr int kRow0 = 8;
constexpr int kRowStep = 24;

// A result list's rows as the sort takes them.
std::vector<ResultRow> RowsOf(const ResultList& list)
{
    std::vector<ResultRow> rows;
    for (const auto& row : list.rows) {
        ResultRow texts;
        // The texts alone are taken; a cell's two colours do not travel with the row.
        for (const auto& cell : row)
            texts.push_back(cell.text);
        rows.push_back(std::move(texts));
    }
    return rows;
}

// Leading digits decide the value: " 10 " gives 10, while an empty text or one that starts with a
// letter gives 0. A missing selection can thus not be told from port 0 by this number alone.
int NumberOf(const std::string& text)
{
    const std::string t = qp::Trim(text);
    return std::atoi(t.c_str());
}

}  // namespace

// ---- the common part

ResultPage::ResultPage(int dialogId, std::string kind, std::string captionSection)
    : production::ControlPage(dialogId), m_Kind(std::move(kind)), m_CaptionSection(std::move(captionSection))
{
}

// Stores the size without moving anything; the positions follow when ArrangeControls next runs.
void ResultPage::SetClientSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
}

// Ties a control id to the list's name in the model. Setting an empty column set creates the list
// there, so later reads find it even before it has headings.
void ResultPage::AddList(int id, const char* modelName, bool sortable)
{
    ListPlace& place = m_Lists[id];
    place.name = modelName;
    place.sortable = sortable;
    m_Model.SetColumns(modelName, {});
}

void ResultPage::SetListColumns(int id, std::vector<std::string> columns)
{
    m_Model.SetColumns(List(id).name, std::move(columns));
}

// Tells the owner that list contents or geometry changed. It is separate from Changed(), so code
// that alters both controls and lists calls both.
void ResultPage::ListsHaveChanged()
{
    if (ListsChanged)
        ListsChanged();
}

void ResultPage::TakeLists(const ResultModel& from)
{
    for (const auto& [id, place] : m_Lists) {
        ResultList list = from.List(place.name);
        // A list the reader left without headings and rows is skipped, so the page keeps its own
        // headings and preset rows for it.
        if (list.columns.empty() && list.rows.empty())
            continue;
        // Headings go first because AddRow sizes a new row by them. A source list with rows but no
        // headings would leave one cell per row, and SetCell would refuse the others.
        m_Model.SetColumns(place.name, list.columns);
        m_Model.ClearRows(place.name);
        for (const auto& row : list.rows) {
            const int r = m_Model.AddRow(place.name, row.empty() ? std::string() : row[0].text);
            // Starts at 0 although AddRow has already placed the first text, since the first
            // cell's colours have to be copied as well.
            for (std::size_t c = 0; c < row.size(); ++c) {
                m_Model.SetCell(place.name, r, int(c), row[c].text);
                m_Model.SetCellColors(place.name, r, int(c), row[c].textColor, row[c].bkColor);
            }
        }
    }
}

// Sorts a copy of the rows and writes it back through the model, so the model's lock is not held
// during the sort. A click on an unknown list or one not registered as sortable does nothing.
void ResultPage::OnColumnClick(int listId, int column)
{
    const auto it = m_Lists.find(listId);
    if (it == m_Lists.end() || !it->second.sortable)
        return;
    const std::string& name = it->second.name;
    std::vector<ResultRow> rows = RowsOf(m_Model.List(name));
    OnResultColumnClick(column, rows);
    m_Model.ClearRows(name);
    for (const ResultRow& row : rows) {
        const int r = m_Model.AddRow(name, row.empty() ? std::string() : row[0]);
        // Starts at 1: AddRow has already stored cell 0.
        for (std::size_t c = 1; c < row.size(); ++c)
            m_Model.SetCell(name, r, int(c), row[c]);
    }
    ListsHaveChanged();
}

void ResultPage::Status(const std::string& text) const
{
    if (ShowStatus)
        ShowStatus(text);
}

// Like Status, does nothing when the owner has not set the hook, so readers and pages may report
// without testing for it.
void ResultPage::Progress(int position) const
{
    if (ShowProgress)
        ShowProgress(position);
}

int ResultPage::SelectedPortNumber() const { return NumberOf(Control(m_DiskListId).SelectedText()); }

void ResultPage::RebuildPortList(bool selectFirst)
{
    // The old device index belongs to the old listing. With -1 here StartShowResult looks the
    // device up again from the new table.
    m_nDeviceIndex = -1;
    PortListing listing = ListPorts ? ListPorts() : PortListing{};
    m_nPortDevice = listing.portDevice;
    auto& disk = Control(m_DiskListId);
    disk.items = std::move(listing.items);
    if (m_SortedPortList)   // a sorted list orders its texts: "10" before "2"
        std::sort(disk.items.begin(), disk.items.end());
    // Set after the sort, so 0 is the first entry as shown. An empty list gets -1 even when the
    // caller asked for the first one.
    disk.selection = selectFirst && !disk.items.empty() ? 0 : -1;
}

// Opening the list refreshes it and drops the selection, so the user picks from the ports present
// now. During a run it is left alone, because the refresh would also reset the device index.
void ResultPage::OnDropdownDisk()
{
    if (m_Running)
        return;
    RebuildPortList(false);
    Changed();
}

// Turns the selected port number into a device index through the table ListPorts delivered. If
// entry 3 holds 5, port 3 gives device 5; an entry of 0 or less, or a port outside 0 to 24, gives
// -1 for no device.
void ResultPage::TakeSelectedPort()
{
    const int n = SelectedPortNumber();
    // The range test guards the subscript, as the number comes from text and may be anything.
    const int index = n >= 0 && n < 25 ? m_nPortDevice[std::size_t(n)] : 0;
    m_nDeviceIndex = index > 0 ? index : -1;
}

// Works the port and paths out anew from the current selection. Callers need this before they use
// m_strReportPath, which otherwise still names the port of an earlier call.
void ResultPage::FormPaths()
{
    m_nPort = SelectedPortNumber();
    const JobPaths paths = MakeJobPaths(m_Kind, m_nPort);
    m_strWorkFolder = paths.workFolder;
    m_strReportPath = paths.reportPath;
}

// Starts a run in a fixed order: the refusals first, then paths, disabled controls, the page's own
// preparation and the start itself. Returns false when nothing was started, and the controls are
// then enabled.
bool ResultPage::StartShowResult(ResultJobWork job, std::function<void()> beforeStart)
{
    // One job at a time: its device object and paths belong to it until it
    // ends (leaving the tab does not enable the button again).
    if (m_Running)
        return false;
    // The index is already known when the user has just picked a port. After OnSetActive it is -1
    // with the first port selected, so it is taken from the selection here.
    if (m_nDeviceIndex == -1) {
        TakeSelectedPort();
        if (m_nDeviceIndex == -1)
            return false;
    }
    if (!StartJob)
        return false;
    FormPaths();
    const ResultJobInput input{m_nDeviceIndex, m_nPort, m_strWorkFolder, m_strReportPath};
    // Used for the start, the end and a failed start, so the same set of controls is switched each
    // time. A page adds its own ids through m_BusyDisabled.
    const auto enable = [this](bool on) {
        Control(m_DiskListId).enabled = on;
        Control(m_ShowButtonId).enabled = on;
        for (int id : m_BusyDisabled)
            Control(id).enabled = on;
    };
    enable(false);
    // Runs after the last check, so a refused start leaves the results of the previous run on the
    // page.
    beforeStart();
    // Must be set before StartJob: the completion clears it, and setting it afterwards would leave
    // the page busy for good if the job ended within the call.
    m_Running = true;
    Changed();
    // The completion holds a plain pointer to the page, so the page has to outlive the job. It
    // clears m_Running first, lets the page take the result, and only then enables the controls
    // and announces the change.
    const bool started = StartJob(m_Kind, input, std::move(job), [this, enable](ResultJobOutcome outcome) {
        m_Running = false;
        JobEnded(std::move(outcome));
        enable(true);
        Changed();
        ListsHaveChanged();
    });
    // Undoes the busy state when no job came about. If the completion has already run, m_Running
    // is false and the controls are enabled, so there is nothing to undo.
    if (!started && m_Running) {
        m_Running = false;
        enable(true);
        Changed();
    }
    return started;
}

// Shows the first port as selected but leaves the device index at -1; no reading starts until the
// user asks for it.
void ResultPage::OnSetActive()
{
    RebuildPortList(true);
    Changed();
}

bool ResultPage::OnKillActive()
{
    // While a job runs its list and button stay disabled: a second start is
    // refused anyway.
    if (!m_Running) {
        Control(m_DiskListId).enabled = true;
        Control(m_ShowButtonId).enabled = true;
    }
    Changed();
    return true;
}

// Compares with ids that the derived constructors stored, so both pages share these handlers under
// their own control numbers. An id that matches none is ignored.
void ResultPage::OnCommand(int id)
{
    if (id == m_ShowButtonId)
        OnBtnShowResult();
    else if (id == m_DiskListId)
        OnSelchangeDisk();
    else if (id == m_LimitCheckId)
        OnChkBadBlockLimit(m_LimitCheckId, m_LimitEditId);
    else if (id == m_OpenFileId)
        OnBtnOpenFile();
    else if (id == m_LoadDataId)
        OnBtnLoadData();
    else if (id == m_BlockMapId)
        OnBtnBlockMap();
}

// Picking a port starts a run at once. The device is taken first because an index left from the
// earlier pick would otherwise be used again by StartShowResult.
void ResultPage::OnSelchangeDisk()
{
    if (m_Running)
        return;
    TakeSelectedPort();
    OnBtnShowResult();
}

void ResultPage::OnChkBadBlockLimit(int checkId, int editId)
{
    auto& edit = Control(editId);
    edit.enabled = Control(checkId).checked;
    // The pages read the limit from this box without looking at the check box, so a number left in
    // it would still apply after the limit is switched off.
    if (!edit.enabled)
        edit.text = "0";
    Changed();
}

// Opens the report of the port selected now, which need not be the one whose results are on the
// page.
void ResultPage::OnBtnOpenFile()
{
    FormPaths();
    if (OpenFile)
        OpenFile(m_strReportPath);
}

void ResultPage::OnBtnBlockMap()
{
    // The dialog names the report by port (the device index need not be one).
    if (OpenBlockMap)
        OpenBlockMap(SelectedPortNumber(), m_Kind);
}

void ResultPage::LoadCaption(int id, const char* key)
{
    production::SetCaption(Control(id), m_CaptionSection, key);
}

// ---- LaterBad Result

namespace {

// One edit box with its label. `modelBox` names the text in the reader's model and may be null for
// a box that SetBoxes must not fill. In the LaterBad table a label id is the edit id negated,
// except for 1856.
struct BoxSpec {
    int id;
    int labelId;
    const char* label;
    const char* modelBox;
};

// The boxes of the LaterBad Result page in four rows of six, and the model's
// name of each.
const BoxSpec kLbBoxes[] = {
    {1850, -1850, "Erase         Fail:", kBoxEraseFail},
    {1851, -1851, "Program    Fail:", kBoxProgramFail},
    {1852, -1852, "Read         Fail:", kBoxReadFail},
    {1915, -1915, "RDT Temp. (\xB0" "C):", kBoxTemperature},
    {1916, -1916, "RDT Total Time:", kBoxTotalTime},
    {1914, -1914, "RDT Ver:", kBoxRdtVersion},
    {1864, -1864, "RDT Loop:", kBoxLoop},
    {1865, -1865, "ECC(X/S):", kBoxEcc},
    {1874, -1874, "Erase     Mode:", kBoxEraseMode},
    {1875, -1875, "Program Mode:", kBoxProgramMode},
    {1878, -1878, "Read     Retry:", kBoxReadRetry},
    {1917, -1917, "Cache   Mode:", kBoxCacheMode},
    {1876, -1876, "Multi    Plane:", kBoxMultiPlane},
    {1856, 1854, "OB + OLB    Count:", kBoxObCount},
    {1857, -1857, "RDT Bad     Count:", kBoxRdtBadCount},
    {1858, -1858, "Later Bad     Count:", kBoxLaterBadCount},
    {1860, -1860, "Good Block Count:", kBoxGoodBlockCount},
    {1918, -1918, "Do  ReRDT:", kBoxReRdt},
    {1870, -1870, "MP  Ver:", kBoxMpVersion},
    {1880, -1880, "Max Bad:", kBoxMaxBad},
    {1879, -1879, "Spare Blk:", kBoxSpareBlock},
    {1868, -1868, "CE Map:", kBoxCeMap},
    {1882, -1882, "BB Src:", kBoxBbSource},
};

// Six columns of label and box; the "..." button fits between the CE map box
// and the next column.
constexpr int kBoxColumn = 200;
// Label and box take 124 + 54 = 178 of the 200 in a column. The 22 left over hold the gap of 1 and
// the button of 20.
constexpr int kBoxLabelWidth = 124;
constexpr int kBoxWidth = 54;
// Clear of the sixth column, which starts at 1010 and ends at 1188.
constexpr int kRightColumn = 1192;

// Counts cells from left to right, six to a row. The added 1 skips the top line with the disk list
// and buttons, and the extra 4 lowers the 16 high label beside its 22 high box.
PageRect BoxLabelRect(int index)
{
    return {10 + (index % 6) * kBoxColumn, kRow0 + (1 + index / 6) * kRowStep + 4, kBoxLabelWidth, 16};
}

// Index 21 is column 3, row 3: x = 10 + 600 + 124 = 734 and y = 8 + 4 * 24 = 104.
PageRect BoxRect(int index)
{
    return {10 + (index % 6) * kBoxColumn + kBoxLabelWidth, kRow0 + (1 + index / 6) * kRowStep, kBoxWidth, 22};
}

const std::vector<std::string> kPlaneColumns = {"CH", "CE", "Die", "Plane0", "Plane1", "Plane2", "Plane3"};

// Gives nine headings: the channel's name, then CE0 to CE7 for channel 0 or CE8 to CE15 for
// channel 1. The width tables for these lists also have nine entries and must keep in step.
std::vector<std::string> ChannelColumns(int channel)
{
    std::vector<std::string> columns = {channel == 0 ? "Channel 0" : "Channel 1"};
    for (int ce = 0; ce < 8; ++ce)
        columns.push_back("CE" + std::to_string(ce + 8 * channel));
    return columns;
}

}  // namespace

CPropertyPage_LBResult::CPropertyPage_LBResult() : ResultPage(326, "QC", "LaterBad Result")
{
    // The base class works through these ids: OnCommand routes by them, and StartShowResult and
    // the port code find their controls with them.
    m_DiskListId = kDisk;
    m_ShowButtonId = kShowResult;
    m_LimitCheckId = kLimitCheck;
    m_LimitEditId = kLimitEdit;
    m_OpenFileId = kOpenFile;
    m_LoadDataId = kLoadData;
    m_BlockMapId = kBlockMap;
    // Disabled during a run together with the disk list and the Show Result button.
    m_BusyDisabled = {kLoadData, kCeMap};
    AddControl(kDiskLabel, ControlKind::Label, "Disk :", {10, kRow0 + 4, 40, 16});
    auto& disk = AddControl(kDisk, ControlKind::DropList, "", {52, kRow0, 70, 22});
    disk.dropHeight = 200;
    AddControl(kShowResult, ControlKind::PushButton, "Show Result", {130, kRow0 - 1, 100, 24});
    AddControl(kResultLabel, ControlKind::Label, "Later Bad Result :", {240, kRow0 + 4, 112, 16});
    AddControl(kStatus, ControlKind::StatusEdit, "", {354, kRow0, 300, 22});
    AddControl(kProgress, ControlKind::Progress, "", {664, kRow0 + 2, 200, 18});
    AddControl(kHiddenList, ControlKind::ListBox, "", {0, 0, 10, 10}, false);
    AddControl(kOpenFile, ControlKind::PushButton, "Open File", {900, kRow0 - 1, 85, 24});
    AddControl(kLoadData, ControlKind::PushButton, "Load Data", {990, kRow0 - 1, 85, 24});
    AddControl(kBlockMap, ControlKind::PushButton, "Block Map", {1080, kRow0 - 1, 85, 24});
    AddControl(kLimitCheck, ControlKind::CheckBox, "Bad Block Limit :", {kRightColumn, kRow0 + 2, 130, 18});
    auto& limit = AddControl(kLimitEdit, ControlKind::Edit, "0", {kRightColumn, kRow0 + kRowStep, 60, 22});
    // Matches the check box, which starts unchecked; OnChkBadBlockLimit enables the edit later.
    limit.enabled = false;
    AddControl(kPrePlaneLabel, ControlKind::Label, "(PrePlane)", {kRightColumn, kRow0 + 2 * kRowStep + 4, 80, 16});
    int index = 0;
    // The position in the table is also the cell in the grid, so a new entry shifts the ones after
    // it.
    for (const BoxSpec& box : kLbBoxes) {
        AddControl(box.labelId, ControlKind::Label, box.label, BoxLabelRect(index));
        auto& edit = AddControl(box.id, ControlKind::Edit, "0", BoxRect(index));
        edit.readOnly = true;
        ++index;
    }
    // "..." beside the CE map box; the XLC ECC box stays hidden.
    const PageRect ceMap = BoxRect(21);
    AddControl(kCeMap, ControlKind::PushButton, "...", {ceMap.x + ceMap.width + 1, ceMap.y, 20, 22});
    // The table fills cells 0 to 22, so 23 is the next free one.
    AddControl(kXlcEccLabel, ControlKind::Label, "XLC ECC:", BoxLabelRect(23), false);
    auto& xlc = AddControl(kXlcEcc, ControlKind::Edit, "0", BoxRect(23), false);
    xlc.readOnly = true;

    // These labels and counts are made without a rectangle because their places depend on the page
    // size; ArrangeControls sets them.
    AddControl(kLabelEarly, ControlKind::Label, "Early Bad:", {});
    AddControl(kLabelCurrentLater, ControlKind::Label, "Current Later Bad:", {});
    AddControl(kLabelAllBad, ControlKind::Label, "All Bad:", {});
    AddControl(kLabelEarlyBlocks, ControlKind::Label, "Early Bad Block:", {});
    AddControl(kLabelLaterBlocks, ControlKind::Label, "Total Later Bad Counts:", {});
    AddControl(kEarlyCount, ControlKind::Edit, "0", {}).readOnly = true;
    AddControl(kLaterCount, ControlKind::Edit, "0", {}).readOnly = true;

    AddList(kListEarly, kListBadPerPlane);
    AddList(kListCurrentLater, kListCurrentLaterBad);
    AddList(kListAllBad0, kListChannel0);
    AddList(kListAllBad1, kListChannel1);
    // The block lists pass true for sortable, which OnColumnClick demands before it reorders rows.
    AddList(kListEarlyBlocks, kListEarlyBad, true);
    AddList(kListLaterBlocks, kListLaterBad, true);
}

void CPropertyPage_LBResult::OnInitDialog()
{
    m_bLaidOut = false;
    LoadCaption(kDiskLabel, "IDC_STATIC_LB_DISK");
    LoadCaption(kShowResult, "ID_BTN_LB_SHOW_RESULT");
    LoadCaption(kResultLabel, "IDC_STATIC_LB_RESULT");
    // SetupLists takes the view as an argument but ArrangeControls reads m_nViewMode, so both have
    // to be given the same view.
    m_nViewMode = 0;
    SetupLists(0);
    Control(kLimitEdit).text = "0";
    m_bLaidOut = true;
    ArrangeControls();
}

void CPropertyPage_LBResult::OnCommand(int id)
{
    // The base class has no member for this button, so it is handled before the rest is passed on.
    if (id == kCeMap)
        OnBtnCeMap();
    else
        ResultPage::OnCommand(id);
}

void CPropertyPage_LBResult::OnBtnShowResult()
{
    StartShowResult(RunLaterBadShowResult, [this] {
        Progress(0);
        // Stored in the preparation step, so the limit is in place before StartJob is called.
        LaterBadLimitText.Set(qp::Trim(Control(kLimitEdit).text));
    });
}

void CPropertyPage_LBResult::JobEnded(ResultJobOutcome outcome)
{
    // Set-up comes before the results, because SetupLists blanks the rows and resets the boxes. It
    // can also happen without a report, and then the page is left with empty lists in the new
    // view.
    if (outcome.listsSetUp) {
        m_nViewMode = outcome.view;
        SetupLists(m_nViewMode);
        ArrangeControls();
    }
    // The model is dereferenced only under this flag, so an outcome that sets it must carry a
    // model.
    if (outcome.reportRead) {
        m_nViewMode = outcome.view;
        TakeLists(*outcome.model);
        SetBoxes(*outcome.model);
    }
}

void CPropertyPage_LBResult::SetBoxes(const ResultModel& model)
{
    // A box the reader did not set keeps its text, such as the "0" or "Enable" from SetupLists.
    for (const BoxSpec& box : kLbBoxes)
        if (model.HasBox(box.modelBox))
            Control(box.id).text = model.Box(box.modelBox);
    // Three edits that stand outside the kLbBoxes grid and so need their own pairs.
    const std::pair<int, const char*> extra[] = {
        {kXlcEcc, kBoxXlcEcc}, {kEarlyCount, kBoxEarlyBadRows}, {kLaterCount, kBoxLaterBadRows}};
    for (const auto& [id, name] : extra)
        if (model.HasBox(name))
            Control(id).text = model.Box(name);
}

void CPropertyPage_LBResult::OnBtnLoadData()
{
    if (m_Running)
        return;
    production::PageView::FileRequest request{"(*.txt)|*.txt||", ResultReportFolder(m_Kind), ""};
    // Without a view, or when the dialog returns no path, the text is empty and the page stays as
    // it is.
    const std::string path = View() ? View()->AskOpenFile(request) : std::string();
    if (path.empty() || !qp::FileExists(path))
        return;
    // The file is scanned once for its view and set-ups and then parsed, since the view decides
    // which parser reads it.
    const LoadDataScan scan = ScanLoadDataFile(ReadReportLines(path));
    m_nViewMode = scan.view;
    // Replays the set-ups the scan found, in order, so the headings of the last one remain. When
    // it found none, headings and layout stay as they were.
    for (int view : scan.setUps) {
        SetupLists(view);
        ArrangeControls();
    }
    ResultModel model;
    if (m_nViewMode == 1) {
        RdtLogOptions options;
        options.legacy = !scan.current;
        ParseRdtLog(path, options, model);
    } else {
        ParseLaterBadReport(path, model);
    }
    // From here the same steps as at the end of a run: lists, boxes, then both notifications.
    TakeLists(model);
    SetBoxes(model);
    Changed();
    ListsHaveChanged();
}

void CPropertyPage_LBResult::OnBtnCeMap()
{
    if (m_Running)
        return;
    TakeSelectedPort();
    // The dialog needs a device, so a port without one opens nothing.
    if (m_nDeviceIndex == -1)
        return;
    FormPaths();
    const std::string mpBin =
        qp::Trim(qp::IniReadString("Device Info", "ISP_MPBINCode", "", 260, ParamIniPath.Get()));
    // Hands over the position in the disk list, not the port number; the two differ when ports are
    // missing from the list.
    if (OpenCeMap)
        OpenCeMap(m_nDeviceIndex, Control(kDisk).selection, mpBin);
}

// Gives the lists the headings of a view and resets the boxes. Results must be copied in after
// this, not before.
void CPropertyPage_LBResult::SetupLists(int view)
{
    // An empty column set cuts the rows to no cells, so old texts cannot turn up under the new
    // headings. It also leaves a list that the view does not use without headings.
    for (const auto& [id, place] : m_Lists)
        SetListColumns(id, {});
    for (int id : {1850, 1851, 1852})
        Control(id).text = " 0";
    for (int id : {1916, 1915, 1914, 1864, 1865, 1874, 1875, 1876, 1878, 1917, 1858, 1857, 1856, 1860, 1918, 1870,
                   1879, 1880, 1868, 1882})
        Control(id).text = "0";
    const std::vector<std::string> blockColumns =
        view == 1 ? std::vector<std::string>{"CH", "CE", "Die", "Plane", "Physical address", "Page number",
                                             "Total Loop", "Run Loop", "Run Cycle", "ECC", "Fail Type"}
                  : std::vector<std::string>{"CH", "CE", "Die", "Plane", "BadBlock", "Address", "FailType"};
    if (view == 1) {
        std::vector<std::string> perPlane = kPlaneColumns;
        // Puts "item" in front of the seven plane headings; the eight widths in ArrangeControls
        // rely on that.
        perPlane.insert(perPlane.begin(), "item");
        SetListColumns(kListEarly, perPlane);
        SetListColumns(kListAllBad0, ChannelColumns(0));
        SetListColumns(kListAllBad1, ChannelColumns(1));
        SetListColumns(kListLaterBlocks, blockColumns);
        std::vector<std::string> early = blockColumns;
        // Index 9 is "ECC" in the eleven headings of this view; the early list shows a time there
        // instead.
        early[9] = "Time Stamp";
        SetListColumns(kListEarlyBlocks, early);
    } else {
        SetListColumns(kListEarly, kPlaneColumns);
        SetListColumns(kListCurrentLater, kPlaneColumns);
        SetListColumns(kListAllBad0, ChannelColumns(0));
        SetListColumns(kListAllBad1, ChannelColumns(1));
        SetListColumns(kListLaterBlocks, blockColumns);
        SetListColumns(kListEarlyBlocks, blockColumns);
        // Rows go after the headings are set and before the two preset rows are added below, which
        // then get nine cells each.
        for (const auto& [id, place] : m_Lists)
            m_Model.ClearRows(place.name);
        Control(kEarlyCount).text = "0";
        Control(kLaterCount).text = "0";
        // Replaces the "0" written further up; a report that names these boxes overwrites it
        // through SetBoxes.
        for (int id : {1878, 1876, 1875, 1874})
            Control(id).text = "Enable";
        Control(1870).text = " ";
        for (int id : {1868, 1866, 1865, 1864, 1915, 1916, 1914})
            Control(id).text = "0";
        for (int id : {kListAllBad0, kListAllBad1}) {
            // Only the first cell is filled; the cells for the CEs stay blank until a report
            // brings its own rows.
            m_Model.AddRow(List(id).name, "All Bad");
            m_Model.AddRow(List(id).name, "OBB");
        }
    }
}

void CPropertyPage_LBResult::ArrangeControls()
{
    // A run started after a re-layout takes its port from the list again.
    m_nDeviceIndex = -1;
    // Positions are shares of the client size in whole numbers, multiplied before they are
    // divided: 9 * H / 40 is 162 for H = 720, while H / 40 * 9 would lose the remainder early for
    // other heights.
    const int L = 0, T = 0, W = m_Width, H = m_Height, m = 10, g = 25, s = m_ScrollBarWidth;
    const auto place = [&](int id, PageRect rect, bool visible = true) {
        List(id).rect = rect;
        List(id).visible = visible;
    };
    const auto label = [&](int id, const PageRect& list, int above, int width, bool visible = true) {
        auto& c = Control(id);
        c.rect = {list.x, list.y - above, width, 15};
        c.visible = visible;
    };
    const auto widths = [&](int id, std::vector<int> w) { List(id).widths = std::move(w); };
    // The views share their controls, so whatever one branch hides or renames the other has to
    // show or name again.
    if (m_nViewMode == 1) {
        const int Y = T + H / 6 + 37;
        // Half the height of the list on the right, for the two channel lists on the left. With H
        // = 720, Y is 157 and this is (162 - 5) / 2 = 78, so the first ends at 235, where the
        // second starts at 3 * 157 / 2 = 235.
        const int small = (9 * H / 40 - 5) / 2;
        place(kListEarly, {L + W / 2, Y, W / 2 - m, 9 * H / 40 - 5});
        // Keeps its rectangle and is only hidden; its label is placed from the same rectangle.
        place(kListCurrentLater, List(kListCurrentLater).rect, false);
        place(kListAllBad0, {L + m, Y, W / 2 - m, small});
        place(kListAllBad1, {L + m, 3 * Y / 2, W / 2 - m, small});
        place(kListEarlyBlocks, {L + m, T + H / 2 - 8, W - 2 * m, 9 * H / 40});
        place(kListLaterBlocks, {L + m, T + 3 * H / 4, W - 2 * m, H / 4});
        label(kLabelEarly, List(kListEarly).rect, 15, 150);
        label(kLabelCurrentLater, List(kListCurrentLater).rect, 15, 150, false);
        label(kLabelAllBad, List(kListAllBad0).rect, 15, 150);
        label(kLabelEarlyBlocks, List(kListEarlyBlocks).rect, 15, 150);
        label(kLabelLaterBlocks, List(kListLaterBlocks).rect, 15, 150);
        Control(kEarlyCount).visible = false;
        Control(kLaterCount).visible = false;
        int w = List(kListEarly).rect.width;
        // The shares add up to 18 eighteenths for eight columns. The last gives up the scroll
        // bar's width and 5 more, so that a vertical bar does not push the columns out of view.
        widths(kListEarly, {3 * w / 18, w / 18, w / 18, w / 18, 3 * w / 18, 3 * w / 18, 3 * w / 18, 3 * w / 18 - (s + 5)});
        for (int id : {kListAllBad0, kListAllBad1}) {
            w = List(id).rect.width;
            std::vector<int> cw(9, w / 9);
            cw[8] = w / 9 - s - 2;
            widths(id, cw);
        }
        for (int id : {kListEarlyBlocks, kListLaterBlocks}) {
            w = List(id).rect.width;
            std::vector<int> cw;
            // These ten shares make 16 twentieths and the last column takes the other 4, less the
            // room for the scroll bar.
            for (int twentieths : {1, 1, 1, 1, 2, 2, 1, 2, 2, 3})
                cw.push_back(twentieths * w / 20);
            cw.push_back(4 * w / 20 - (s + 5));
            widths(id, cw);
        }
        Control(kLabelLaterBlocks).text = "RDT Bad";
        Control(kLabelEarly).text = "Bad Block(Plane)";
        Control(kObLabel).text = "OB               Count:";
    } else {
        // With H = 720 the upper lists start at 202 and are 144 high. Y2 is then 202 + 144 + 25 =
        // 371, the last list starts at 540 and ends at 709, inside the page.
        const int top = T + 9 * H / 32;
        place(kListEarly, {L + m, top, 3 * W / 10, H / 5});
        place(kListCurrentLater, {L + m + 3 * W / 10, top, 3 * W / 10, H / 5});
        // The two channel lists share the last four tenths of the width and are stacked, each half
        // as high as their neighbours.
        place(kListAllBad0, {L + m + 2 * (3 * W / 10), top, 4 * W / 10 - m, H / 10});
        place(kListAllBad1, {L + m + 2 * (3 * W / 10), top + H / 10, 4 * W / 10 - m, H / 10});
        const int Y2 = top + H / 5 + g;
        place(kListEarlyBlocks, {L + m, Y2, W - m, H / 5});
        place(kListLaterBlocks, {L + m, Y2 + H / 5 + g, W - m, H / 5 + g});
        label(kLabelEarly, List(kListEarly).rect, 18, 150);
        label(kLabelCurrentLater, List(kListCurrentLater).rect, 18, 150);
        label(kLabelAllBad, List(kListAllBad0).rect, 18, 150);
        label(kLabelEarlyBlocks, List(kListEarlyBlocks).rect, 20, 100);
        label(kLabelLaterBlocks, List(kListLaterBlocks).rect, 18, 150);
        auto& early = Control(kEarlyCount);
        // Placed from the label's left edge, so the label must have been moved first.
        early.rect = {Control(kLabelEarlyBlocks).rect.x + 150, List(kListEarlyBlocks).rect.y - 20, 40, 18};
        early.visible = true;
        auto& later = Control(kLaterCount);
        later.rect = {Control(kLabelLaterBlocks).rect.x + 150, List(kListLaterBlocks).rect.y - 20, 40, 18};
        later.visible = true;
        for (int id : {kListEarly, kListCurrentLater}) {
            const int w = List(id).rect.width;
            widths(id, {2 * w / 18 - 2, 2 * w / 18 - 2, 2 * w / 18 - 2, 3 * w / 18, 3 * w / 18, 3 * w / 18, 3 * w / 18});
        }
        for (int id : {kListAllBad0, kListAllBad1}) {
            const int w = List(id).rect.width;
            // Ten shares: one for each of the eight CE columns and two for the first, which here
            // makes the room for the scroll bar.
            std::vector<int> cw(9, w / 10);
            cw[0] = 2 * w / 10 - s - 5;
            widths(id, cw);
        }
        for (int id : {kListEarlyBlocks, kListLaterBlocks}) {
            const int w = List(id).rect.width;
            widths(id, {w / 10, w / 10, w / 10, w / 10, w / 5, w / 5, w / 5 - (s + 5)});
        }
        Control(kLabelEarly).text = "Early Bad";
        Control(kLabelLaterBlocks).text = "Total Later Bad Count:";
        Control(kObLabel).text = "OB + OLB    Count:";
    }
    Changed();
    ListsHaveChanged();
}

// ---- RDT Result

namespace {

// ECC has no name in the model: SetBoxes passes it over, and JobEnded writes the threshold from
// the outcome.
const BoxSpec kRdtBoxes[] = {
    {1850, 1859, "Erase      Fail Count:", kBoxEraseFail},
    {1851, 1848, "Program Fail Count:", kBoxProgramFail},
    {1852, 1849, "Read      Fail Count:", kBoxReadFail},
    {1860, 1861, "Total Time:", kBoxTotalTime},
    {1913, 1761, "Temp.(\xB0" "C):", kBoxTemperature},
    {1912, 1760, "RDT FW:", kBoxRdtVersion},
    {1879, 1762, "ECC:", nullptr},
};

// Four boxes to a row. Label and box take 230 of the 250, and the fourth ends at 990, short of the
// limit controls at 1160.
constexpr int kRdtBoxColumn = 250;
constexpr int kRdtLabelWidth = 130;
constexpr int kRdtBoxWidth = 100;

const std::vector<std::string> kFailColumns = {"CH", "CE", "Die", "Plane", "Physical address", "Page number",
                                               "Total Loop", "Run Loop", "Run Cycle", "ECC", "Fail Type"};

}  // namespace

CPropertyPage_RDTResult::CPropertyPage_RDTResult() : ResultPage(324, "RDTlog", "RDT Result")
{
    m_DiskListId = kDisk;
    m_ShowButtonId = kShowResult;
    m_LimitCheckId = kLimitCheck;
    m_LimitEditId = kLimitEdit;
    m_OpenFileId = kOpenFile;
    m_LoadDataId = kLoadData;
    m_BlockMapId = kBlockMap;
    m_BusyDisabled = {kLoadData};
    // Text order decides which port is selected first: with ports 2 and 10 present the page opens
    // on 10.
    m_SortedPortList = true;
    AddControl(kDiskLabel, ControlKind::Label, "Disk :", {10, kRow0 + 4, 40, 16});
    auto& disk = AddControl(kDisk, ControlKind::EditableDrop, "", {52, kRow0, 70, 22});
    disk.dropHeight = 200;
    AddControl(kShowResult, ControlKind::PushButton, "Show Result", {130, kRow0 - 1, 100, 24});
    AddControl(kResultLabel, ControlKind::Label, "RDT Result :", {240, kRow0 + 4, 80, 16});
    AddControl(kStatus, ControlKind::StatusEdit, "", {322, kRow0, 330, 22});
    AddControl(kProgress, ControlKind::Progress, "", {662, kRow0 + 2, 200, 18});
    AddControl(kHiddenList, ControlKind::ListBox, "", {0, 0, 10, 10}, false);
    AddControl(kOpenFile, ControlKind::PushButton, "Open File", {880, kRow0 - 1, 85, 24});
    AddControl(kLoadData, ControlKind::PushButton, "Load Data", {970, kRow0 - 1, 85, 24});
    AddControl(kBlockMap, ControlKind::PushButton, "Block Map", {1060, kRow0 - 1, 85, 24});
    AddControl(kLimitCheck, ControlKind::CheckBox, "Bad Block Limit :", {1160, kRow0 + 2, 130, 18});
    auto& limit = AddControl(kLimitEdit, ControlKind::Edit, "0", {1160, kRow0 + kRowStep, 60, 22});
    limit.enabled = false;
    AddControl(kPrePlaneLabel, ControlKind::Label, "(PrePlane)", {1160, kRow0 + 2 * kRowStep + 4, 80, 16});
    int index = 0;
    for (const BoxSpec& box : kRdtBoxes) {
        // Index 5 is column 1 of the second row, so x = 10 + 250 = 260 and y = 8 + 2 * 24 = 56.
        const int x = 10 + (index % 4) * kRdtBoxColumn;
        const int y = kRow0 + (1 + index / 4) * kRowStep;
        AddControl(box.labelId, ControlKind::Label, box.label, {x, y + 4, kRdtLabelWidth, 16});
        AddControl(box.id, ControlKind::Edit, "", {x + kRdtLabelWidth, y, kRdtBoxWidth, 22}).readOnly = true;
        ++index;
    }
    // ArrangeControls pairs these four ids with their lists and places each label above its list.
    AddControl(1837, ControlKind::Label, "Total Bad Block :", {});
    AddControl(1838, ControlKind::Label, "Bad Block per Plane :", {});
    AddControl(1839, ControlKind::Label, "Factory Bad :", {});
    AddControl(1840, ControlKind::Label, "Later Bad :", {});

    AddList(kListTotal0, kListChannel0);
    AddList(kListTotal1, kListChannel1);
    AddList(kListPerPlane, kListBadPerPlane);
    AddList(kListFactory, kListEarlyBad, true);
    AddList(kListLater, kListLaterBad, true);
}

void CPropertyPage_RDTResult::OnInitDialog()
{
    m_bLaidOut = false;
    LoadCaption(kDiskLabel, "IDC_STATIC_DISK");
    LoadCaption(kShowResult, "ID_BTN_SHOW_RESULT");
    LoadCaption(kResultLabel, "IDC_STATIC_RDT_RESULT");
    // This page has a single view, so its headings are set here once and a run empties just the
    // rows.
    SetListColumns(kListTotal0, ChannelColumns(0));
    SetListColumns(kListTotal1, ChannelColumns(1));
    std::vector<std::string> perPlane = kPlaneColumns;
    perPlane.insert(perPlane.begin(), "item");
    SetListColumns(kListPerPlane, perPlane);
    std::vector<std::string> factory = kFailColumns;
    // The factory list differs from the later list in two headings: the capital in index 4 and a
    // time in place of the ECC at index 9.
    factory[4] = "Physical Address";
    factory[9] = "Time Stamp";
    SetListColumns(kListFactory, factory);
    SetListColumns(kListLater, kFailColumns);
    Control(kLimitEdit).text = "0";
    m_bLaidOut = true;
    ArrangeControls();
}

void CPropertyPage_RDTResult::ResetForRun()
{
    // The five lists emptied, the zero rows of the totals, the boxes cleared.
    for (const auto& [id, place] : m_Lists)
        m_Model.ClearRows(place.name);
    for (int id : {kListTotal0, kListTotal1})
        for (const char* row : {"All Bad", "OBB", "RBB"}) {
            const int r = m_Model.AddRow(List(id).name, row);
            // Columns 1 to 8 are the CEs. They exist because OnInitDialog gave these lists nine
            // headings; without them SetCell would refuse.
            for (int c = 1; c <= 8; ++c)
                m_Model.SetCell(List(id).name, r, c, "0");
        }
    Status("");
    for (int id : {kEraseFail, kProgramFail, kReadFail, kTotalTime, kEcc, kRdtFw, kTemperature})
        Control(id).text.clear();
    Control(kHiddenList).items.clear();
}

void CPropertyPage_RDTResult::OnBtnShowResult()
{
    StartShowResult(RunRdtShowResult, [this] {
        Progress(0);
        RdtBadLimitText.Set(qp::Trim(Control(kLimitEdit).text));
        // Old results go only once the run is accepted. StartShowResult announces the controls by
        // itself but not the lists, hence the extra call.
        ResetForRun();
        ListsHaveChanged();
    });
}

void CPropertyPage_RDTResult::JobEnded(ResultJobOutcome outcome)
{
    // A negative threshold means there is none to show. It is taken before the test below, so it
    // appears even when no report was read.
    if (outcome.eccThreshold >= 0)
        Control(kEcc).text = std::to_string(outcome.eccThreshold);
    if (!outcome.reportRead)
        return;
    TakeLists(*outcome.model);
    SetBoxes(*outcome.model);
    std::vector<std::string> lines;
    // This list is not registered with AddList, so TakeLists does not copy it. List returns a
    // temporary, and naming its member directly in the loop keeps it alive until the loop ends.
    for (const auto& row : outcome.model->List(kListLines).rows)
        lines.push_back(row.empty() ? std::string() : row[0].text);
    auto& hidden = Control(kHiddenList);
    hidden.items = std::move(lines);
    // Selects the last line, or gives -1 when there are no lines.
    hidden.selection = int(hidden.items.size()) - 1;
}

void CPropertyPage_RDTResult::SetBoxes(const ResultModel& model)
{
    for (const BoxSpec& box : kRdtBoxes)
        if (box.modelBox && model.HasBox(box.modelBox))
            Control(box.id).text = model.Box(box.modelBox);
}

void CPropertyPage_RDTResult::OnBtnLoadData()
{
    if (m_Running)
        return;
    production::PageView::FileRequest request{"(*.txt)|*.txt||", ResultReportFolder(m_Kind), ""};
    const std::string path = View() ? View()->AskOpenFile(request) : std::string();
    if (path.empty() || !qp::FileExists(path))
        return;
    bool current = false;
    // One line with this mark makes the log a current one, so the search stops there. A file
    // without it is parsed with the legacy option.
    for (const std::string& line : ReadReportLines(path))
        if (line.find("[RB_SLC]") != std::string::npos) {
            current = true;
            break;
        }
    Status("");
    for (int id : {kEraseFail, kProgramFail, kReadFail, kTotalTime, kEcc})
        Control(id).text.clear();
    ResultModel model;
    ParseRdtLog(path, RdtLogOptions::RdtResultLoadData(!current), model);
    TakeLists(model);
    SetBoxes(model);
    Changed();
    ListsHaveChanged();
}

void CPropertyPage_RDTResult::ArrangeControls()
{
    // Every re-layout empties the line list, the status box and the "Disk :"
    // list: a run takes its port from the list again.
    Control(kHiddenList).items.clear();
    Status("");
    Control(kDisk).items.clear();
    Control(kDisk).selection = -1;
    m_nDeviceIndex = -1;
    const int W = m_Width, H = m_Height, V = m_ScrollBarWidth;
    // The same arithmetic as view 1 of the LaterBad page, where H = 720 puts the two channel lists
    // at 157 and 235.
    const int Y0 = H / 6 + 37;
    const int half = (H * 9 / 40 - 5) / 2;
    List(kListTotal0).rect = {10, Y0, W / 2 - 10, half};
    List(kListTotal1).rect = {10, Y0 * 3 / 2, W / 2 - 10, half};
    List(kListPerPlane).rect = {W / 2, Y0, W / 2 - 10, H * 9 / 40 - 5};
    List(kListFactory).rect = {10, H / 2 - 8, W - 20, H * 9 / 40};
    List(kListLater).rect = {10, H * 3 / 4, W - 20, H / 4};
    const std::pair<int, int> labels[] = {{1837, kListTotal0}, {1838, kListPerPlane}, {1839, kListFactory},
                                          {1840, kListLater}};
    // Reads the rectangles set just above, so the lists must be placed before their labels.
    for (const auto& [labelId, listId] : labels) {
        const PageRect& r = List(listId).rect;
        Control(labelId).rect = {r.x, r.y - 15, 150, 15};
    }
    // Widths of the half-page and full-page lists. They repeat the numbers in the rectangles above
    // and must change together with them.
    const int P = W / 2 - 10, F = W - 20;
    List(kListPerPlane).widths = {P * 3 / 18, P / 18, P / 18, P / 18, P * 3 / 18, P * 3 / 18, P * 3 / 18,
                                  P * 3 / 18 - V - 5};
    for (int id : {kListTotal0, kListTotal1}) {
        std::vector<int> cw(9, P / 9);
        // The last column leaves room for a vertical scroll bar.
        cw[8] = P / 9 - V - 2;
        List(id).widths = cw;
    }
    for (int id : {kListFactory, kListLater}) {
        std::vector<int> cw;
        // Sixteen twentieths here and four for the last column: with W = 1020, F is 1000, the
        // first column is 50 wide and the last 200 - V - 5.
        for (int twentieths : {1, 1, 1, 1, 2, 2, 1, 2, 2, 3})
            cw.push_back(F * twentieths / 20);
        cw.push_back(F * 4 / 20 - V - 5);
        List(id).widths = cw;
    }
    Changed();
    ListsHaveChanged();
}

}  // namespace results
