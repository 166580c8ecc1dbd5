// The copy-compare data path beside its anchors: the pattern fill against
// memset and the verify against memcmp at the step's transfer sizes (64 KB,
// 1 MB, 2 MB), and CopyCompareTest on a simulated drive (time scale 0)
// against a memcpy of the same bytes. Fill and verify are meant to stay
// within 2x of their anchors.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "device/DataPattern.h"
#include "device/SsdDevice.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "sim/World.h"
#include "transport/TallisLib.h"
#include "bench/RatioReporter.h"

namespace {

// Page-aligned bytes, as the device's own transfer buffers are: memcpy and
// memcmp run at their best there, and two buffers never sit a few bytes
// apart within a page (where every store of a copy stalls the next load).
class PageBytes {
public:
    explicit PageBytes(std::size_t size)
        : m_Size(size), m_Data(static_cast<uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))) {
        std::memset(m_Data.get(), 0, m_Size);
    }
    uint8_t* data() { return m_Data.get(); }
    const uint8_t* data() const { return m_Data.get(); }
    std::size_t size() const { return m_Size; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::size_t m_Size;
    std::unique_ptr<uint8_t, Free> m_Data;
};

void Fill_Ours(benchmark::State& state) {
    PageBytes buffer(static_cast<std::size_t>(state.range(0)));
    uint64_t seed = 1;
    for (auto _ : state) {
        device::pattern::FillRandom(buffer.data(), buffer.size(), seed++);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Fill_Ours)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void Fill_Anchor(benchmark::State& state) {
    PageBytes buffer(static_cast<std::size_t>(state.range(0)));
    int value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++ & 0xFF, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Fill_Anchor)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void Verify_Ours(benchmark::State& state) {
    PageBytes a(static_cast<std::size_t>(state.range(0))), b(a.size());
    device::pattern::FillRandom(a.data(), a.size(), 7);
    std::memcpy(b.data(), a.data(), a.size());
    for (auto _ : state) {
        auto difference = device::pattern::FirstDifference(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(difference);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Verify_Ours)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

void Verify_Anchor(benchmark::State& state) {
    PageBytes a(static_cast<std::size_t>(state.range(0))), b(a.size());
    device::pattern::FillRandom(a.data(), a.size(), 7);
    std::memcpy(b.data(), a.data(), a.size());
    for (auto _ : state) {
        int result = std::memcmp(a.data(), b.data(), a.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Verify_Anchor)->Arg(64 << 10)->Arg(1 << 20)->Arg(2 << 20);

// Two areas of 100 transfers of 64 KB: each is written, read and cleared.
constexpr int64_t kCopyCompareBytes = 2 * 100 * (64 << 10) * 3;

void CopyCompare_Ours(benchmark::State& state) {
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
BENCHMARK(CopyCompare_Ours)->Unit(benchmark::kMillisecond);

void CopyCompare_Anchor(benchmark::State& state) {
    PageBytes from(64 << 10), to(from.size());
    device::pattern::FillRandom(from.data(), from.size(), 3);
    for (auto _ : state) {
        for (int64_t done = 0; done < kCopyCompareBytes; done += int64_t(from.size())) {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCopyCompareBytes);
}
BENCHMARK(CopyCompare_Anchor)->Unit(benchmark::kMillisecond);

}  // namespace

// Each "_Ours" figure is printed beside its anchor: memset, memcmp, memcpy.
int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_Anchor", "the anchor's"); }
