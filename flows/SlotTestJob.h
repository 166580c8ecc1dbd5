#pragma once
// CSlotTestJob: the unit of work of one slot in one run. Start builds one per
// slot from a context taken on the GUI thread and queues it on the worker
// pool; a pool thread calls Run, which waits the job's staggered delay,
// builds the slot's device object, runs the station procedure chosen by the
// mode and the station (once, or for every new drive in auto-run), records
// the outcome on the slot's board, in the shared slot tables and the run
// files, powers the slot off and deletes the job.
//
// Workers never read a widget: everything the job needs of the page is in
// the context (the loop flag is an atomic the page keeps in step with its
// "Auto Run" box).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "flows/SlotBoard.h"
#include "flows/ThreadPool.h"
#include "foundation/Globals.h"

class CSsdDevice;
namespace qp {
class IniTransaction;
}

// Settings-file writes that the slots make to a shared run file under the
// run-files lock, put on the disk together: a slot adds its write under the
// lock (the order of the file is the order of the lock) and waits for the
// disk after leaving it, so slots that end at once take turns on the lock
// for a place in the queue rather than for a flush each. Whoever waits
// first applies everything queued in one replacement per file.
class GroupedRunFileWrites {
public:
    // An edit of the file's transaction; false: this write is refused.
    using Edit = std::function<bool(qp::IniTransaction&)>;
    // Returns the write's number for Wait.
    uint64_t Add(std::string path, Edit edit);
    // True when the write is on the disk; else qp::LastFileError() says why.
    bool Wait(uint64_t number);

private:
    struct Entry {
        uint64_t number = 0;
        std::string path;
        Edit edit;
    };
    struct Result {
        bool written = false;
        std::string error;
    };
    void CommitQueued(std::unique_lock<std::mutex>& lock);

    std::mutex m_Lock;
    std::condition_variable m_Done;
    std::deque<Entry> m_Queue;
    std::map<uint64_t, Result> m_Results;
    uint64_t m_Next = 1;
    bool m_Committing = false;
};

// The locks of a run that the jobs share.
struct RunLocks {
    std::mutex runFiles;       // results list, Summary.csv, Total/Error/_Summary logs
    std::mutex serialNumbers;  // serial-number generation and the InfoBlock build
    std::mutex cardWait;       // the card-wait dialog
    GroupedRunFileWrites runFileWrites;  // the results list's lines (added under runFiles)
};

// The page's three yield displays ("Total :", "Pass :", "Fail :").
class YieldCountsSink {
public:
    virtual ~YieldCountsSink() = default;
    virtual void ShowCounts(int32_t total, int32_t good, int32_t bad) = 0;
};

// What Start hands a job. Everything pointed to is owned by the run and
// outlives every job of it.
struct SlotJobContext {
    int32_t mode = 1;
    RunLocks* locks = nullptr;
    SlotBoard* board = nullptr;              // the slot's board (the device's view)
    YieldCountsSink* counts = nullptr;       // may be null
    int32_t deviceIndex = 0;                 // device index + 1, 0 none
    int32_t slot = 1;                        // from 1
    std::string reportFolder;                // the station's report folder
    SyncText* resultText = nullptr;          // the slot's result string ("H_F8" at Start)
    SlotIntTable<kSlotCount>* runFlags = nullptr;  // index slot-1
    int32_t startIndex = 1;                  // queue position over the whole Start
    const std::atomic<bool>* loopFlag = nullptr;   // "Auto Run"; null reads unchecked
};

// Size of one block-information record of the block file.
inline constexpr std::size_t kBlockInfoRecordSize = 229392;

// The kind word of a station's report kind ("MP", "RDTtest", "EA", "RDTlog",
// "QC", "RMADBG", "ScanBB"), and the word its results-list file is named with
// ("Init" for the RDT-log and QC kinds).
std::string ReportKindName(int32_t station);
std::string ResultsListKindWord(int32_t station);
// "%s\WO_%s_%s.txt": the results list of a kind folder.
std::string ResultsListPath(std::string_view kindFolder, std::string_view workOrder,
                            std::string_view kindWord);
// Creates the results list when missing: the first text "%s\%s\%s\" (work
// order, kind word, MAC4) without a line end, then [Base Info] WorkOrder.
// False when it cannot be written.
bool CreateResultsListFile(std::string_view path, std::string_view workOrder,
                           std::string_view kindWord, std::string_view mac4);
