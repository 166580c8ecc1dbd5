#pragma once
// CFirstPropertyPage: the first test page (dialog 102) as state and rules,
// without a display. An older page than the production page: tester boards
// (tester n serves slot n), up to 48 slots, a parameter display, yield
// counters, a model-file list, and QC / Initial runs started by keys that end
// with a card-swap cycle. Nothing in the program creates it; it is built
// whole and tested by constructing it.
//
// The page holds every control of the dialog as a PageControl (text, check,
// enabled, shown, list items); the slot boxes and bars are the program-wide
// slot boards (GetSlotBoard) that the jobs write from their threads. A window
// would show this state and hand each operator action to the handler here;
// it learns of changes through FirstPageView.
//
// Runs go on through the owner executor: a handler queues the cycle's jobs
// and returns; when the pool has drained, the rest of the cycle (summary,
// card-swap cycle, next cycle, end) runs on the owner's thread.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flows/SlotTestJob.h"
#include "foundation/Globals.h"
#include "ui/production/FirstPageSupport.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/ProductionRun.h"

namespace production {

// What the page asks of its window.
class FirstPageView {
public:
    virtual ~FirstPageView() = default;
    // The controls were written (the page's state changed): show them.
    virtual void ControlsChanged() {}
    // Timer 2 of the page: start with a period, stop.
    virtual void StartTimer(int /*id*/, uint32_t /*periodMs*/) {}
    virtual void StopTimer(int /*id*/) {}
    // The "Result Message" dialog of a slot, modal.
    struct ResultDialogRequest {
        int slot = 0;
        std::string reportFile;     // "%s%s_%d_Report.txt"
        std::string reportFolder;   // the folder the dialog's button opens
    };
    virtual void ShowResultDialog(const ResultDialogRequest& /*request*/) {}
    // Reload Param's open-file dialog (the file must exist, no read-only
    // box), started in `folder`; "" when cancelled.
    virtual std::string AskParameterFile(const std::string& /*folder*/) { return {}; }
};

class CFirstPropertyPage {
public:
    // Control ids of dialog 102.
    enum ControlId : int {
        kReloadParam = 1341,
        kInitial = 1306,
        kQc = 1157,
        kClearRecord = 1063,
        kPretest = 1147,
        kBadBlock = 1137,
        kTime = 1528,
        kScanTesters = 1307,
        kPicture = 1430,
        kParamList = 1516,
        kModelList = 1519,
        kLockBox = 1527,
        kLoop = 1523,
        kAutoDetect = 1198,
        kTotalCards = 1215,
        kGoodCards = 1216,
        kBadCards = 1217,
        kSerialLabel = 1530,
        kSerialEdit = 1531,
        kHiddenLabel = 1579,
    };
    static constexpr int kPageSlots = 48;
    // Tester positions a cycle walks (always 24).
    static constexpr int kTesterPositions = 24;
    // Key codes PreTranslateKey knows.
    static constexpr int kKeyEscape = 0x1B;
    static constexpr int kKeyF4 = 0x73;
    static constexpr int kKeyF8 = 0x77;
    static constexpr int kElapsedTimer = 2;

    // Ids of slot n's (1..48) box, progress bar, tester-number edit and "..." button.
    static int SlotBoxId(int slot);
    static int SlotBarId(int slot);
    static int SlotLabelId(int slot);
    static int SlotButtonId(int slot);
    // The slot of a "..." button id (0: none).
    static int SlotOfButton(int id);

    CFirstPropertyPage();
    virtual ~CFirstPropertyPage();
    CFirstPropertyPage(const CFirstPropertyPage&) = delete;
    CFirstPropertyPage& operator=(const CFirstPropertyPage&) = delete;

    void SetView(FirstPageView* view) { m_View = view; }
    // The thread that owns the runs (the window's GUI thread).
    void SetRunExecutor(OwnerExecutor* executor) { m_RunExecutor = executor; }

    // ---- controls
    PageControl& Control(int id);
    const PageControl& Control(int id) const;
    const std::map<int, PageControl>& Controls() const { return m_Controls; }
    // The icon a styled button shows, or the bitmap of a picture button
    // (1307: 269, 1430: 268); 0: none.
    int ButtonIcon(int id) const;
    // Attaches the window's view of slot n's box and bar to its board.
    void SetSlotDisplay(int slot, SlotView* view);

    // ---- object and displays (FirstPage.cpp)
    bool OnInitDialog();
    void OnSetActive();
    // Escape key-downs are swallowed; key-up F8 runs OnQc, F4 OnInitial.
    // True when the key was taken.
    bool PreTranslateKey(int key, bool keyDown);
    void LayoutSlots();
    void ResetSlotDisplays();
    void ShowParamInfo();
    void AddMessage(const std::string& line);
    // The parameter record into a log file; false when it could not be written.
    bool RecordParamInfo(const std::string& file);
    void FillModelList();
    void OnModelDropDown() { FillModelList(); }
    void OnModelSelChange();
    void OnLock();
    void OnAutoDetect();
    void OnLoop();
    void ShowSerialRange();
    void ShowSlotReport(int slot);
    void OnSlotReport(int buttonId);
    void RefreshPictureButton();
    void EnableMainButtons();
    void DisableMainButtons();
    // Timer 2: the time since RunStartClock on the Time button ("%02d:%02d").
    std::string OnTimer(int id);
    // Writes the members into the controls and tells the view.
    void WriteControls();
    static std::string GetMacAddressText();
    static std::string GetIpAddressText();

