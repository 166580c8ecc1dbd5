#pragma once
// CPropertyPage_MVMP: the production page ("Main Function", dialog 307) as
// state and rules, without a display. It holds every control of the dialog
// as a PageControl (text, check, enabled, shown, list items and selection,
// place, font), runs the page's initialisation, its layout and the handlers
// of the settings controls, and writes the settings files. The window's page
// (ui/ProductionPageWidget) shows this state on real widgets and hands each
// operator action back to the handler here, so every rule is tested without
// a display.
//
// Work that later parts of the page add (the run logs and report folders, the
// parameter-file choice, the handler link, disk notifications, the dialogs of
// the settings editors) is reached through the virtual members below; their
// bodies here are the empty start-up forms, and tests override them.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/SlotView.h"
#include "flows/ThreadPool.h"
#include "foundation/Globals.h"
#include "ui/production/DiskEvents.h"
#include "ui/production/AutoHandleLink.h"
#include "ui/production/PortMapping.h"
#include "ui/production/SlotDeviceMap.h"
#include "ui/production/SlotIdentify.h"
#include "ui/production/ProductionRun.h"

// Port mapping settings the page reads at start-up and its boxes change:
// [General Info] "MappingType" (0, 1 hub, 2 drive number) and "MappingLock".
extern std::atomic<int> MappingType;
extern std::atomic<bool> MappingLock;
// Set while a run of the page is going on (Start sets and clears it).
extern std::atomic<bool> RunInProgress;

namespace production {

// Control ids of dialog 307 that the rules name.
enum ControlId : int {
    kSlotEditFirst = 1215,      // ..1246
    kScan = 1272,
    kStart = 1307,
    kOrg = 1504,
    kSlotCountList = 1519,
    kBoardTypeList = 1520,
    kStationList = 1522,
    kSizeList = 1523,
    kClassList = 1524,
    kElapsedTime = 1528,
    kErrorList = 1529,
    kStationLabel = 1540,
    kSnLabel = 1559,
    kModelLabel = 1560,
    kFwNameLabel = 1648,
    kAutoScan = 1679,
    kMappingByHub = 1680,
    kSetupGroup = 1681,
    kYieldGroup = 1682,
    kPassLabel = 1683,
    kFailLabel = 1684,
    kTotalLabel = 1685,
    kSlotFrame = 1686,
    kHiddenEdit = 1687,
    kModeLabel = 1688,
    kPassCount = 1689,
    kFailCount = 1690,
    kTotalCount = 1691,
    kParamFileList = 1692,
    kLock = 1693,
    kMessageList = 1694,
    kRightFrame = 1695,
    kSlotButtonFirst = 1696,    // ..1727
    kSlotBarFirst = 1728,       // ..1759
    kMpFwLabel = 1760,
    kFlashLabel = 1761,
    kCeLabel = 1762,
    kDeviceSizeLabel = 1763,
    kRdtFwLabel = 1764,
    kMappingByDriveNo = 1765,
    kMappingLockBox = 1766,
    kSlotNoLabel = 1767,
    kNamingGroup = 1768,
    kScanAllId = 1769,
    kKeepSn = 1770,
    kSizeLabel = 1771,
    kShort = 1772,
    kClassLabel = 1773,
    kIL2B = 1774,
    kAutoRun = 1775,
    kSerialNumberEdit = 1806,
    kSnEditButton = 1807,
    kModelNameEdit = 1808,
    kWatermarkLabel = 1809,
    kCopyButton = 1824,
    kFlashIdMaskEdit = 1888,
    kFwNameEdit = 1912,
    kMappingGroup = 1938,
    kRdtGroup = 1951,
    kXlcEccLabel = 1952,
    kSlcEccLabel = 1953,
    kEccEdit = 1954,
    kSlcEccEdit = 1955,
    kCycleSlcLabel = 1956,
    kCycleLabel = 1957,
    kCycleEdit = 1958,
    kCycleSlcEdit = 1959,
    kRdtEditButton = 1960,
    kResetMap = 1964,
    kResetYield = 1965,
    kFlashCountList = 1968,
    kBoardTypeLabel = 1969,
};

inline constexpr int kMaxSlots = 32;

enum class ControlKind { PushButton, CheckBox, Edit, Label, CentredLabel, GroupBox, DropList, EditableDrop,
                         Progress, StatusEdit, ListBox, StyledButton };
enum class ControlFont { System, Small, Watermark };

struct PageRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PageRect&) const = default;
};

