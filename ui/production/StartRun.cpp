// The production page's Start, its run, the run logs of the page and the
// timers that watch a run.
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/RunFiles.h"

namespace production {

namespace {

constexpr const char* kGeneral = "General Info";
constexpr const char* kAutoMappingFile = "C:\\MP_SSD_NODE\\AutoMapping.ini";

bool Is(int station, Station s) { return station == static_cast<int>(s); }

bool Readable(const std::string& path)
{
    std::ifstream file(qp::MapPath(path), std::ios::binary);
    char byte = 0;
    return file.is_open() && (file.read(&byte, 1) || file.eof());
}

// The name a message gives a file: its last path part.
std::string FileNameOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The refusal of a parameter file a run would read, "" when every one of
// them can be read: the page's param.ini, the parameter database file and
// the product file the page shows. A run without one of them would fail
// every drive one by one, each with its own serial number used up.
std::string ParamFileRefusal(const std::string& shownEntry)
{
    std::vector<std::string> files = {ParamIniPath.Get(), ParamFdbIniPath.Get()};
    if (!shownEntry.empty())
        files.push_back(".\\" + shownEntry);
    for (const std::string& file : files) {
        const bool exists = qp::FileExists(file) && !std::filesystem::is_directory(qp::MapPath(file));
        if (!exists)
            return qp::Format("Don't found %s file !!!", FileNameOf(file).c_str());
        if (!Readable(file))
            return qp::Format("Can't read %s file !!!", FileNameOf(file).c_str());
    }
    return {};
}

bool UsesBarCodes(int station)
{
    return Is(station, Station::MP) || Is(station, Station::EraseMP) || Is(station, Station::SortMP) ||
           Is(station, Station::RDT) || Is(station, Station::SortRDT) || Is(station, Station::ReRDT);
}

}  // namespace

// The yield displays as the jobs see them: counts from worker threads go to
// the owner's thread.
class CPropertyPage_MVMP::YieldDisplay : public YieldCountsSink {
public:
    explicit YieldDisplay(CPropertyPage_MVMP& page) : m_Page(page) {}
    void ShowCounts(int32_t total, int32_t good, int32_t bad) override
    {
        OwnerExecutor* executor = m_Page.m_RunExecutor;
        if (executor == nullptr)
            return;
        CPropertyPage_MVMP* page = &m_Page;
        executor->Post([page, total, good, bad] { page->ShowYieldCounts({total, good, bad}); }, 0);
    }

private:
    CPropertyPage_MVMP& m_Page;
};

bool CPropertyPage_MVMP::PortPresent(int port) const
{
    return SlotDevices.PortPresentTable(port) != 0;
}

void CPropertyPage_MVMP::ShowYieldCounts(const YieldCounts& counts)
{
    Control(kTotalCount).text = std::to_string(counts.total);
    Control(kPassCount).text = std::to_string(counts.good);
    Control(kFailCount).text = std::to_string(counts.bad);
    RunStateChanged();
}

bool CPropertyPage_MVMP::OnStart()
{
    if (RunInProgress || (m_Run && m_Run->Running()) || m_RunExecutor == nullptr)
        return false;
    const int currentStation = GetTestStation();
    // Auto-run takes effect only once the checks have passed.
    const bool autoRun = Control(kAutoRun).checked &&
                         (Is(currentStation, Station::MP) || Is(currentStation, Station::EraseMP));
    const PageControl& shown = Control(kParamFileList);
    const std::string shownEntry =
        shown.selection >= 0 && shown.selection < static_cast<int>(shown.items.size())
            ? qp::Trim(shown.SelectedText())
            : std::string();
    if (const std::string refusal = ParamFileRefusal(shownEntry); !refusal.empty()) {
        qp::ShowOperatorMessage(refusal);
        return false;
    }
    // The folders again: one that became writable since start-up is taken,
    // and one that cannot be written refuses the run (its set-up told the
    // operator why) before any serial number is used.
    SetupReportFolders();
    if (!RunFoldersWritten || qp::Trim(ReportFolder).empty())
        return false;
    // The serial numbers and the results lists take the PC's part from this
    // file: a run without it would record drives under no PC.
    if (!qp::FileExists(kPcMacAddressFile) && !WritePcMacAddressFile(GetMacAddressText())) {
        qp::ShowOperatorMessage(qp::Format("Cannot write %s (%s)", kPcMacAddressFile, qp::LastFileError().c_str()));
        return false;
    }
    StationIndex = GetTestStation();
    const std::string snFile = SerialNumberFilePath();
    const bool useBarCode = qp::IniReadInt("Options", "UseBarCode", 0, snFile) == 1;
    if (UsesBarCodes(StationIndex) && useBarCode && !autoRun) {
        std::string empty;
        for (int n = 1; n <= 24; ++n) {
            const std::string serial =
                qp::Trim(qp::IniReadString(kGeneral, qp::Format("Port_No%d", n), "", 250, snFile));
            if (PortPresent(n) && serial.empty())
                empty += qp::Format("%d", n) + " ";
        }
        if (!empty.empty()) {
            qp::ShowOperatorMessage("Serial Numbers Empty \r\n Port:" + empty);
            return false;
        }
    }
    AutoRunActive = autoRun;
    StopAllSlots = false;
    ScanConfirmState = 0;
    const std::string param = ParamIniPath.Get();
    const int loops = qp::IniReadInt("RD Debug", "TestLoop", 1, param);
    Control(kScanAllId).checked = false;
    const std::string serial =
        qp::Trim(qp::IniReadString(kGeneral, "SerialNum", "00000000000000000001", 255, snFile));
    // The run's first number: a counter that did not move back to it would
    // hand out numbers from an earlier run.
    if (!qp::IniWriteString("Global_Setting", "Last SN", serial, snFile)) {
        AutoRunActive = false;
        qp::ShowOperatorMessage(qp::Format("Serial number settings not written: %s (%s)", snFile.c_str(),
                                           qp::LastFileError().c_str()));
        return false;
    }
    PrepareTempFolder();

    RunRequest request;
    request.station = StationIndex;
    request.slotCount = SlotCount;
    request.autoRun = autoRun;
    request.slotDeviceMap = SlotDevices.SlotDeviceMapCopy();
    request.slotSelected = SlotSelected;
    request.reportFolder = ReportFolder;
    // A loop count below one runs no loop: the run ends at once.
    request.loops = loops < 1 ? 0 : loops;
    request.endless = qp::IniReadInt("RD Debug", "TestInFinity", 0, param) == 1;
    request.rdtResultOneShot = RdtResultOneShot;
    request.autoRunBox = &AutoRunLoop;
    // The jobs write their slots' boards; the boards pass it on to the slots.
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        if (SlotBoard* board = GetSlotBoard(slot))
            board->SetDisplay(m_SlotDisplays[static_cast<std::size_t>(slot - 1)]);
    }
    if (!m_YieldDisplay)
        m_YieldDisplay = std::make_unique<YieldDisplay>(*this);
    request.counts = m_YieldDisplay.get();
    TotalLogPath = ReportFolder + "\\" + kTotalLogName;
    ErrorLogPath = ReportFolder + "\\" + kErrorLogName;
    if (!m_Run) {
        m_Run = std::make_unique<ProductionRun>(*m_RunExecutor, static_cast<RunEvents&>(*this));
        ProductionRun* run = m_Run.get();
        // Closing waits for the run's last job.
        AddShutdownStep([run] { run->Close(); });
    }
    return m_Run->Start(request);
}

