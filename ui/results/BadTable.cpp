// The Bad Table page: controls, the drive list, the start of a job, "Open
// file" and the text list. The jobs themselves are in BadTableJobs.cpp.
#include "ui/results/BadTable.h"

#include <fstream>

#include "badblock/BbtTextFile.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "ui/production/SlotDialogs.h"
#include "ui/results/BbtFiles.h"

namespace results {

using production::ControlKind;

namespace {

// Turns the page's buttons into background jobs on one chosen drive. Opening the drop list fills
// m_Pick, choosing an item resolves its text to m_nDeviceIndex, and the job buttons meet in
// StartJob, which builds the request from that state. The controls are switched off before the job
// is handed to m_Jobs and come back on through its callback, or at once when it does not start. A
// job's text reaches the list through ShowTextFile, passed along in the job's context.
constexpr int kTop = 12;

// Cuts blanks and line-end characters from the end only, so the indentation of a table line
// survives. A line holding nothing else comes back empty and still takes a row in the list.
std::string RightTrimmed(std::string line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\n' || line.back() == '\v' || line.back() == '\f'))
        line.pop_back();
    return line;
}

}  // namespace

CPropertyPage_DBT::CPropertyPage_DBT() : ControlPage(327)
{
    // The resource places of dialog 327; only the list follows the page's size.
    AddControl(kDiskLabel, ControlKind::Label, "Disk :", {10, kTop + 3, 40, 20});
    AddControl(kDiskList, ControlKind::EditableDrop, "", {52, kTop, 70, 24});
    AddControl(kGetBbt, ControlKind::PushButton, "Get BBT", {134, kTop - 1, 84, 26});
    AddControl(kWriteBbt, ControlKind::PushButton, "Write BBT", {224, kTop - 1, 84, 26});
    AddControl(kEraseAll, ControlKind::PushButton, "Erase All", {314, kTop - 1, 84, 26});
    AddControl(kOpenFile, ControlKind::PushButton, "Open file", {404, kTop - 1, 84, 26});
    AddControl(kMvBbt, ControlKind::CheckBox, "MV BBT", {500, kTop + 2, 80, 20});
    AddControl(kStatus, ControlKind::StatusEdit, "", {590, kTop - 1, 440, 26});
    AddControl(kProgress, ControlKind::Progress, "", {1042, kTop + 4, 200, 16});
    AddControl(kTextList, ControlKind::ListBox, "", {10, 50, 600, 400});
    Control(kDiskList).dropHeight = 200;
}

CPropertyPage_DBT::~CPropertyPage_DBT()
{
    // The job callbacks capture this page, so the runner is joined while the members they use
    // still exist.
    m_Jobs.Join();
}

void CPropertyPage_DBT::SetClientSize(int width, int height)
{
    m_Width = width;
    m_Height = height;
    // Before OnInitDialog only the size is stored; OnInitDialog then arranges the controls itself.
    if (m_bLaidOut)
        ArrangeControls();
}

void CPropertyPage_DBT::ArrangeControls()
{
    production::PageControl& list = Control(kTextList);
    // Leaves 10 units at the left, right and bottom: a page of 800 by 500 gives a list of 780 by
    // 440. The lower bound of 0 keeps a very small page from giving a negative size.
    list.rect = {10, 50, std::max(m_Width - 20, 0), std::max(m_Height - 60, 0)};
    list.visible = true;
    // The progress bar ends inside a narrow page.
    production::PageControl& bar = Control(kProgress);
    // The bar starts at x 1042, so a page 1200 wide leaves 1200 - 10 - 1042 = 148 for it. The
    // minimum of 40 wins over the page edge: at width 1000 the room is negative and the bar is
    // still 40 wide.
    bar.rect.width = std::max(std::min(200, m_Width - 10 - bar.rect.x), 40);
}

void CPropertyPage_DBT::OnInitDialog()
{
    CreateDirectoryPath(GetExeDirectory() + kBbtFolder);
    Control(kTextList).items.clear();
    Control(kDiskList).items.clear();
    Control(kDiskList).selection = -1;
    m_nDeviceIndex = -1;
    m_bLaidOut = true;
    Control(kMvBbt).checked = true;
    if (SlotView* view = m_Jobs.View()) {
        view->SetStatusColors(0x000000, 0xFFFFFF);   // black on white
        view->SetProgressRange(0, 100);
    }
    ArrangeControls();
    Changed();
}

void CPropertyPage_DBT::OnCommand(int id)
{
    switch (id) {
    case kDiskList: OnSelchangeDisk(); break;
    case kGetBbt: OnBtnGetBbt(); break;
    case kWriteBbt: OnBtnWriteBbt(); break;
    case kEraseAll: OnBtnEraseAll(); break;
    case kOpenFile: OnBtnOpenFile(); break;
    default: break;
    }
}

void CPropertyPage_DBT::OnDropdownDisk()
{
    production::PageControl& list = Control(kDiskList);
    list.items.clear();
    // The old selection and index are dropped before the new enumeration, because an index from
    // the previous list could mean another drive in the new one. The user has to choose again
    // before a job can start.
    list.selection = -1;
    m_nDeviceIndex = -1;
    m_Pick = DiskListSource ? DiskListSource() : PortPick{};
    list.items = m_Pick.items;
    Changed();
}

void CPropertyPage_DBT::OnSelchangeDisk()
{
    // The text is looked up in the same m_Pick that filled the list, so the two must be replaced
    // together, as OnDropdownDisk does.
    m_nDeviceIndex = DeviceIndexOfItem(m_Pick, Control(kDiskList).SelectedText());
}

void CPropertyPage_DBT::OnBtnGetBbt()
{
    StartJob(Job::GetBbt);
}

void CPropertyPage_DBT::OnBtnWriteBbt()
{
    // The check box chooses the job here, and StartJob also copies it into the context, where
    // GetBbtJob reads it.
    StartJob(Control(kMvBbt).checked ? Job::WriteMvBbt : Job::WriteSotBbt);
}

void CPropertyPage_DBT::OnBtnEraseAll()
{
    StartJob(Job::EraseAll);
}

void CPropertyPage_DBT::EnableJobControls(bool on)
{
    // "MV BBT" is not in this set and stays usable during a job; the running job works on the copy
    // taken at its start.
    for (int id : {kDiskList, kEraseAll, kGetBbt, kWriteBbt, kOpenFile})
        Control(id).enabled = on;
}

void CPropertyPage_DBT::StartJob(Job job)
{
    // One job at a time: the controls are off while one runs.
    if (m_Jobs.Running())
        return;
    if (SlotView* view = m_Jobs.View()) {
        view->SetProgressPosition(0);
        view->SetStatusText("");
    }
    Control(kTextList).items.clear();
    // Without a chosen drive the click only clears the list, status and progress, and no job is
    // started.
    if (m_nDeviceIndex == -1) {
        Changed();
        return;
    }
    EnableJobControls(false);
    m_nPort = PortOfItem(Control(kDiskList).SelectedText());
    BbtJobContext context;
    context.mvBbt = Control(kMvBbt).checked;
    context.view = View();
    context.showTextFile = [this](const std::string& path) { ShowTextFile(path); };
    // Built, not assigned: g++ 12 under -fsanitize=thread warns falsely on
    // assigning a short literal to the default-constructed string.
    PageJobRunner::Request request{std::string(job == Job::EraseAll ? "EA" : "QC")};
    request.runMode = job == Job::EraseAll ? 1 : 4;
    request.deviceIndex = m_nDeviceIndex;
    request.port = m_nPort;
    // The job kind and the context are captured by value, since the body runs on the job's thread
    // and must not depend on locals of StartJob.
    auto body = [job, context](PageJob& running) {
        switch (job) {
        case Job::EraseAll: EraseAllJob(running, context); break;
        case Job::GetBbt: GetBbtJob(running, context); break;
        case Job::WriteMvBbt: WriteMvBbtJob(running, context); break;
        case Job::WriteSotBbt: WriteSotBbtJob(running, context); break;
        }
    };
    // The callback restores the controls after a job that did start. When Start returns false they
    // are restored right here, otherwise the page would stay locked.
    if (!m_Jobs.Start(request, body, [this] {
            EnableJobControls(true);
            Changed();
        }))
        EnableJobControls(true);
    Changed();
}

void CPropertyPage_DBT::OnBtnOpenFile()
{
    // The file must exist: the dialog asks for an existing one, and the
    // answer is checked as well.
    std::string path;
    if (production::PageView* view = View())
        path = view->AskOpenFile({"(*.txt)|*.txt||", "", ""});
    std::ifstream probe(qp::MapPath(path), std::ios::binary);
    // A cancelled dialog or a page without a view leaves the path empty and ends in the same
    // message as a file that cannot be opened.
    if (path.empty() || !probe) {
        qp::ShowOperatorMessage("File is not exist.");
        return;
    }
    probe.close();
    production::OpenWithDesktop("open", path);
}

void CPropertyPage_DBT::ShowTextFile(const std::string& path)
{
    // The job may pass the path of a ".sot" file; the text beside it is meant, so "t.sot" is
    // looked up as "t.txt".
    const std::string text = WithSuffix(path, ".txt");
    std::ifstream in(qp::MapPath(text), std::ios::binary);
    if (path.empty() || !in)
        return;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> items;
    for (std::string line : bbt::SplitTextLines(content))
        items.push_back(RightTrimmed(std::move(line)));
    Control(kTextList).items = std::move(items);
    Changed();
}

}  // namespace results