struct PageControl {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    std::string text;            // 8-bit system text
    bool textFromLanguage = false;   // the caption came from the language file
    bool checked = false;
    bool enabled = true;
    bool visible = false;
    bool readOnly = false;
    std::vector<std::string> items;
    int selection = -1;
    PageRect rect;
    int dropHeight = 0;          // a list's height with its drop-down
    ControlFont font = ControlFont::System;
    // Characters an edit lets the operator type (0: no limit). Only typing
    // is limited: a longer text set by the program is shown and kept whole.
    int typingLimit = 0;

    std::string SelectedText() const;
};

// The serial-number rule handed to dialog 320 and back.
struct SnRule {
    std::string start, end, mask;
    int length = 20;
    bool addDate = false;
    int dateType = 0;
    std::string modelName, firmwareName;
    bool modelRowEnabled = false, firmwareRowEnabled = false;
    // Where the date stands in the mask (1 when the rule dialog's OK checked
    // a date); no caller reads it.
    int datePos = 0;
};

class CPropertyPage_MVMP : private RunEvents {
public:
    CPropertyPage_MVMP();
    virtual ~CPropertyPage_MVMP();
    CPropertyPage_MVMP(const CPropertyPage_MVMP&) = delete;
    CPropertyPage_MVMP& operator=(const CPropertyPage_MVMP&) = delete;

    // ---- controls of dialog 307
    PageControl& Control(int id);
    const PageControl& Control(int id) const;
    const std::map<int, PageControl>& Controls() const { return m_Controls; }
    // The 32 slot views (status edit, bar) the page writes when it clears
    // slots; the window sets them to its slot widgets. Null: none.
    void SetSlotDisplay(int slot, SlotView* view);

    // ---- initialisation and layout (ProductionPage.cpp)
    // The page's initialisation for a page of width x height pixels.
    bool OnInitDialog(int width, int height);
    void LayoutPage();
    void LayoutSlotGrid(int count, int top, int left, int width, int height);
    // Caption of a control from the language file; sets it when id != 0.
    std::string GetUIText(int id);
    void OnSize(int width, int height);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

    // One enumeration of the page's port-map service, for the settings
    // editors' flash detection (a copy of the filled record).
    std::shared_ptr<const ROOT_Device> EnumeratePorts() { return PortMap().Enumerate(); }

    // ---- settings handlers (SettingsHandlers.cpp)
    void OnLock();
    void OnMappingByHub();
    void OnMappingByDriveNo();
    void OnMappingLock();
    void OnSlotCountSelChange();
    void OnEditSerialNumber();
    void OnKeepSn();
    void OnShort();
    void OnIL2B();
    void OnAutoRun();
    void OnStationSelChange();
    void OnSizeSelChange();
    void OnBoardTypeSelChange();
    void OnFlashCountSelChange();
    void OnClassSelChange();
    void OnOrg();
    void OnRdtEdit();
    void OnClearIniFilePath();

    // ---- operations kept for the page's other users
    static std::string GetMacAddressText();
    // Appends a line to list box 1694.
    void AppendMessageLine(std::string_view text);
    // Writes edit 1888 to [Options] "FlhIDMask" of the parameter database
    // file; false when it could not be written.
    bool SaveFlashIdMask();
    struct AutoMappingEntry {
        std::string link, node;
    };
    // Writes 24 port entries into C:\MP_SSD_NODE\AutoMapping.ini, all in one
    // replacement of the file (a reader never sees a half-written table);
    // false when it could not be written (the file is then as it was).
    bool WriteAutoMappingTable(const std::array<AutoMappingEntry, 24>& entries);