void CPropertyPage_MVMP::OnLoopStarted(int /*loop*/)
{
    Control(kElapsedTime).text = "00:00:00";
    RunStartClock = m_Run ? m_Run->LoopStartClock() : qp::TickMs();
    Control(kScan).enabled = false;
    Control(kStart).enabled = false;
    ElapsedTimerRunning = true;
    RunStateChanged();
}

void CPropertyPage_MVMP::OnLoopEnded(int /*loop*/, const YieldCounts& counts)
{
    ElapsedTimerRunning = false;
    ShowYieldCounts(counts);
}

void CPropertyPage_MVMP::OnRunEnded()
{
    Control(kStart).enabled = true;
    Control(kScan).enabled = true;
    Control(kAutoRun).enabled = true;
    Control(kAutoRun).checked = false;
    AutoRunLoop = false;
    RdtResultOneShot = false;
    const std::string snFile = SerialNumberFilePath();
    const bool useBarCode = qp::IniReadInt("Options", "UseBarCode", 0, snFile) == 1;
    Control(kSerialNumberEdit).text =
        (useBarCode && !AutoRunActive) ? std::string("Using Barcode!")
                                       : qp::Trim(qp::IniReadString("Global_Setting", "Last SN", "", 250, snFile));
    RunStateChanged();
    // Last: the reply may start the handler's pending run.
    if (qp::IniReadInt(kGeneral, "SemiAutoMachine", 0, kToolSettingPath) != 0 && !AutoRunActive)
        SendTestDone(BuildTestDoneReply());
}

void CPropertyPage_MVMP::SetupReportFolders()
{
    SnSettingPath = GetSnSettingPath();
    StationIndex = GetTestStation();
    const RunFolderSetup setup = SetupRunFolders(StationIndex);
    RunFoldersWritten = setup.written;
    if (!setup.stationValid)
        return;
    ReportFolder = setup.reportFolder;
    TotalLogPath = setup.totalLogPath;
    ErrorLogPath = setup.errorLogPath;
    Control(kModeLabel).text = setup.stationLabel;
    for (int id : {kBoardTypeLabel, kBoardTypeList, kFlashCountList})
        Control(id).visible = setup.boardControlsShown;
}

