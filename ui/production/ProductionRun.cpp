// The run of the production page: loops, jobs, the drained pool and the end.
#include "ui/production/ProductionRun.h"

#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "ui/production/ProductionPage.h"

namespace production {

namespace {

// The pause between a drained pool and the loop's logs.
constexpr uint32_t kAfterLoopPauseMs = 500;

bool Is(int station, Station s) { return station == static_cast<int>(s); }

}  // namespace

ProductionRun::ProductionRun(OwnerExecutor& executor, RunEvents& events)
    : m_Executor(executor), m_Events(events),
      m_Factory([](const SlotJobContext& context) { return new CSlotTestJob(context); })
{
    for (auto& text : m_Results)
        text.Set("H_F8");
}

ProductionRun::~ProductionRun()
{
    WaitForJobs();
    JoinWaiter();
    m_Alive.reset();
}

std::string ProductionRun::ResultText(int slot) const
{
    if (slot < 1 || slot > static_cast<int>(kSlotCount))
        return {};
    return m_Results[static_cast<std::size_t>(slot - 1)].Get();
}

int32_t ProductionRun::RunFlag(int slot) const
{
    return m_RunFlags.Get(static_cast<std::size_t>(slot - 1));
}

void ProductionRun::WaitForJobs()
{
    std::unique_lock lock(m_DrainLock);
    m_Drained.wait(lock, [this] { return !m_JobsOut; });
}

void ProductionRun::Close()
{
    {
        std::lock_guard lock(m_LogLock);
        m_Closing = true;
    }
    WaitForJobs();
    YieldCounts counts;
    WriteLoopLogsOnce(counts);
    // No job runs and none will start: the run is over even if the owner's
    // thread never turns again to end it (the window closed mid-run). The
    // station-wide flag must not outlive it: in this process a later window
    // would take it for a run and hold a handler's start for its end.
    if (m_Active)
        RunInProgress = false;
}

bool ProductionRun::WriteLoopLogsOnce(YieldCounts& counts)
{
    std::lock_guard lock(m_LogLock);
    if (!m_LogsDue)
        return false;
    m_LogsDue = false;
    std::vector<std::string> results;
    results.reserve(kSlotCount);
    for (const auto& text : m_Results)
        results.push_back(text.Get());
    // The jobs of an auto run counted every drive as it ended.
    counts = WriteSummaryLogs(m_Request.reportFolder, results, m_Request.slotCount, !m_Request.autoRun);
    return true;
}

void ProductionRun::JoinWaiter()
{
    if (m_Waiter.joinable())
        m_Waiter.join();
}

bool ProductionRun::Start(const RunRequest& request)
{
    if (m_Active || m_Closing)
        return false;
    m_Active = true;
    RunInProgress = true;
    m_Request = request;
    m_RunFlags.Fill(0);
    m_StartedSlotCount = 0;
    m_Loop = 0;
    m_QueuePosition = 0;
    m_OneShotTaken = false;
    m_LoopsThisRound = request.endless ? 1 : request.loops;
    if (m_LoopsThisRound < 1) {
        // No loop: nothing runs, and a handler waiting for the reply reads
        // "FFFF" for every slot rather than an earlier run's results.
        SlotStatusTable.Fill(-1);
        SlotResultCodeTable.Fill(FormatResultCode("FFFF", false));
        std::weak_ptr<int> alive = m_Alive;
        m_Executor.Post(
            [this, alive] {
                if (alive.lock())
                    EndRun();
            },
            0);
        return true;
    }
    BeginLoop();
    return true;
}

int ProductionRun::JobKind() const
{
    const int s = m_Request.station;
    if (Is(s, Station::QC) || Is(s, Station::UpdateFW) || Is(s, Station::ScanBB) || Is(s, Station::RMADBG))
        return 4;
    if (Is(s, Station::RDTResult))
        return 10;
    return 1;
}

void ProductionRun::BeginLoop()
{
    {
        // A close that came first starts no further loop; one that comes
        // later finds this loop's jobs out and waits for them.
        std::lock_guard lock(m_LogLock);
        if (m_Closing) {
            EndRun();
            return;
        }
        m_LogsDue = true;
        std::lock_guard drain(m_DrainLock);
        m_JobsOut = true;
    }
    ++m_Loop;
    m_LoopStartClock = qp::TickMs();
    m_Events.OnLoopStarted(m_Loop);

    SlotStatusTable.Fill(-1);
    SlotResultCodeTable.Fill(FormatResultCode("FFFF", false));
    // A job that ends without a result must not count the last loop's again.
    for (auto& text : m_Results)
        text.Set("H_F8");

    const int slotCount = std::clamp(m_Request.slotCount, 0, 48);
    const auto mapped = [this](int s) { return m_Request.slotDeviceMap[static_cast<std::size_t>(s)]; };
    const auto selected = [this](int s) { return m_Request.slotSelected[static_cast<std::size_t>(s)] != 0; };
    int started = 0;
    for (int s = 1; s <= slotCount; ++s)
        if (selected(s) && mapped(s) != 0)
            ++started;
    m_StartedSlotCount = started;

    m_Locks = std::make_unique<RunLocks>();
    m_Pool = std::make_unique<CThreadPool>();
    const unsigned threads = static_cast<unsigned>(m_Request.autoRun ? slotCount : started);
    m_Pool->Create(threads, nullptr);

    const int kind = JobKind();
    for (int s = 1; s <= slotCount && !m_OneShotTaken; ++s) {
        if (!selected(s))
            continue;
        const std::size_t index = static_cast<std::size_t>(s - 1);
        const int device = mapped(s);
        if (device == 0) {
            if (m_Request.autoRun) {
                SlotStatusTable.Set(index, 4);
            } else {
                m_RunFlags.Set(index, -1);
                m_Results[index].Set("H_AF");
                continue;
            }
        } else {
            m_RunFlags.Set(index, 1);
        }
        SlotJobContext context;
        context.mode = kind;
        context.locks = m_Locks.get();
        context.board = GetSlotBoard(s);
        context.counts = m_Request.counts;
        context.deviceIndex = device;
        context.slot = s;
        context.reportFolder = m_Request.reportFolder;
        context.resultText = &m_Results[index];
        context.runFlags = &m_RunFlags;
        context.startIndex = ++m_QueuePosition;
        context.loopFlag = m_Request.autoRun ? m_Request.autoRunBox : &m_NeverChecked;
        CSlotTestJob* job = m_Factory(context);
        if (job != nullptr && !m_Pool->Submit(job))
            job->Abort();
        if (Is(m_Request.station, Station::RDTResult) && m_Request.rdtResultOneShot) {
            // One slot only, for the rest of this Start.
            m_Request.rdtResultOneShot = false;
            m_OneShotTaken = true;
            m_Events.OnSlotButton(s);
        }
    }

    {
        std::lock_guard lock(m_DrainLock);
        m_JobsOut = true;
    }
    JoinWaiter();
    std::weak_ptr<int> alive = m_Alive;
    CThreadPool* pool = m_Pool.get();
    m_Waiter = std::thread([this, pool, alive] {
        pool->Destroy();
        {
            std::lock_guard lock(m_DrainLock);
            m_JobsOut = false;
        }
        m_Drained.notify_all();
        m_Executor.Post(
            [this, alive] {
                if (alive.lock())
                    LoopDrained();
            },
            0);
    });
}

void ProductionRun::LoopDrained()
{
    JoinWaiter();
    m_Pool.reset();
    m_Locks.reset();
    std::weak_ptr<int> alive = m_Alive;
    m_Executor.Post(
        [this, alive] {
            if (alive.lock())
                FinishLoop();
        },
        kAfterLoopPauseMs);
}

void ProductionRun::FinishLoop()
{
    YieldCounts counts;
    if (!WriteLoopLogsOnce(counts))
        counts = ReadYieldCounts(m_Request.reportFolder + "\\" + kTotalLogName);
    m_Events.OnLoopEnded(m_Loop, counts);

    if (qp::IniReadInt("OP Setting", "PopoutNotice", 0, kToolSettingPath) == 1) {
        const int s = m_Request.station;
        const char* notice = Is(s, Station::EraseAll) ? "If PASS : Do Station 2, \r\n Others : Retest or Analyze it."
                             : Is(s, Station::RDT)    ? "If PASS : Do Station 3, \r\n Others : Retest or Analyze it."
                             : Is(s, Station::MP)     ? "If PASS : Station 4 MP PASS!!, \r\n Others : Retest or Analyze it."
                                                      : nullptr;
        if (notice != nullptr)
            qp::ShowOperatorMessage(notice);
    }

    if (StopAllSlots || m_Closing) {
        EndRun();
        return;
    }
    if (m_Loop < m_LoopsThisRound) {
        BeginLoop();
        return;
    }
    if (m_Request.endless &&
        qp::IniReadInt("RD Debug", "TestInFinity", 0, ParamIniPath.Get()) == 1) {
        m_Loop = 0;
        BeginLoop();
        return;
    }
    EndRun();
}

void ProductionRun::EndRun()
{
    m_Active = false;
    RunInProgress = false;
    m_Events.OnRunEnded();
}

}  // namespace production
