// The copy-compare data path beside its anchors: the pattern fill against
// memset and the verify against memcmp at the step's transfer sizes (64 KB,
// 1 MB, 2 MB), and CopyCompareTest on a simulated drive (time scale 0)
// against a memcpy of the same bytes. Fill and verify are meant to stay
// within 2x of their anchors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/DataPattern.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "sim/World.h"
#include "transport/TallisLib.h"

namespace {

void PatternFill(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    uint64_t seed = 1;
    for (auto _ : state) {
        device::pattern::FillRandom(buffer.data(), buffer.size(), seed++);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(PatternFill)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void MemsetAnchor(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    int value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++ & 0xFF, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(MemsetAnchor)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void Verify(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<std::size_t>(state.range(0))), b(a.size());
    device::pattern::FillRandom(a.data(), a.size(), 7);
    b = a;
    for (auto _ : state) {
        auto difference = device::pattern::FirstDifference(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(difference);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Verify)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void MemcmpAnchor(benchmark::State& state) {
    std::vector<uint8_t> a(static_cast<std::size_t>(state.range(0))), b(a.size());
    device::pattern::FillRandom(a.data(), a.size(), 7);
    b = a;
    for (auto _ : state) {
        int result = std::memcmp(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(MemcmpAnchor)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

// Two areas of 100 transfers of 64 KB: each is written, read and cleared.
constexpr int64_t kCopyCompareBytes = 2 * 100 * (64 << 10) * 3;

void CopyCompareOnSimulatedDrive(benchmark::State& state) {
    qp::SetTimeScaleForTesting(0);
    auto world = sim::World::Default();
    qp::storage::InstallBackend(sim::MakeBackend(world));
    UsbBridgeMode = 1;
    ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
    CSsdDevice device(1, 0, "", 0);
    device.m_PhysicalSize = 0x8000;
    for (auto _ : state) {
        int32_t progress = 0;
        if (!device.CopyCompareTest(progress, 4)) {
            state.SkipWithError(device.m_ErrorMessage.c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyCompareBytes);
    qp::storage::InstallBackend(nullptr);
}
BENCHMARK(CopyCompareOnSimulatedDrive)->Unit(benchmark::kMillisecond);

void MemcpyAnchor(benchmark::State& state) {
    std::vector<uint8_t> from(64 << 10), to(from.size());
    device::pattern::FillRandom(from.data(), from.size(), 3);
    for (auto _ : state) {
        for (int64_t done = 0; done < kCopyCompareBytes; done += int64_t(from.size())) {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyCompareBytes);
}
BENCHMARK(MemcpyAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
