// What the simulator costs a run:
//   - CopyCompare: 2 MB WRITE/READ DMA EXT transfers through the sim backend,
//     with one random pattern buffer (the copy-compare step's case) and with
//     fresh data per transfer;
//   - ReadDma128K: one 128 KB READ DMA through the whole command path (the
//     command object, its translation and sender, the storage layer, the
//     simulated bridge with its request check, the drive), on one slot and on
//     24 slots in parallel threads; each iteration also times a memcpy of the
//     same 128 KB, and the counter `ratio` is the command's time over the
//     memcpy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "sim/World.h"
#include "transport/SsdCommand.h"
#include "transport/TallisLib.h"

namespace {

using qp::storage::DataDirection;
using qp::storage::ScsiRequest;

ScsiRequest DmaExt(bool write, uint64_t lba, uint16_t count, std::vector<uint8_t>& buffer) {
    ScsiRequest r;
    const uint8_t cdb[16] = {0x85, uint8_t(write ? 0x17 : 0x15), uint8_t(write ? 0x06 : 0x0E), 0, 0,
                             uint8_t(count >> 8), uint8_t(count), uint8_t(lba >> 24), uint8_t(lba),
                             uint8_t(lba >> 32), uint8_t(lba >> 8), uint8_t(lba >> 40), uint8_t(lba >> 16),
                             0x40, uint8_t(write ? 0x35 : 0x25), 0};
    std::copy(cdb, cdb + 16, r.cdb);
    r.direction = write ? DataDirection::Out : DataDirection::In;
    r.buffer = buffer.data();
    r.length = uint32_t(buffer.size());
    return r;
}

void CopyCompare(benchmark::State& state) {
    const bool freshData = state.range(0) != 0;
    auto world = sim::World::Default();
    auto backend = sim::MakeBackend(world);
    uint32_t err = 0;
    auto drive = backend->Open("/dev/sdb", err);
    std::vector<uint8_t> out(4096 * 512), in(out.size());
    std::mt19937 rng(1);
    for (auto& b : out) b = uint8_t(rng());
    uint64_t lba = 0;
    for (auto _ : state) {
        if (freshData) out[0] = uint8_t(lba), out[1] = uint8_t(lba >> 8);
        drive->Scsi(DmaExt(true, lba, 4096, out));
        drive->Scsi(DmaExt(false, lba, 4096, in));
        benchmark::DoNotOptimize(in.data());
        lba = (lba + 4096) % (400 * 4096);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 2);
}
BENCHMARK(CopyCompare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The default world behind 24 USB bridges, in bridge mode: drive n is mapping
// entry n-1 ("/dev/sdb" ...).
void InstallBridgeWorld() {
    static std::once_flag once;
    std::call_once(once, [] {
        qp::storage::InstallBackend(sim::MakeBackend(sim::World::Default()));
        UsbBridgeMode.store(1);
        SataPortMode.store(0);
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        for (uint32_t n = 1; n <= 24; ++n) {
            std::string link = "/dev/" + sim::DeviceName(n);
            std::strncpy(ProgramRootDevice().Mapping[n - 1].SymbolicLink, link.c_str(), ROOT_TEXT_MAX - 1);
        }
        ProgramRootDevice().TotalMapping = 24;
        ProgramRootDevice().TotalLinked = 24;
    });
}

void ReadDma128K(benchmark::State& state) {
    InstallBridgeWorld();
    constexpr uint32_t kBytes = 128 * 1024;
    const int32_t slot = state.thread_index() + 1;
    CSsdCommand command(slot);
    std::vector<uint8_t> buffer(kBytes), source(kBytes, 0x5A), copy(kBytes);
    using Clock = std::chrono::steady_clock;
    double commandNs = 0, memcpyNs = 0;
    uint32_t lba = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!command.ReadDma(buffer.data(), kBytes, lba)) {
            state.SkipWithError("READ DMA failed");
            break;
        }
        auto t1 = Clock::now();
        std::memcpy(copy.data(), source.data(), kBytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        commandNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        memcpyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        lba = (lba + 256) % (1u << 20);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
    if (state.iterations() > 0 && memcpyNs > 0) {
        state.counters["command_ns"] = benchmark::Counter(commandNs / double(state.iterations()),
                                                          benchmark::Counter::kAvgThreads);
        state.counters["memcpy_ns"] = benchmark::Counter(memcpyNs / double(state.iterations()),
                                                         benchmark::Counter::kAvgThreads);
        state.counters["ratio"] = benchmark::Counter(commandNs / memcpyNs, benchmark::Counter::kAvgThreads);
    }
}
BENCHMARK(ReadDma128K)->Threads(1)->Threads(24)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
