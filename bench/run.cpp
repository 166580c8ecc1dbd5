// A whole MP run of the demo's product through the production page's run
// object, without the window, on the simulated line of the demo station
// folder at QUILLON_TIME_SCALE=0: 24 slots beside 1 slot in one program.
// The ratio says how the slots share the machine: near 1 they run side by
// side, near 24 they run one after another (a lock held across a step).
// Goal: 24 slots under 2 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench/RatioReporter.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "sim/World.h"
#include "transport/TallisLib.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/ProductionRun.h"
#include "ui/production/RunFiles.h"

namespace fs = std::filesystem;

namespace {

// The owner's thread is the benchmark's own: posted work waits in a queue.
class QueueExecutor : public production::OwnerExecutor {
public:
    void Post(std::function<void()> task, uint32_t /*delayMs*/) override
    {
        {
            std::lock_guard lock(m_Lock);
            m_Tasks.push_back(std::move(task));
        }
        m_Ready.notify_all();
    }
    void RunUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_Lock);
                m_Ready.wait(lock, [this] { return !m_Tasks.empty(); });
                task = std::move(m_Tasks.front());
                m_Tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<std::function<void()>> m_Tasks;
};

struct EndWatch : production::RunEvents {
    void OnRunEnded() override { ended = true; }
    bool ended = false;
};

// A copy of demo/ as the working and program folder, its world installed and
// every bridge drive mapped as the port mapping would map it.
class DemoStation {
public:
    DemoStation()
    {
        m_Folder = fs::temp_directory_path() / ("quillon-bench-run-" + std::to_string(::getpid()));
        fs::remove_all(m_Folder);
        fs::copy(QUILLON_DEMO_FOLDER, m_Folder, fs::copy_options::recursive);
        fs::current_path(m_Folder);
        qp::SetTimeScaleForTesting(0);
        qp::SetProgramFolderForTesting(m_Folder.string());
        std::string error;
        m_World = sim::InstallSimulation("", error);
        if (!m_World)
            std::fprintf(stderr, "bench_run: %s\n", error.c_str());
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set(m_Folder.string() + "\\");
        UsbBridgeMode = 1;
        BuildErrorCodeMap();
        production::WritePcMacAddressFile("BENCH0001");
        ROOT_Device& root = ProgramRootDevice();
        for (uint32_t n = 1; n <= 24; ++n) {
            const std::string link = "\\\\.\\PhysicalDrive" + std::to_string(n);
            std::strncpy(root.Mapping[n - 1].SymbolicLink, link.c_str(), ROOT_TEXT_MAX - 1);
        }
        m_ReportFolder = production::SetupRunFolders(static_cast<int>(Station::MP)).reportFolder;
    }
    ~DemoStation()
    {
        qp::SetProgramFolderForTesting("");
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(m_Folder, ec);
    }
    bool Ready() const { return m_World != nullptr; }

    // One Start of station MP on slots 1..slots; returns when the run ended.
    void RunOnce(int slots)
    {
        QueueExecutor executor;
        EndWatch events;
        production::ProductionRun run(executor, events);
        production::RunRequest request;
        request.station = static_cast<int>(Station::MP);
        request.slotCount = 24;
        for (int s = 1; s <= slots; ++s)
            request.slotDeviceMap[static_cast<std::size_t>(s)] = s;
        request.slotSelected.fill(1);
        request.reportFolder = m_ReportFolder;
        run.Start(request);
        executor.RunUntil([&events] { return events.ended; });
    }

private:
    fs::path m_Folder;
    std::shared_ptr<sim::World> m_World;
    std::string m_ReportFolder;
};

DemoStation& Station24()
{
    static DemoStation station;
    return station;
}

void MpRun(benchmark::State& state, int slots)
{
    DemoStation& station = Station24();
    if (!station.Ready()) {
        state.SkipWithError("the demo world did not load");
        return;
    }
    for (auto _ : state)
        station.RunOnce(slots);
    state.counters["slots"] = slots;
}

void MpRun_Ours(benchmark::State& state) { MpRun(state, 24); }
void MpRun_OneSlot(benchmark::State& state) { MpRun(state, 1); }

BENCHMARK(MpRun_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MpRun_OneSlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    return qbench::RunWithRatios(argc, argv, "_OneSlot", "1 slot");
}
