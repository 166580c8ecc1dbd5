// Throughput of the simulated drive's data path as the copy-compare step uses
// it: 2 MB WRITE/READ DMA EXT transfers through the sim backend, with one
// random pattern buffer (the step's case) and with fresh data per transfer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sim/World.h"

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

}  // namespace

BENCHMARK_MAIN();