    // ---- the flash-ID mask that worker threads read
    // Sets edit 1888 and the copy that GetFlashIdMask gives to workers.
    void SetFlashIdMaskText(std::string_view text);
    std::string FlashIdMaskCopy() const { return m_FlashIdMask.Get(); }

    // ---- end of the program
    // Adds a step that stops one kind of thread and joins it (the handler
    // link's server, identify and arrival threads, dialog tails...).
    void AddShutdownStep(std::function<void()> step);
    // Ends every thread before the program ends: clears AutoRunActive and the
    // loop flag (an auto run ends after its drive), lets each job finish its
    // drive and joins the pool, then runs the shutdown steps in order. Blocks;
    // the window calls it off the GUI thread so a job may still ask the
    // operator meanwhile.
    void StopAndJoinThreads();

    // ---- members of the page
    CThreadPool WorkerPool;
    std::atomic<bool> AutoRunLoop{false};      // the jobs' loop flag ("Auto Run")
    int SlotCount = 8;
    int StationIndex = 1;
    bool LayoutDone = false;
    bool BlinkTimerStarted = false;
    std::array<std::string, kMaxSlots> SlotButtonCaption;
    std::vector<std::string> IniCandidates;
    std::string ScannedFlashId;
    int ScannedFlashCount = 0;
    bool FlashIdScanned = false;
    std::string SnSettingPath;
    std::string ReportFolder;
    int SelectedIniIndex = -1;
    int WatermarkHeight = 80;                  // WatermarkFont's height in pixels

    // ---- Start, the run and its logs (StartRun.cpp; the files in RunFiles.h)
    // Start (button 1307, the handler link, Space in RDTResult): its checks,
    // then the run, which goes on through the executor; returns at once.
    // False when a check refused the run or a run is going on.
    bool OnStart();
    // The thread that owns the run (the window's GUI thread); Start needs it.
    void SetRunExecutor(OwnerExecutor* executor) { m_RunExecutor = executor; }
    ProductionRun* CurrentRun() { return m_Run.get(); }
    void OnResetYield();
    void OnSetActive();
    void SetupReportFolders();
    // Timer 2: the elapsed time of the loop on the elapsed-time button.
    std::string OnElapsedTimer();
    // Timer 3 (identify texts onto the slots): true when it is to be killed
    // (after its eleventh tick, or once every mapped slot shows its text).
    bool OnIdentifyTimer();
    // Timers 4 and 5 (removed disks): true when the timer is to be killed.
    bool OnRemovalTimer(int timerId);
    // Timer 6: the watermark label is enabled on even seconds of the run clock.
    bool OnBlinkTimer();
    std::array<uint8_t, 49> SlotSelected{};
    std::string TotalLogPath;
    std::string ErrorLogPath;
    bool RdtResultOneShot = false;     // set by the Space key in RDTResult
    uint64_t RunStartClock = 0;
    bool ElapsedTimerRunning = false;  // timer 2 runs during each loop
    bool RunFoldersWritten = true;
    // ---- handler link (HandlerLinkPage.cpp)
    // Listens in machine mode; its commands run Scan and Start on the page's
    // own thread (the window posts them there), one run at a time.
    CAutoHandleLink HandlerLink;
    // ==== Scan, port mapping, parameter-file choice and slot identify
    // (ScanPage.cpp, PortMapping.*, ParamFileSelection.cpp, SlotIdentify.*)
    // Scan: bridge mode maps ports to disks, reads the flash IDs of the
    // first disk, chooses the parameter file and identifies every mapped
    // slot; tester mode finds the tester boards and probes them.
    void OnScan();
    bool ProbeTesterPort(int driveNumber, int slot);
    bool ProbeTesterFirmware(int driveNumber, int slot);
    // A type-4 tester's firmware text ("3.09": decimal major first, hex
    // minor last) new enough (both above 2) to report its USB generation.
    static bool FirmwareReportsUsbGeneration(const std::string& firmwareText);
    void StartAllSlotIdentify();
    void ProbeEverySlot(SlotIdentifyRecord (*probe)(SlotIdentifyRecord));
    // Identifies the drive of port m (0..23) whose record was set.
    bool StartSlotIdentify(int port);
    // The elapsed-time button: the engineering view, only while it reads "xx:xx:xx".
    void OnTimeButton();
    // Port auto-mapping and disk events (event 0x8000 arrival, 0x8004
    // removal, 7 device nodes changed; `name` is the disk's link as the
    // port mapping gives it).
    void LoadPortMapping();
    void OnDeviceChange(uint32_t event, const std::string& name);
    void OnDestroy();
    void OnResetMap();
    // The flash and size texts only.
    void ShowFlashCapacity();
    // The class-by-CE-count choice (class list "Auto").
    void AutoClassSelectIni();
    // Where work of other threads that touches the page runs: the window
    // posts it to the GUI thread; without one it runs at once.
    void SetGuiExecutor(std::function<void(std::function<void()>)> executor);
    // Polls the installed disk-change probe and hands each disk that came or
    // went to OnDeviceChange (the window's timer, on the GUI thread).
    void PollDiskEvents();
    // Waits for the identify, device-information and arrival threads (also
    // one of the page's shutdown steps).
    void JoinScanThreads();

