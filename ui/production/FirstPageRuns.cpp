// The first test page's station keys and runs: the tester scan, the QC,
// Initial, Bad Block and Pretest runs with their cycles and the card-swap
// cycle, the end-of-cycle summary, the log folders, Reload Param and Clear
// Record.
#include <filesystem>
#include <system_error>

#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "flows/SlotBoard.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Clock.h"
#include "platform/FileReplace.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "transport/TesterDiscovery.h"
#include "ui/production/FirstPage.h"
#include "ui/production/RunFiles.h"

namespace production {

namespace {

// Drives a test run as a chain of short steps on the owner's thread while the slots' jobs work on
// a pool. StartRun checks the station and opens a pass; a cycle scans the testers, queues the
// slots' jobs and leaves the pool to a waiter thread. The waiter posts the next step back once the
// pool is gone, so the owner's thread is not held during the test. Results then go into the log
// files, a card-swap cycle may follow, and control goes on to NextCycle or EndRun. Jobs hold raw
// pointers to the page's locks, counts and result texts, which must outlive the pool.
constexpr const char* kGeneral = "General Info";
constexpr int kModeInitial = 1;
constexpr int kModeQc = 4;
constexpr int kModeCardSwap = 7;
constexpr int kModePretest = 10;
constexpr int kModeBadBlock = 11;
constexpr int kFinishIcon = 283;
constexpr uint32_t kAfterCyclePauseMs = 1000;
constexpr uint32_t kTimerPeriodMs = 1000;

std::string Param() { return ParamIniPath.Get(); }

// QC and Initial test only the selected slots, restart the clock with each pass and can lead into
// a card-swap cycle; the other two modes do none of this.
bool IsStationKey(int mode) { return mode == kModeQc || mode == kModeInitial; }

// Call it straight after the failed write: the text quotes the last file error, which another file
// call could replace.
void TellWriteFailure(const std::string& path)
{
    qp::ShowOperatorMessage("Cannot write " + path + " (" + qp::LastFileError() + ").", "Report folder",
                            qp::MessageButtons::Ok, qp::MessageIcon::Error);
}

}  // namespace

// The yield edits as the jobs see them: counts from worker threads go to the
// owner's thread.
class CFirstPropertyPage::CountsDisplay : public YieldCountsSink {
public:
    explicit CountsDisplay(CFirstPropertyPage& page) : m_Page(page) {}
    void ShowCounts(int32_t total, int32_t good, int32_t bad) override
    {
        OwnerExecutor* executor = m_Page.m_RunExecutor;
        if (executor == nullptr)
            return;
        CFirstPropertyPage* page = &m_Page;
        std::weak_ptr<int> alive = m_Page.m_Alive;
        // The job's thread never touches the controls. The weak pointer is tested on the owner's
        // thread, so a post that arrives after m_Alive is released leaves the page pointer unused.
        executor->Post(
            [page, alive, total, good, bad] {
                if (!alive.lock())
                    return;
                page->Control(kTotalCards).text = qp::Format("%d", total);
                page->Control(kGoodCards).text = qp::Format("%d", good);
                page->Control(kBadCards).text = qp::Format("%d", bad);
                page->WriteControls();
            },
            0);
    }

private:
    CFirstPropertyPage& m_Page;
};

// ---- tester scan

void CFirstPropertyPage::OnScanTesters()
{
    // Bridge mode does not scan: the drive table stays as it is, and QueueJobs fills position 1
    // itself.
    if (UsbBridgeMode != 0) {
        WriteControls();
        return;
    }
    TestersFound = false;
    TesterCount = 0;
    TesterPositions = kTesterPositions;
    FirmwareMarks.fill(0);
    CScsiPassThrough testerAccess;
    const bool scanned = testerAccess.ScanTesters() != 0;
    // The scan empties the table whatever it finds; the labels follow it.
    for (int n = 1; n <= kTesterPositions; ++n) {
        // The drive table and the marks count positions from 1, with entry 0 unused here, while
        // the labels count from 0: tester 3 has drive entry 3 and label entry 2.
        TesterDriveTable[static_cast<std::size_t>(n)] = scanned ? testerAccess.TesterDriveTable[n] : 0;
        TesterLabelTexts[static_cast<std::size_t>(n - 1)].clear();
    }
    if (!scanned) {
        qp::ShowOperatorMessage("Detect SATA Testers failed !!!");
    } else {
        for (int n = 1; n <= kTesterPositions; ++n) {
            if (TesterDriveTable[static_cast<std::size_t>(n)] == 0)
                continue;
            TesterLabelTexts[static_cast<std::size_t>(n - 1)] = qp::Format("%d", n);
            // The firmware check has to come before ReadTesterInfo, which decides by the
            // TesterFirmwareText that a passing check stores. A failed check marks the position
            // but still counts the tester as found.
            if (!CheckTesterFirmware(n))
                FirmwareMarks[static_cast<std::size_t>(n)] = 240;
            if (!ReadTesterInfo(n))
                UsbGenerationMarks[static_cast<std::size_t>(n)] = 240;
            TestersFound = true;
            ++TesterCount;
        }
        if (!TestersFound)
            qp::ShowOperatorMessage("Detect SATA Testers failed !!!");
    }
    bool outdated = false;
    for (int n = 1; n <= kTesterPositions; ++n) {
        if (FirmwareMarks[static_cast<std::size_t>(n)] == 0)
            continue;
        outdated = true;
        qp::ShowOperatorMessage(qp::Format("Error: T_x08 !\nTesters_%s need update new firmware after V%d.%02x\n",
                                           qp::Format("%d,", n).c_str(), 3, 9));
    }
    // The scan only ever clears this flag. BeginCycle reads it right after the scan and sets it
    // back when it refuses the cycle.
    if (outdated)
        TestersFirmwareOk = false;
    WriteControls();
}

// Opens the tester's drive and keeps the version text only if the check passes, so with several
// testers the last one that passed supplies TesterFirmwareText. The tester type is stored either
// way.
bool CFirstPropertyPage::CheckTesterFirmware(int tester)
{
    if (tester < 1 || tester > kTesterPositions)
        return false;
    CSsdDevice device(TesterDriveTable[static_cast<std::size_t>(tester)], 1, tester, ReportFolder, GetSlotBoard(1));
    const bool ok = device.CheckTesterFWVersion(false);
    if (ok)
        TesterFirmwareText = device.m_TesterFwVersion;
    TesterTypeTable[static_cast<std::size_t>(tester)] = device.m_TesterType;
    return ok;
}

bool CFirstPropertyPage::ReadTesterInfo(int tester)
{
    if (tester < 1 || tester > kTesterPositions)
        return false;
    CSsdDevice device(TesterDriveTable[static_cast<std::size_t>(tester)], 1, tester, ReportFolder, GetSlotBoard(1));
    const bool ok = device.ReadTesterInfo();
    TesterTypeTable[static_cast<std::size_t>(tester)] = device.m_TesterType;
    if (!ok)
        return false;
    // The USB generation is stored only for tester type 4 with firmware that reports it; otherwise
    // the table keeps its earlier value and the read still counts as good.
    if (device.m_TesterType == 4 && CPropertyPage_MVMP::FirmwareReportsUsbGeneration(TesterFirmwareText))
        UsbGenerationTable[static_cast<std::size_t>(tester)] = device.m_UsbGeneration;
    return true;
}

// ---- the runs

bool CFirstPropertyPage::OnQc() { return StartRun(kModeQc); }
bool CFirstPropertyPage::OnInitial() { return StartRun(kModeInitial); }
bool CFirstPropertyPage::OnBadBlock() { return StartRun(kModeBadBlock); }
bool CFirstPropertyPage::OnPretest() { return StartRun(kModePretest); }

// Slots count from 1 and the stored texts from 0. A slot outside the range gives an empty text.
std::string CFirstPropertyPage::ResultText(int slot) const
{
    if (slot < 1 || slot > static_cast<int>(kSlotCount))
        return {};
    return m_Results[static_cast<std::size_t>(slot - 1)].Get();
}

// Gives -1 for a slot queued without a tester and 1 once its job has been set up; jobs can change
// the value through the runFlags pointer. The caller must pass a slot of 1 or more, since 1 is
// subtracted before the lookup.
int32_t CFirstPropertyPage::RunState(int slot) const
{
    return SlotRunStates.Get(static_cast<std::size_t>(slot - 1));
}

// Blocks until the waiter thread has destroyed the pool. The waiter clears m_JobsOut before it
// posts the next step, so this can be called on the owner's thread without needing that thread to
// run a post.
void CFirstPropertyPage::WaitForJobs()
{
    std::unique_lock lock(m_DrainLock);
    m_Drained.wait(lock, [this] { return !m_JobsOut; });
}

void CFirstPropertyPage::Close()
{
    // Set before the wait, so that a step already posted ends the run instead of starting another
    // cycle.
    m_Closing = true;
    // Slots waiting for their card's swap end their waits.
    if (m_SwapCycle)
        CardSwapActive = 0;
    WaitForJobs();
    // The run is over even if the owner's thread never turns again to end
    // it: the station-wide flag must not outlive it (see ProductionRun::Close).
    if (m_RunActive)
        RunInProgress = false;
}

// A std::thread that is still joinable must not be assigned over, as that terminates the program,
// so WaitForPool calls this before it starts a new waiter.
void CFirstPropertyPage::JoinWaiter()
{
    if (m_Waiter.joinable())
        m_Waiter.join();
}

// Returns true only when a run was accepted, not when it has finished: the cycles go on through
// posted steps. Pressing the run's own key during the card swap also returns false, though it does
// end the swap.
bool CFirstPropertyPage::StartRun(int mode)
{
    if (m_RunActive) {
        // The run's own key on its "Finish" button ends the card-swap cycle;
        // a second run never starts on the drives of a running one.
        if (m_SwapCycle && mode == m_Mode)
            CardSwapActive = 0;
        return false;
    }
    // m_RunActive covers this page's run, RunInProgress a run anywhere on the station. Without an
    // executor the later steps could not be posted.
    if (RunInProgress || m_RunExecutor == nullptr || m_Closing)
        return false;
    const std::string param = Param();
    const bool stationKey = IsStationKey(mode);
    if (stationKey) {
        // The default here is 0 but 1 where m_Cycles is read. With no TestLoop key and
        // TestInFinity off, m_Repeat is false and one cycle runs, followed by the card swap unless
        // AutoDetectFlag is set. TestLoop=3 makes m_Repeat true and gives three cycles without a
        // swap.
        m_Repeat = qp::IniReadInt("RD Debug", "TestInFinity", 0, param) == 1 ||
                   qp::IniReadInt("RD Debug", "TestLoop", 0, param) != 0;
        RefreshPictureButton();
    } else {
        m_Repeat = false;
        Control(kTime).text = "00:00";
        RunStartClock = qp::TickMs();
        ElapsedTimerRunning = true;
        if (m_View != nullptr)
            m_View->StartTimer(kElapsedTimer, kTimerPeriodMs);
    }
    // H_F8 stands for "no result yet"; WriteRunSummary counts it neither as a pass nor as a
    // failure.
    for (auto& text : m_Results)
        text.Set("H_F8");
    TesterPositions = kTesterPositions;
    // RunKind chooses the log names in LogPath. Bad Block and Pretest get 4 as QC does, so their
    // results go into the QC logs.
    RunKind = mode == kModeInitial ? 1 : 4;
    // Bad Block and Pretest have already started the clock at this point, so a refusal has to stop
    // it again. m_RunActive is not set yet, and so EndRun is not needed.
    const auto refuse = [this](const std::string& message) {
        qp::ShowOperatorMessage(message);
        if (ElapsedTimerRunning) {
            ElapsedTimerRunning = false;
            if (m_View != nullptr)
                m_View->StopTimer(kElapsedTimer);
        }
        WriteControls();
        return false;
    };
    if (!qp::FileExists(param))
        return refuse("Don't found param.ini file !!!");
    if (!qp::FileExists(kPcMacAddressFile))
        WritePcMacAddressFile(GetMacAddressText());
    const std::string type = qp::Trim(qp::IniReadString("Device Info", "ControllerType", "", 21, param));
    if (!IsMv5180Type(type))
        return refuse(qp::Format("[Device Info]\r\nControllerType=%s\r\non param.ini file NOT correctly !!!",
                                 type.c_str()));
    StopAllSlots = false;
    ScanConfirmState = 0;
    m_Cycles = qp::IniReadInt("RD Debug", "TestLoop", 1, param);
    m_Endless = qp::IniReadInt("RD Debug", "TestInFinity", 0, param) == 1;
    m_Mode = mode;
    m_RunActive = true;
    m_CyclesRun = 0;
    m_SwapCyclesRun = 0;
    // Made once and kept for later runs, because the jobs hold only a raw pointer to it.
    if (!m_Counts)
        m_Counts = std::make_shared<CountsDisplay>(*this);
    BeginPass();
    return true;
}

// A pass is a group of cycles. An endless run uses passes of one cycle each, so the clock of a
// station key starts again from 00:00 with each of them.
void CFirstPropertyPage::BeginPass()
{
    if (IsStationKey(m_Mode)) {
        Control(kTime).text = "00:00";
        RunStartClock = qp::TickMs();
        ElapsedTimerRunning = true;
        if (m_View != nullptr)
            m_View->StartTimer(kElapsedTimer, kTimerPeriodMs);
    }
    m_CyclesThisPass = m_Endless ? 1 : m_Cycles;
    m_Cycle = 0;
    NextCycle();
}

// The one place that decides between another cycle, another pass and the end. With
// m_CyclesThisPass at 3, m_Cycle goes 1, 2, 3 and the fourth call finds 3 >= 3. A count of 0 or
// less ends the pass before any scan.
void CFirstPropertyPage::NextCycle()
{
    if (m_Closing || m_Cycle >= m_CyclesThisPass) {
        // The pass is over; an endless one starts again until a job stops all slots.
        if (m_Endless && !StopAllSlots && !m_Closing)
            BeginPass();
        else
            EndRun();
        return;
    }
    ++m_Cycle;
    BeginCycle();
}

// The scan must come before the firmware test and before QueueJobs: it can clear
// TestersFirmwareOk, and it fills the drive table that decides which slots get a job.
void CFirstPropertyPage::BeginCycle()
{
    ++m_CyclesRun;
    m_CycleStartClock = qp::TickMs();
    Control(kTime).text.clear();
    RunInProgress = true;
    DisableMainButtons();
    OnScanTesters();
    ResetSlotDisplays();
    ShowParamInfo();
    WriteControls();
    // Initial obeys the firmware flag even in bridge mode, where no scan has just been made; the
    // other modes ignore it there.
    const bool refused = m_Mode == kModeInitial ? !TestersFirmwareOk : (UsbBridgeMode == 0 && !TestersFirmwareOk);
    if (refused) {
        // Nothing in the scan sets the flag back to true, so without this line the next run would
        // be refused too, even after the testers were updated. The refusal ends the whole run, not
        // just this cycle.
        TestersFirmwareOk = true;
        EndRun();
        return;
    }
    // Each cycle counts only what its own jobs wrote.
    for (auto& text : m_Results)
        text.Set("H_F8");
    QueueJobs(m_Mode, IsStationKey(m_Mode));
    WaitForPool(&CFirstPropertyPage::CycleDrained);
}

// Shared by the test cycle and the card-swap cycle. The previous pool must be gone by now, because
// its jobs point to the m_Locks object that is replaced here.
void CFirstPropertyPage::QueueJobs(int mode, bool selectedOnly)
{
    if (UsbBridgeMode != 0)
        TesterDriveTable[1] = 1;
    const auto runs = [&](int slot) { return !selectedOnly || SlotSelected[static_cast<std::size_t>(slot)] != 0; };
    // Counts one thread for each slot that will get a job, so that a slot waiting for its card
    // does not hold up the others. Four chosen slots of which one has no tester give three
    // threads.
    unsigned threads = 0;
    for (int slot = 1; slot <= kTesterPositions; ++slot)
        if (runs(slot) && TesterDriveTable[static_cast<std::size_t>(slot)] != 0)
            ++threads;
    m_Locks = std::make_unique<RunLocks>();
    WorkerPool.Create(threads, nullptr);
    for (int slot = 1; slot <= kTesterPositions; ++slot) {
        if (!runs(slot))
            continue;
        const std::size_t index = static_cast<std::size_t>(slot - 1);
        const int32_t drive = TesterDriveTable[static_cast<std::size_t>(slot)];
        if (drive == 0) {
            // A slot without a tester gets no job. State -1 and H_AF record that, and the summary
            // leaves H_AF out of its counts.
            SlotRunStates.Set(index, -1);
            m_Results[index].Set("H_AF");
            continue;
        }
        SlotRunStates.Set(index, 1);
        SlotJobContext context;
        context.mode = mode;
        context.locks = m_Locks.get();
        context.board = GetSlotBoard(slot);
        context.counts = m_Counts.get();
        context.deviceIndex = drive;
        context.slot = slot;
        context.reportFolder = ReportFolder;
        // The job writes its outcome straight into the page's own text, which Results() reads
        // after the pool has drained.
        context.resultText = &m_Results[index];
        context.runFlags = &SlotRunStates;
        context.startIndex = 0;
        context.loopFlag = &m_AutoDetectBox;
        CSlotTestJob* job = m_Factory(context);
        // A job the pool does not accept would never run, so it is told to abort here.
        if (job != nullptr && !WorkerPool.Submit(job))
            job->Abort();
    }
    WriteControls();
}

// Lets a helper thread do the blocking wait and then runs next on the owner's thread. Both kinds
// of cycle use it, with CycleDrained or SwapDrained as the step to follow.
void CFirstPropertyPage::WaitForPool(void (CFirstPropertyPage::*next)())
{
    {
        std::lock_guard lock(m_DrainLock);
        // Set before the waiter starts, so a Close that comes right afterwards already sees jobs
        // to wait for.
        m_JobsOut = true;
    }
    JoinWaiter();
    std::weak_ptr<int> alive = m_Alive;
    m_Waiter = std::thread([this, alive, next] {
        // The pool has to be destroyed before m_JobsOut is cleared; otherwise WaitForJobs could
        // return while jobs still use the page's locks and texts.
        WorkerPool.Destroy();
        {
            std::lock_guard lock(m_DrainLock);
            m_JobsOut = false;
        }
        m_Drained.notify_all();
        m_RunExecutor->Post(
            [this, alive, next] {
                if (alive.lock())
                    (this->*next)();
            },
            0);
    });
}

void CFirstPropertyPage::CycleDrained()
{
    // The waiter's last act was to post this step, so the join has next to nothing to wait for.
    // The locks can go now because no job is left to use them.
    JoinWaiter();
    m_Locks.reset();
    std::weak_ptr<int> alive = m_Alive;
    // The pause is a delayed post and not a sleep, so the owner's thread stays free for the
    // display and for Close.
    m_RunExecutor->Post(
        [this, alive] {
            if (alive.lock())
                AfterCyclePause();
        },
        kAfterCyclePauseMs);
}

std::vector<std::string> CFirstPropertyPage::Results() const
{
    std::vector<std::string> results;
    results.reserve(kSlotCount);
    for (const auto& text : m_Results)
        results.push_back(text.Get());
    return results;
}

// Splits the runs: Bad Block and Pretest write their summary and go on, while QC and Initial stop
// the clock and may offer the card swap first.
void CFirstPropertyPage::AfterCyclePause()
{
    if (!IsStationKey(m_Mode)) {
        WriteRunSummary(Results());
        // Measured from the cycle's start and including the pause after it. 125 seconds show as
        // 02:05; minutes do not roll over into hours, so 3725 seconds show as 62:05.
        const uint64_t seconds = (qp::TickMs() - m_CycleStartClock) / 1000;
        Control(kTime).text = qp::Format("%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
        WriteControls();
        EndCycle();
        return;
    }
    if (!AutoDetectFlag)
        WriteRunSummary(Results());
    ElapsedTimerRunning = false;
    if (m_View != nullptr)
        m_View->StopTimer(kElapsedTimer);
    // The swap needs someone at the station, so repeating runs and auto-detect go straight to the
    // next cycle. The summary is already written, so what the swap jobs leave in the result texts
    // is not counted.
    if (!AutoDetectFlag && !m_Repeat && !m_Closing) {
        BeginSwapCycle();
        return;
    }
    EndCycle();
}

// Looks only at Initial or QC, which is enough because just those two modes reach the card swap.
void CFirstPropertyPage::SetRunButton(int icon, const char* caption)
{
    const int id = m_Mode == kModeInitial ? kInitial : kQc;
    m_Icons[id] = icon;
    Control(id).text = caption;
}

// CardSwapActive must be 1 before the jobs are queued, since clearing it is what ends their wait.
// The buttons come back on so that the run's key, now "Finish", can do that through StartRun;
// Clear Record stays off meanwhile.
void CFirstPropertyPage::BeginSwapCycle()
{
    ++m_SwapCyclesRun;
    m_SwapCycle = true;
    CardSwapActive = 1;
    EnableMainButtons();
    Control(kClearRecord).enabled = false;
    SetRunButton(kFinishIcon, "Finish");
    QueueJobs(kModeCardSwap, true);
    WaitForPool(&CFirstPropertyPage::SwapDrained);
}

void CFirstPropertyPage::SwapDrained()
{
    JoinWaiter();
    // Cleared here as well, because the jobs may have ended by themselves without a press on
    // "Finish".
    CardSwapActive = 0;
    m_SwapCycle = false;
    if (m_Mode == kModeInitial)
        SetRunButton(150, "Initial");
    else
        SetRunButton(141, "QC");
    WriteControls();
    EndCycle();
}

// Both paths out of a cycle meet here. A stop asked for by a job or by Close ends the run, even
// with cycles left in the pass.
void CFirstPropertyPage::EndCycle()
{
    m_Locks.reset();
    if (StopAllSlots || m_Closing) {
        EndRun();
        return;
    }
    NextCycle();
}

// Also called when a cycle is refused before any job was queued, so it must not assume that a pool
// or locks exist. The key buttons come back only after both run flags are cleared.
void CFirstPropertyPage::EndRun()
{
    if (ElapsedTimerRunning) {
        ElapsedTimerRunning = false;
        if (m_View != nullptr)
            m_View->StopTimer(kElapsedTimer);
    }
    m_RunActive = false;
    RunInProgress = false;
    EnableMainButtons();
}

// ---- logs

std::string CFirstPropertyPage::LogPath(bool total) const
{
    const char* kind = total ? "Total" : "Error";
    // With ReportFolder "R", RunKind 1 gives R\Total_Init.log and RunKind 4 gives R\Total_QC.log;
    // other values use the Debug name.
    if (RunKind == 1)
        return qp::Format("%s\\%s_Init.log", ReportFolder.c_str(), kind);
    if (RunKind == 4)
        return qp::Format("%s\\%s_%s.log", ReportFolder.c_str(), kind, "QC");
    return qp::Format("%s\\%s_Debug.log", ReportFolder.c_str(), kind);
}

// Adds one cycle's results to the running counts in two files. The paths are worked out afresh
// because RunKind may have changed since SetupLogFolders.
void CFirstPropertyPage::WriteRunSummary(const std::vector<std::string>& results)
{
    TotalLogPath = LogPath(true);
    ErrorLogPath = LogPath(false);
    if (!qp::FileExists(TotalLogPath) && !RecordParamInfo(TotalLogPath))
        TellWriteFailure(TotalLogPath);
    int32_t passes = 0;
    std::vector<std::string> failures;
    for (int slot = 1; slot <= SlotCount && slot <= static_cast<int>(results.size()); ++slot) {
        const std::string& code = results[static_cast<std::size_t>(slot - 1)];
        // These codes count neither as a pass nor as a failure, so Total grows by passes plus
        // failures and not by the number of slots.
        if (code == "H_F8" || code == "H_AF" || code == "T_01" || code == "P_A01" || code == "P_x01")
            continue;
        if (code == "0_00")
            ++passes;
        else
            failures.push_back(code);
    }
    const int32_t fails = static_cast<int32_t>(failures.size());
    const std::string now = RunLogTimeNow();
    {
        qp::IniTransaction total(TotalLogPath);
        // The counts go on from what the file holds. With Total 10, Good 9 and Bad 1, a cycle of
        // two passes and one failure leaves 13, 11 and 2, and the same figures go to the screen.
        const int32_t all = total.ReadInt("Total Results", "Total", 0) + passes + fails;
        const int32_t good = total.ReadInt("Total Results", "Good", 0) + passes;
        const int32_t bad = total.ReadInt("Total Results", "Bad", 0) + fails;
        total.WriteString("Total Results", "Total", qp::Format("%d", all));
        total.WriteString("Total Results", "Good", qp::Format("%d", good));
        total.WriteString("Total Results", "Bad", qp::Format("%d", bad));
        total.WriteString("Time", "End Time", now);
        if (!total.Commit())
            TellWriteFailure(TotalLogPath);
        Control(kTotalCards).text = qp::Format("%d", all);
        Control(kGoodCards).text = qp::Format("%d", good);
        Control(kBadCards).text = qp::Format("%d", bad);
    }
    const std::string summaryPath = ReportFolder + "\\" + kSummaryLogName;
    qp::IniTransaction summary(summaryPath);
    summary.WriteString("Time", "End Time", now);
    summary.WriteString("Results", "Pass", qp::Format("%d", summary.ReadInt("Results", "Pass", 0) + passes));
    summary.WriteString("Results", "TotalErrorCount",
                        qp::Format("%d", summary.ReadInt("Results", "TotalErrorCount", 0) + fails));
    for (const std::string& code : failures) {
        // The code's own text is the key; a job that left no text counts as unknown.
        const std::string key = code.empty() ? std::string("FFFF") : code;
        // Relies on ReadInt seeing what WriteString has just set in this transaction: two slots
        // with the same code must raise its count by 2.
        summary.WriteString("ErrorList", key, qp::Format("%d", summary.ReadInt("ErrorList", key, 0) + 1));
    }
    if (!summary.Commit())
        TellWriteFailure(summaryPath);
    WriteControls();
}

// The order matters: ReportFolder must be known before LogPath is called, and the folders must
// exist before the files in them are written. Existing Total and summary files are kept, so their
// counts carry on.
void CFirstPropertyPage::SetupLogFolders()
{
    SnSettingPath = GetSnSettingPath();
    EnsureSnSettingFile();
    const std::string param = Param();
    const std::string workOrder = qp::Trim(qp::IniReadString(kGeneral, "WorkingNo", "", 250, param));
    const std::string logPath = qp::Trim(qp::IniReadString("Log Path", "SetLogFolderPath", "", 250, param));
    if (logPath.empty())
        ReportFolder = qp::Format(".\\%s_%s", workOrder.c_str(), qp::ComputerName().c_str());
    else
        ReportFolder = qp::Format("%s\\%s", logPath.c_str(), workOrder.c_str());
    TotalLogPath = LogPath(true);
    ErrorLogPath = LogPath(false);
    // Makes D_Reports and Fail_Log, checks they take files, writes the Error log's header.
    device::SetupReportFolders(ReportFolder, ErrorLogPath);
    if (!qp::FileExists(TotalLogPath) && !RecordParamInfo(TotalLogPath))
        TellWriteFailure(TotalLogPath);
    const std::string summary = ReportFolder + "\\" + kSummaryLogName;
    if (!qp::FileExists(summary) && !WriteSummaryStart(summary))
        TellWriteFailure(summary);
    if (qp::IniReadInt("Log", "save_current", 0, param) == 1)
        CreateDirectoryPath(ReportFolder + "\\Current\\");
    const std::string last = qp::Trim(qp::IniReadString("Global_Setting", "Last SN", "", 250, SnSettingPath));
    // The last serial number wins over the param file and is cut to its final 8 characters:
    // "AB0000000123" gives "00000123". With none stored, SerialNum 42 gives "00000042".
    const std::string start = last.empty()
                                  ? qp::Format("%08d", qp::IniReadInt(kGeneral, "SerialNum", 0, param))
                                  : (last.size() > 8 ? last.substr(last.size() - 8) : last);
    if (!WriteRecordSnFile(ReportFolder, start))
        TellWriteFailure(ReportFolder + "\\" + kRecordSnName);
    const std::string workOrderFile = qp::Format("%s\\WO_%s.txt", ReportFolder.c_str(), workOrder.c_str());
    const std::string mac = ReadPcMacAddress();
    // The list gets the last four characters of the MAC text, or the whole text if it is no longer
    // than that.
    if (!CreateResultsListFile(workOrderFile, workOrder, "", mac.size() > 4 ? mac.substr(mac.size() - 4) : mac))
        TellWriteFailure(workOrderFile);
    CreateDirectoryPath(ReportFolder + "\\Pass_Log\\");
}

// ---- Reload Param and Clear Record

void CFirstPropertyPage::OnReloadParam()
{
    // Remembered because the choice of a file can change the process's working folder, and
    // relative paths such as the default ".\" report folder depend on it.
    const std::string folder = qp::WorkingFolder();
    const std::string chosen = m_View != nullptr ? m_View->AskParameterFile(folder) : std::string();
    // Real paths are compared, so picking the current parameter file under another spelling does
    // not copy it onto itself. With no choice made, the display is still refreshed below.
    if (!chosen.empty() &&
        qp::RealFilePath(qp::MapPath(chosen)) != qp::RealFilePath(qp::MapPath(ParamFilePath))) {
        // The copy replaces the parameter file whole, or leaves it as it was.
        if (qp::CopyFileReplace(chosen, ParamFilePath))
            qp::ShowOperatorMessage("Load file Success !!!", "", qp::MessageButtons::Ok, qp::MessageIcon::Information);
        else
            qp::ShowOperatorMessage("Load file Fail !!!", "", qp::MessageButtons::Ok, qp::MessageIcon::Error);
    }
    std::error_code error;
    // The error_code form does not throw; if the folder cannot be restored, the reload carries on.
    if (qp::WorkingFolder() != folder)
        std::filesystem::current_path(folder, error);
    ShowParamInfo();
    if (!TotalLogPath.empty())
        qp::IniWriteString("Serial Number", "Last Serial Number", "", TotalLogPath);
    WriteControls();
}

// Clears the slot displays and the three counts on the screen and in the Total log, so the next
// summary starts from zero. The summary file and the error log keep their contents. With no log
// path set yet, only the screen changes.
void CFirstPropertyPage::OnClearRecord()
{
    ResetSlotDisplays();
    for (int id : {kTotalCards, kGoodCards, kBadCards})
        Control(id).text = "0";
    if (!TotalLogPath.empty()) {
        qp::IniTransaction total(TotalLogPath);
        for (const char* key : {"Total", "Good", "Bad"})
            total.WriteString("Total Results", key, "0");
        if (!total.Commit())
            TellWriteFailure(TotalLogPath);
    }
    WriteControls();
}

}  // namespace production