    // ---- station buttons and runs (FirstPageRuns.cpp)
    void OnScanTesters();
    // F8 / F4: false when the run did not start (a check refused it, or a
    // run is going on); the run then goes on through the executor. The key
    // of the run whose card-swap cycle is going on ends that cycle
    // ("Finish": CardSwapActive 0 ends the slots' waits) and starts nothing.
    bool OnQc();
    bool OnInitial();
    bool OnBadBlock();
    bool OnPretest();
    bool CheckTesterFirmware(int tester);
    bool ReadTesterInfo(int tester);
    void WriteRunSummary(const std::vector<std::string>& results);
    void SetupLogFolders();
    void OnReloadParam();
    void OnClearRecord();
    // A run is going on (its cycles, its card-swap cycle).
    bool RunActive() const { return m_RunActive; }
    // The card-swap cycle of the current run is going on.
    bool CardSwapCycleActive() const { return m_SwapCycle.load(); }
    // Cycles (not card-swap cycles) started by the current or last run.
    int CyclesRun() const { return m_CyclesRun; }
    int CardSwapCyclesRun() const { return m_SwapCyclesRun; }
    // The result string of slot 1..48 in the last cycle.
    std::string ResultText(int slot) const;
    int32_t RunState(int slot) const;
    // Blocks until every job queued by the page has returned; closing: no
    // further cycle starts. May be called from any thread.
    void WaitForJobs();
    void Close();
    using JobFactory = std::function<CSlotTestJob*(const SlotJobContext&)>;
    void SetJobFactoryForTesting(JobFactory factory) { m_Factory = std::move(factory); }

    // ---- members
    CThreadPool WorkerPool;                       // the pool of one cycle
    std::string StartDirectory;
    std::array<std::string, kPageSlots> TesterLabelTexts;
    std::array<int, 25> FirmwareMarks{};
    std::array<int, 25> TesterTypeTable{};
    std::array<int, 25> UsbGenerationMarks{};
    std::array<int, 25> UsbGenerationTable{};
    std::array<int32_t, 25> TesterDriveTable{};   // tester -> PhysicalDrive number, 0 none
    // Per slot (index slot-1): 1 job started, -1 no tester; handed to every job.
    SlotIntTable<kSlotCount> SlotRunStates{0};
    int SlotCount = 24;
    std::string ParamFilePath;
    bool TestersFirmwareOk = true;
    std::string TesterFirmwareText;
    int TesterPositions = kTesterPositions;
    std::string SnSettingPath;
    std::string ReportFolder = " ";
    std::string TotalLogPath;
    std::string ErrorLogPath;
    int RunKind = 0;
    std::vector<std::string> ModelFiles;
    std::string InfoSourceText;
    bool AutoDetectFlag = false;
    int TesterCount = 0;
    bool TestersFound = false;
    std::array<uint8_t, 49> SlotSelected{};
    uint64_t RunStartClock = 0;
    bool ElapsedTimerRunning = false;
    SlotGrid Grid;
    // Texts the page keeps of the PC (nothing reads the last three).
    std::string IpAddressText;
    std::string OsNameText;
    std::string CpuBrandText;

private:
    class CountsDisplay;
    void AddControl(int id, ControlKind kind, std::string text, bool visible, bool enabled = true);
    void ComputeWorkDirPrefix();
    void ShowCounters();
    bool StartRun(int mode);
    void BeginPass();
    void NextCycle();
    void BeginCycle();
    void CycleDrained();
    void AfterCyclePause();
    void BeginSwapCycle();
    void SwapDrained();
    void EndCycle();
    void EndRun();
    void QueueJobs(int mode, bool selectedOnly);
    void WaitForPool(void (CFirstPropertyPage::*next)());
    void JoinWaiter();
    void SetRunButton(int icon, const char* caption);
    std::string LogPath(bool total) const;
    std::vector<std::string> Results() const;

    std::map<int, PageControl> m_Controls;
    std::map<int, int> m_Icons;
    FirstPageView* m_View = nullptr;
    OwnerExecutor* m_RunExecutor = nullptr;
    JobFactory m_Factory;
    std::shared_ptr<CountsDisplay> m_Counts;
    std::atomic<bool> m_AutoDetectBox{false};    // the jobs' loop flag (the Auto Detect box)

    // ---- the run (FirstPageRuns.cpp)
    std::array<SyncText, kSlotCount> m_Results;  // slot n at n-1
    std::unique_ptr<RunLocks> m_Locks;           // SlotLocks of the cycle
    bool m_RunActive = false;
    std::atomic<bool> m_SwapCycle{false};
    int m_Mode = 4;                              // the first cycle's job mode
    bool m_Repeat = false;
    bool m_Endless = false;
    int m_Cycles = 1;
    int m_CyclesThisPass = 1;
    int m_Cycle = 0;
    uint64_t m_CycleStartClock = 0;
    int m_CyclesRun = 0;
    int m_SwapCyclesRun = 0;
    std::atomic<bool> m_Closing{false};
    std::thread m_Waiter;
    std::mutex m_DrainLock;
    std::condition_variable m_Drained;
    bool m_JobsOut = false;
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);  // posted work checks it
};

}  // namespace production