    SlotDeviceTables SlotDevices;              // SlotDeviceMap and PortPresentTable
    SlotIdentifyRecords IdentifyRecords;
    std::string ArrivedDeviceName;
    bool TesterFound = false;
    int TesterCount = 0;
    std::array<int, 25> TesterTypeTable{};
    std::array<int, 25> UsbGenerationTable{};
    std::array<int, 25> FirmwareMarks{};
    std::array<int, 25> UsbGenerationMarks{};
    std::string TesterFirmwareText;

    // ==== slot buttons and the operator dialogs (SlotButtons.cpp; the
    // dialogs' texts in SlotDialogs.h, the Qt dialogs in ui/dialogs)
    // A click on slot button 1..32.
    void ClickSlotButton(int slot) { OnSlotButton(slot); }
    // Slot buttons 1696..1719 (slots 1..24) offer the "Get Flash ID" popup.
    static bool SlotButtonHasPopup(int id) { return id >= kSlotButtonFirst && id < kSlotButtonFirst + 24; }
    // The popup's command 1 on slot 1..24: the Flash ID dialog when the slot
    // is selected and has a drive; true when the dialog ended with OK.
    bool OpenSlotFlashIdDialog(int command, int slot);
    // Space (command 32771): in RDTResult only, the one-shot flag and Start.
    void OnAccelSpace();
    // "Error List" (button 1529).
    void OnErrorList();
    // A right double click on the elapsed-time button: "xx:xx:xx" <-> "00:00:00".
    void ToggleTimeButton();
    // What the Test Message dialog is opened with.
    struct TestMessageRequest {
        int slot = 0;
        std::string reportFile, reportFolder;
        std::string stateText, errorCode, errorMessage;
        bool rdtResultStation = false;
    };

protected:
    // The modal dialogs; the window runs them, tests record them. The Test
    // Message dialog gives 1 when Space closed it in RDTResult, else 0.
    virtual int RunTestMessageDialog(const TestMessageRequest& /*request*/) { return 0; }
    virtual bool RunFlashIdDialog(const std::string& /*firmwareCodeName*/, int /*slot*/, int /*deviceIndex*/)
    {
        return false;
    }
    virtual void RunErrorCodeListDialog() {}
    // The state text, error code and error message of the slot (its board).
    virtual void SlotStatusTexts(int slot, TestMessageRequest& request) const;
    // ==== end of the slot-button block

protected:
    // The production page is the page shown (disk events count only then).
    virtual bool PageIsActive() const { return true; }
    // Timer 3 (identify texts) and the removal timers 4 and 5 of the window.
    virtual void RestartIdentifyTimer() {}
    virtual void RestartRemovalTimer(int timerId) { (void)timerId; }
    // Whether the drive of device index d runs its flash firmware (the
    // Intel flash case of the parameter-file choice).
    virtual bool DriveRunsFlashCode(int deviceIndex);
    bool FirstMappedDriveRunsFlashCode();
    // The mapping library's enumeration for the port-map service (tests
    // hand in their own).
    virtual PortMapService& PortMap();
    // ==== end of the Scan block

protected:
    // The run's end in machine mode: the handler link sends the reply (and
    // runs its pending start).
    virtual void SendTestDone(const std::string& reply) { HandlerLink.Reply(reply); }
    // The slot button's action (SlotButtons.cpp); also the RDTResult
    // one-shot start's press of its slot.
    void OnSlotButton(int slot) override;
    // The run's state changed (timer 2, buttons, yield edits): the window
    // shows it. May be called on the owner's thread only.
    virtual void RunStateChanged() {}
    // Ports 1..24 with a disk, for the bar-code check.
    virtual bool PortPresent(int port) const;