// The list's checksum: CRC-16/MODBUS over every line that is neither empty nor
// begins with "//", line ends removed; 1 when the file cannot be read.
uint16_t ComputeResultsChecksum(std::string_view path);

class CSlotTestJob : public CWorkItemBase {
public:
    using Procedure = bool (CSlotTestJob::*)();

    explicit CSlotTestJob(SlotJobContext context);
    virtual ~CSlotTestJob();
    CSlotTestJob(const CSlotTestJob&) = delete;
    CSlotTestJob& operator=(const CSlotTestJob&) = delete;

    // ---- the work item (SlotTestJob.cpp); both delete the job
    void Run(int threadParameter) override;
    void Abort() override;

    // ---- dispatch (StationDispatch.cpp): the member for a mode, station and
    // [Options] OnlyDoISP, or null when the table names no procedure.
    static Procedure SelectProcedure(int32_t mode, int32_t station, int32_t onlyDoIsp);

    // ---- the station procedures (one file each under flows/stations/)
    virtual bool RunMP();
    virtual bool RunQC();
    virtual bool RunEraseAll();
    virtual bool RunRDTPretest();
    virtual bool Run0MBCheck();
    virtual bool RunUpgradeFWOnly();
    virtual bool RunRDTResult();
    virtual bool RunUpdateFW();
    virtual bool RunRMADebugInfo();
    virtual bool RunScanBB();
    // The card-wait runs of modes 6 to 9 (CardWaitRuns.cpp): they run no
    // procedure, watch the slot's card and re-colour the slot; mode 8 asks
    // for the drive's scanned serial number. `slotNumber` is the count of
    // slots whose scans mode 8 waits for.
    virtual void RunCardWait(int32_t slotNumber);

    // ---- slot status and the procedure frame (SlotStatus.cpp)
    void SetSlotStatus(int32_t kind, std::string text, std::string message, std::string passText);
    void ShowFailLabel(const std::string& label);
    // The fail label on green (black on 0,255,0).
    void ShowGreenFailLabel(const std::string& label);
    void ReportStepResult(bool makeLabel, int32_t kind, std::string text, std::string message,
                          std::string extra);
    // False when a run-log write failed (the device remembers which).
    bool UpdateTotals(bool pass);
    // Nothing could run: no procedure for the mode and station (or none built
    // yet), or no device object. Shows kind 0 "H_F8" with `message`, leaves
    // the result string as Start set it and marks the job as not run (no
    // results line, no totals, no power-off); returns false.
    bool EndWithoutProcedure(const std::string& message);
    // Frame: start clock, "START", progress 5.
    void FrameOpen();
    // Frame: the drive check failed with "P_A01" / "P_x01": the slot is empty.
    bool FrameEmptySlot(const std::string& code, bool throughReport, bool makeLabel);
    // Frame: on a tester, the slot's drive check (power and presence); a slot
    // without a drive shows empty. Nothing when the check passed or on a
    // bridge; otherwise the procedure's result, its failure written.
    std::optional<bool> FrameTesterDriveCheck(bool throughReport, bool makeLabel);
    // Frame: the IC version check failed ("I_V01", "IC ver error!!").
    bool FrameIcVersionFail(bool throughReport, bool makeLabel);
    // Frame: a failed step (the device holds its code and message).
    bool FrameFail(bool throughReport, bool makeLabel, const std::string& extra = {});
    // Frame: a check of the procedure's own, not a device step.
    bool FrameCheckFail(const std::string& code, const std::string& message, bool throughReport,
                        bool makeLabel);
    // Frame: locks the drive's volume (the device keeps the handle) and
    // writes whether it is locked; a refused lock does not fail the run. The
    // pass tail dismounts a held volume, a fail tail closes its handle.
    bool FrameLockVolume();
    // Frame: the pass tail; `timingText` is the procedure's timing line.
    bool FramePassTail(const std::string& timingText, int32_t kind = 1, std::string text = "Pass",
                       std::string passText = "");
    // Frame: the pass tail's dismount of a held volume: success clears the
    // lock, failure writes "UN Lock Drive Fail".
    void DismountHeldVolume();
    // Seconds since FrameOpen, for the timing line.
    double ElapsedSeconds() const;

