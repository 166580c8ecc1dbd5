// Whole runs of the demo's product through the production page's run object,
// without the window, on the simulated line of the demo station folder at
// QUILLON_TIME_SCALE=0: stations MP and ScanBB, 24 slots beside 1 slot in one
// program. The ratio says how the slots share the machine: near 1 they run
// side by side, near 24 they run one after another (a lock held across a
// step). Goal: under 3 for both stations, 24 MP slots under 2 s.
//
// What is timed is a run that succeeds: the product file is chosen by the
// page's own Scan (flash ID of the first drive, the matching file of the
// vendor folder copied over paramFDB.ini), the demo's one drive of another
// IC is made a healthy part, and every timed run is checked afterwards (a
// run with a failed slot stops the benchmark with its slot and code).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "bench/RatioReporter.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "sim/World.h"
#include "transport/TallisLib.h"
#include "ui/production/PortMapping.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/ProductionRun.h"
#include "ui/production/RunFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLineSlots = 24;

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

// The page with the port mapping of the simulated world (one entry per
// bridge drive, as the mapping library lists them), so its Scan maps the
// slots and reads the flash ID as on the line.
class ScanningPage : public production::CPropertyPage_MVMP {
public:
    explicit ScanningPage(std::shared_ptr<sim::World> world)
        : m_Service([world](ROOT_Device* record) {
              std::memset(record, 0, sizeof *record);
              int k = 0;
              for (const auto& disk : world->Disks()) {
                  if (disk.kind != sim::DiskKind::Bridge || !disk.drivePresent || k >= kLineSlots)
                      continue;
                  const std::string link = "/dev/" + disk.deviceName;
                  std::strncpy(record->Mapping[k].NodeName, disk.port.c_str(), ROOT_TEXT_MAX - 1);
                  std::strncpy(record->Mapping[k].SymbolicLink, link.c_str(), ROOT_TEXT_MAX - 1);
                  ++k;
              }
              record->TotalMapping = k;
              return true;
          })
    {
    }

protected:
    production::PortMapService& PortMap() override { return m_Service; }

private:
    production::PortMapService m_Service;
};

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of demo/ as the working and program folder, its world installed,
// scanned by the page as the operator's Scan does.
class DemoStation {
public:
    DemoStation()
    {
        m_Folder = fs::temp_directory_path() / ("quillon-bench-run-" + std::to_string(::getpid()));
        fs::remove_all(m_Folder);
        fs::copy(QUILLON_DEMO_FOLDER, m_Folder, fs::copy_options::recursive);
        fs::current_path(m_Folder);
        HealTheOtherIc();
        qp::SetTimeScaleForTesting(0);
        qp::SetProgramFolderForTesting(m_Folder.string());
        m_World = sim::InstallSimulation("", m_Error);
        if (!m_World)
            return;
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set(m_Folder.string() + "\\");
        UsbBridgeMode = 1;
        BuildErrorCodeMap();
        production::WritePcMacAddressFile("BENCH0001");
        Scan();
    }
    ~DemoStation()
    {
        qp::SetProgramFolderForTesting("");
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(m_Folder, ec);
    }
    // Empty when the station is ready to run, else why not.
    const std::string& Error() const { return m_Error; }

    // One Start of `station` on slots 1..slots; returns when the run ended.
    // Empty when every slot passed, else the first failed slot and its code.
    std::string RunOnce(Station station, int slots)
    {
        if (!SelectStation(station))
            return m_Error;
        QueueExecutor executor;
        EndWatch events;
        production::ProductionRun run(executor, events);
        production::RunRequest request;
        request.station = static_cast<int>(station);
        request.slotCount = kLineSlots;
        for (int s = 1; s <= slots; ++s)
            request.slotDeviceMap[static_cast<std::size_t>(s)] = m_SlotDevice[static_cast<std::size_t>(s)];
        request.slotSelected.fill(1);
        request.reportFolder = m_ReportFolder;
        if (!run.Start(request))
            return "the run did not start";
        executor.RunUntil([&events] { return events.ended; });
        for (int s = 1; s <= slots; ++s) {
            const std::string result = run.ResultText(s);
            if (result != "0_00")
                return "slot " + std::to_string(s) + " ended " + (result.empty() ? "without a result" : result);
        }
        return {};
    }

private:
    // Drive 19 of the demo line is of another IC and fails at once; here it
    // is an MV5180 part like the others, so every slot runs the whole way.
    void HealTheOtherIc()
    {
        const fs::path world = m_Folder / "Configuration/Simulator/World.ini";
        std::string text = ReadWhole(world);
        const std::string other = "IcVariant = 2\n";
        if (const auto at = text.find(other); at != std::string::npos)
            text.erase(at, other.size());
        std::ofstream(world, std::ios::binary | std::ios::trunc) << text;
    }

