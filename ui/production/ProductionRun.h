#pragma once
// The run of the production page: one Start of the chosen station on every
// mapped slot, for its loops (or endlessly), until its last job has returned.
//
// Start returns at once. Per loop the run resets the slot tables, creates a
// worker pool, queues one slot test job per slot and hands the pool to a
// waiter thread; when the pool has drained (every job returned) the waiter
// posts the rest of the loop to the owner's thread through the executor:
// after 500 ms the summary logs, the operator's notice, then the next loop or
// the end of the run. So every step after the jobs runs on the owner's
// thread, once per loop, and the end-of-run step runs exactly once, after the
// last loop's logs, however and whenever the jobs end.
//
// The run owns what its jobs use (their locks, the 48 result strings, the
// per-slot run flags, a loop flag that stays unchecked outside auto-run) and
// keeps it until its last job has returned: the destructor waits for them.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flows/SlotTestJob.h"
#include "flows/ThreadPool.h"
#include "foundation/Globals.h"
#include "ui/production/RunFiles.h"

namespace production {

// Runs work on the thread that owns the run (the page's GUI thread).
// Post may be called from any thread.
class OwnerExecutor {
public:
    virtual ~OwnerExecutor() = default;
    // Runs `task` on the owner's thread, `delayMs` program milliseconds from
    // now (0: as soon as the owner is free).
    virtual void Post(std::function<void()> task, uint32_t delayMs) = 0;
};

// What the page hands a run at Start.
struct RunRequest {
    int station = 3;
    int slotCount = 8;
    bool autoRun = false;                     // AutoRunActive at Start
    std::array<int, 49> slotDeviceMap{};      // slot -> device index + 1, 0 none
    std::array<uint8_t, 49> slotSelected{};   // a slot runs only when selected
    std::string reportFolder;
    int loops = 1;                            // [RD Debug] "TestLoop"
    bool endless = false;                     // [RD Debug] "TestInFinity" was 1
    bool rdtResultOneShot = false;            // the Space key's one-slot start
    const std::atomic<bool>* autoRunBox = nullptr;  // the "Auto Run" box, for auto-run jobs
    YieldCountsSink* counts = nullptr;        // the yield displays (may be null)
};

// What the run tells the page, always on the owner's thread.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    // A loop begins: elapsed time "00:00:00", timer 2, Scan and Start disabled.
    virtual void OnLoopStarted(int /*loop*/) {}
    // A loop's logs are written (timer 2 stops); `counts` are the Total log's.
    virtual void OnLoopEnded(int /*loop*/, const YieldCounts& /*counts*/) {}
    // The RDTResult one-shot start queued `slot`: its slot button's action.
    virtual void OnSlotButton(int /*slot*/) {}
    // The run has ended: every job returned and the last loop's logs are written.
    virtual void OnRunEnded() {}
};

class ProductionRun {
public:
    // Makes the job of a slot (a test hands its own procedures here).
    using JobFactory = std::function<CSlotTestJob*(const SlotJobContext&)>;

    ProductionRun(OwnerExecutor& executor, RunEvents& events);
    // Waits until the last job has returned.
    ~ProductionRun();
    ProductionRun(const ProductionRun&) = delete;
    ProductionRun& operator=(const ProductionRun&) = delete;

    // Starts a run and returns at once; false (nothing done) while a run is
    // going on. Sets RunInProgress until the run ends.
    bool Start(const RunRequest& request);
    bool Running() const { return m_Active; }

    // Slots started in the current loop (selected, with a drive).
    int StartedSlotCount() const { return m_StartedSlotCount; }
    // Program clock at the start of the current loop.
    uint64_t LoopStartClock() const { return m_LoopStartClock; }
    int Loop() const { return m_Loop; }
    // The last queue position given (counted over the whole Start).
    int QueuePosition() const { return m_QueuePosition; }
    // The result string and the run flag of a slot (1..48).
    std::string ResultText(int slot) const;
    int32_t RunFlag(int slot) const;

    // Blocks until every job of the run has returned.
    void WaitForJobs();
    // Closing the window (or the program asked to quit): no further loop or
    // run starts; blocks until every job of the run has returned, then writes
    // the loop's logs unless they are written already (the owner's thread
    // may no longer turn to do it). May be called from any thread.
    void Close();

    void SetJobFactoryForTesting(JobFactory factory) { m_Factory = std::move(factory); }

private:
    void BeginLoop();
    void LoopDrained();
    void FinishLoop();
    void EndRun();
    // The loop's summary logs, once per loop whoever comes first (the owner's
    // end of the loop or Close); false when they were written already.
    bool WriteLoopLogsOnce(YieldCounts& counts);
    int JobKind() const;
    void JoinWaiter();

    OwnerExecutor& m_Executor;
    RunEvents& m_Events;
    JobFactory m_Factory;
    RunRequest m_Request;
    bool m_Active = false;
    int m_Loop = 0;
    int m_LoopsThisRound = 1;
    std::atomic<int> m_StartedSlotCount{0};
    std::atomic<uint64_t> m_LoopStartClock{0};
    int m_QueuePosition = 0;
    bool m_OneShotTaken = false;
    std::atomic<bool> m_Closing{false};
    std::mutex m_LogLock;                 // m_LogsDue, m_Closing's setting, a loop's start
    bool m_LogsDue = false;               // the current loop's logs are not written yet

    std::array<SyncText, kSlotCount> m_Results;
    SlotIntTable<kSlotCount> m_RunFlags;
    const std::atomic<bool> m_NeverChecked{false};
    std::unique_ptr<RunLocks> m_Locks;
    std::unique_ptr<CThreadPool> m_Pool;
    std::thread m_Waiter;
    std::mutex m_DrainLock;
    std::condition_variable m_Drained;
    bool m_JobsOut = false;               // a loop's jobs have not all returned
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);  // posted work checks it
};

}  // namespace production