    // ---- the job's result files (ResultFiles.cpp)
    // Each is flushed to the disk before it counts as written; a write that
    // failed returns false and is remembered by the device as a failed
    // write of the run (a drive without its records does not pass).
    bool WriteResultsList(bool pass);
    // WriteResultsList in two halves: the line is queued under the run-files
    // lock, and waited for on the disk after the lock is left.
    struct QueuedWrite {
        bool failed = false;
        uint64_t number = 0;  // 0: nothing to wait for
        std::string path;
    };
    QueuedWrite QueueResultsList(bool pass);
    bool AwaitResultsList(const QueuedWrite& write);
    // The drive's row of Summary.csv, appended under the run-files lock; it
    // counts as written once FlushSummaryCsv (after the lock) put it on the disk.
    bool AppendSummaryCsv(CSsdDevice& device, bool pass);
    bool FlushSummaryCsv(CSsdDevice& device);
    bool CopyReportToLogFolder(const std::string& reportPath, int32_t station, bool fail);
    // Appends one record of kBlockInfoRecordSize bytes to the slot's block file.
    bool WriteBlockInfoToFile(const uint8_t* record);
    // A drive that passed but whose records could not all be written: its
    // run ends failed ("A_x08") and the slot shows the failure. False.
    bool FailPassForLostWrite();
    // The slot's block file: <program folder>\Configuration\Temp\#<slot>.bin.
    std::string BlockFilePath() const;

    // ---- the fail serial-number record (FailSnRecord.cpp): records the
    // failed drive, shows its key as the fail label and copies the queued
    // records; returns the key, "" when nothing was recorded.
    std::string RecordFailSerialNumber();

    // ---- test seams
    // A procedure run in place of the member the dispatch chose.
    void SetProcedureForTesting(std::function<bool(CSlotTestJob&)> procedure);

    // ---- what the procedures use
    CSsdDevice* Device() { return m_pDevice.get(); }
    RunLocks& Locks() { return *m_Context.locks; }
    const SlotJobContext& Context() const { return m_Context; }
    int32_t Station() const { return m_Station; }
    int32_t Slot() const { return m_Context.slot; }
    int32_t Mode() const { return m_Context.mode; }
    const std::string& ErrorCode() const { return m_ErrorCode; }
    const std::string& VersionText() const { return m_VersionText; }
    bool DevSlpControl() const { return m_DevSlpControl; }
    int32_t LastSlotStatus() const { return m_LastSlotStatus; }
    void SetResultText(const std::string& text);
    void SetProgress(int32_t position);

private:
    bool CreateDevice();
    // The device calls of Run (SlotPower.cpp).
    int32_t DetectCard();
    void PowerOffSlot();
    bool Dispatch(int32_t onlyDoIsp);
    bool FailForException(const std::string& message);
    void SingleRun(int32_t onlyDoIsp, bool stopIfFail);
    void AutoRunLoop(int32_t onlyDoIsp, bool stopIfFail);
    void FormatStartTime();
    bool LoopChecked() const;
    // The card-wait runs (CardWaitRuns.cpp); each returns whether the slot
    // is to be powered off.
    bool CardWaitLook();
    bool CardWaitSwap(bool waitForNewDrive);
    bool CardWaitScan(int32_t slotNumber);
    void ShowCardWaitColors(uint32_t textColor, uint32_t backgroundColor);
    int32_t CardWaitSlotStatus() const;
    SlotBoard* Board() const { return m_Context.board; }

    SlotJobContext m_Context;
    std::unique_ptr<CSsdDevice> m_pDevice;
    std::string m_DeviceError;     // why the device object could not be made
    std::string m_ErrorCode;
    std::string m_SlotText;
    std::string m_VersionText;
    std::string m_TotalLogPath;
    std::string m_ErrorLogPath;
    int32_t m_LastSlotStatus = -1;
    int32_t m_DeviceIndex = 0;
    bool m_DevSlpControl = false;
    bool m_VolumeLocked = false;
    std::string m_StartTimeText;
    std::string m_EndTimeText;
    int32_t m_Station = 0;
    uint64_t m_StartClock = 0;
    std::function<bool(CSlotTestJob&)> m_TestProcedure;
    bool m_NotRun = false;
};