    // The page's Scan: maps the slots, reads the first drive's flash ID and
    // applies the product file of that ID.
    void Scan()
    {
        {
            ScanningPage page(m_World);
            page.OnInitDialog(1366, 768);
            page.OnScan();
            page.JoinScanThreads();
            if (page.ScannedFlashId.empty()) {
                m_Error = "Scan read no flash ID";
                return;
            }
            for (int s = 1; s <= kLineSlots; ++s) {
                m_SlotDevice[static_cast<std::size_t>(s)] = page.SlotDevices.SlotDeviceMap(s);
                if (m_SlotDevice[static_cast<std::size_t>(s)] == 0) {
                    m_Error = "Scan mapped no drive to slot " + std::to_string(s);
                    return;
                }
            }
        }
        const std::string chosen = qp::IniReadString("General Info", "IniFilePath", "", 260, kToolSettingPath);
        // The product checks (the bin type of the file's class) go by the
        // stored choice.
        if (chosen.empty())
            m_Error = "Scan chose no product file";
    }

    bool SelectStation(Station station)
    {
        if (!m_Error.empty())
            return false;
        if (station == m_Station)
            return true;
        const char* name = station == Station::ScanBB ? "ScanBB" : "MP";
        if (!qp::IniWriteString("General Info", "TestStation", name, kToolSettingPath)) {
            m_Error = std::string("TestStation not written: ") + name;
            return false;
        }
        const production::RunFolderSetup setup = production::SetupRunFolders(static_cast<int>(station));
        if (!setup.written || !setup.stationValid) {
            m_Error = std::string("the report folders of ") + name + " could not be made";
            return false;
        }
        m_ReportFolder = setup.reportFolder;
        m_Station = station;
        return true;
    }

    fs::path m_Folder;
    std::shared_ptr<sim::World> m_World;
    std::string m_Error;
    std::string m_ReportFolder;
    Station m_Station = Station::EraseAll;
    std::array<int, 49> m_SlotDevice{};
};

DemoStation& Line()
{
    static DemoStation station;
    return station;
}

double ProcessCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void StationRun(benchmark::State& state, Station station, int slots)
{
    DemoStation& line = Line();
    if (!line.Error().empty()) {
        state.SkipWithError(line.Error().c_str());
        return;
    }
    // Untimed: the slots pass before anything is timed.
    if (const std::string failed = line.RunOnce(station, slots); !failed.empty()) {
        state.SkipWithError(("before timing: " + failed).c_str());
        return;
    }
    const double cpuBefore = ProcessCpuMs();
    for (auto _ : state) {
        const std::string failed = line.RunOnce(station, slots);
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    state.counters["slots"] = slots;
    // The whole program's processor time per slot and run: near the 1-slot
    // figure, the slots do not spin or wait on each other, and a wall ratio
    // far above 24 / free cores then comes from the machine (its load, its
    // disk flushes), not from the station.
    if (state.iterations() > 0)
        state.counters["cpu_ms_per_slot"] = (ProcessCpuMs() - cpuBefore) / double(state.iterations() * slots);
}

void MpRun_Ours(benchmark::State& state) { StationRun(state, Station::MP, kLineSlots); }
void MpRun_OneSlot(benchmark::State& state) { StationRun(state, Station::MP, 1); }
void ScanBbRun_Ours(benchmark::State& state) { StationRun(state, Station::ScanBB, kLineSlots); }
void ScanBbRun_OneSlot(benchmark::State& state) { StationRun(state, Station::ScanBB, 1); }

BENCHMARK(MpRun_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MpRun_OneSlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ScanBbRun_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ScanBbRun_OneSlot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    return qbench::RunWithRatios(argc, argv, "_OneSlot", "1 slot");
}