    // ---- work of the page's later parts; empty here
    virtual void InitRunLogs();
    virtual void AutoSelectParamIni();
    // Applies the parameter-file choice.
    virtual void OnIniFileSelChange();
    virtual void ApplyStoredParamFile();
    virtual void UpdateSetupInfo();
    virtual void SetupStationFolders() {}
    virtual void StartHandlerLink();    // HandlerLinkPage.cpp
    virtual void CloseListenSocket();   // HandlerLinkPage.cpp
    // What a handler's START_TEST runs: Scan, then Start (HandlerLinkPage.cpp).
    virtual void HandlerScan();
    virtual void HandlerStart();
    virtual void RegisterDiskNotifications() {}
    // ---- the settings editors' dialogs (145, 279, 320)
    // 0 the typed text matches, 1 another text, 2 closed.
    virtual int RunIniPasswordDialog() { return 2; }
    virtual int RunEditPasswordDialog() { return 2; }
    // True when the dialog ended with OK; `rule` then holds its values.
    virtual bool RunSnSettingDialog(SnRule& rule) { return false; }
    // The system's grey-text colour (0x00BBGGRR).
    virtual uint32_t GrayTextColor() const { return 0x808080; }

private:
    void AddControl(int id, ControlKind kind, std::string text, bool visible, bool enabled = true);
    void Place(int id, int x, int y, int width, int height, ControlFont font = ControlFont::Small);
    void FillStationList();
    void FillSizeList();
    void ClearSlots(uint32_t textColor);
    std::string FdbPath() const;

    std::map<int, PageControl> m_Controls;
    std::mutex m_ShutdownLock;
    std::vector<std::function<void()>> m_ShutdownSteps;
    std::array<SlotView*, kMaxSlots> m_SlotDisplays{};
    int m_Width = 0;
    int m_Height = 0;
    SyncText m_FlashIdMask;

    // ---- Scan block: the flash IDs of device 1, the worker threads
    bool ReadScannedFlashIds(class CSsdDevice& device);
    void StartScanThread(std::function<void()> work);
    void PostToGui(std::function<void()> work);
    std::function<void(std::function<void()>)> m_GuiExecutor;
    std::mutex m_ScanThreadLock;
    std::vector<std::thread> m_ScanThreads;
    bool m_ScanShutdownAdded = false;
    std::unique_ptr<PortMapService> m_PortMap;
    std::unique_ptr<DiskEventWatcher> m_DiskEvents;

    // ---- the run (StartRun.cpp)
    class YieldDisplay;
    void OnLoopStarted(int loop) override;
    void OnLoopEnded(int loop, const YieldCounts& counts) override;
    void OnRunEnded() override;
    void ShowYieldCounts(const YieldCounts& counts);
    OwnerExecutor* m_RunExecutor = nullptr;
    std::unique_ptr<YieldCountsSink> m_YieldDisplay;
    std::unique_ptr<ProductionRun> m_Run;
    std::array<int, 2> m_RemovalTicks{};
    int m_IdentifyTicks = 0;
};

}  // namespace production