void CPropertyPage_MVMP::InitRunLogs()
{
    WorkDirPrefix.Set(qp::WorkingFolder() + "\\");
    ReportFolder = " ";
    FlashIdScanned = false;
    AutoSelectParamIni();
    SlotSelected.fill(1);
    // The PC identity first: the report folders carry it (NetCardID, the
    // results list's first text), also on a fresh station folder.
    const std::string mac = GetMacAddressText();
    WritePcMacAddressFile(mac);
    PcIdentity.Set(mac.empty() ? qp::ComputerName() : mac);
    SetupReportFolders();
    bool shown = false;
    for (const char* name : {"Total_Init.log", "Total_QC.log", "Total_Debug.log"}) {
        const std::string log = ReportFolder + "\\" + name;
        if (!qp::FileExists(log))
            continue;
        auto read = [&log](const char* key) {
            return qp::Trim(qp::IniReadString("Total Results", key, "", 255, log));
        };
        Control(kTotalCount).text = read("Total");
        Control(kPassCount).text = read("Good");
        Control(kFailCount).text = read("Bad");
        shown = true;
        break;
    }
    if (!shown) {
        for (int id : {kTotalCount, kPassCount, kFailCount})
            Control(id).text = "0";
    }
    UpdateSetupInfo();
}

void CPropertyPage_MVMP::OnResetYield()
{
    ResetYieldLogs(ReportFolder, TotalLogPath.empty() ? ReportFolder + "\\" + kTotalLogName : TotalLogPath);
    for (int id : {kTotalCount, kPassCount, kFailCount})
        Control(id).text = "0";
    RunStateChanged();
}

void CPropertyPage_MVMP::OnSetActive()
{
    const PageControl& list = Control(kParamFileList);
    const int selected = list.selection;
    const std::string text = list.SelectedText();
    InitRunLogs();
    PageControl& after = Control(kParamFileList);
    if (selected >= 0 && selected < static_cast<int>(after.items.size()) &&
        after.items[static_cast<std::size_t>(selected)] == text)
        after.selection = selected;
}

std::string CPropertyPage_MVMP::OnElapsedTimer()
{
    const uint64_t seconds = (qp::TickMs() - RunStartClock) / 1000;
    Control(kElapsedTime).text = ElapsedTimeText(seconds);
    return Control(kElapsedTime).text;
}

bool CPropertyPage_MVMP::OnRemovalTimer(int timerId)
{
    if (timerId != 4 && timerId != 5)
        return true;
    int& ticks = m_RemovalTicks[static_cast<std::size_t>(timerId - 4)];
    if (++ticks < 5)
        return false;
    const char* key = timerId == 4 ? "SymbolicLink" : "Symbolic_temp";
    for (int port = 0; port < 24; ++port) {
        const std::string link =
            qp::Trim(qp::IniReadString(qp::Format("Port%d", port), key, "", 260, kAutoMappingFile));
        if (!link.empty())
            continue;
        SlotDevices.SetSlotDevice(port + 1, 0);
        if (SlotView* view = m_SlotDisplays[static_cast<std::size_t>(port)]) {
            view->SetStatusColors(0x000000, GrayTextColor());
            view->SetStatusText("");
            view->SetProgressPosition(0);
        }
    }
    ticks = 0;
    return true;
}

bool CPropertyPage_MVMP::OnIdentifyTimer()
{
    ++m_IdentifyTicks;
    bool allShown = true;
    for (int slot = 1; slot <= 24; ++slot) {
        if (SlotDevices.SlotDeviceMap(slot) == 0)
            continue;
        if (const auto text = IdentifyRecords.TakeReadyText(slot - 1); text && !text->empty()) {
            if (SlotView* view = m_SlotDisplays[static_cast<std::size_t>(slot - 1)])
                view->SetStatusText(*text);
            if (SlotBoard* board = GetSlotBoard(slot))
                board->SetStatusTexts("", "", "");
        }
        if (IdentifyRecords.Get(slot - 1).displayText.empty())
            allShown = false;
    }
    if (m_IdentifyTicks > 10 || allShown) {
        m_IdentifyTicks = 0;
        return true;
    }
    return false;
}

bool CPropertyPage_MVMP::OnBlinkTimer()
{
    const bool even = ((qp::TickMs() - RunStartClock) / 1000) % 2 == 0;
    Control(kWatermarkLabel).enabled = even;
    return even;
}

}  // namespace production
