// The bad-block scan's count phase over a large map: 16 CEs x 8 dies x 4
// planes x 8,192 rows = 4,194,304 positions. One round is what the scan
// counts: the 13 cause selectors per plane, the totals, the early count and
// the map checksum. Printed beside an anchor from the same run: a plain loop
// that counts the non-zero bytes of the same array once. Goal: under 50 ms.
// Below it, the 3rd-party table merge against its literal form.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "badblock/BbtMapWalk.h"
#include "badblock/BbtRecords.h"
#include "badblock/ThirdPartyBbt.h"

namespace {

constexpr uint32_t kCes = 16, kDies = 8, kPlanes = 4, kRows = 8192;

struct Table {
    std::vector<uint8_t> map;
    bbt::WalkInput in;
};

Table MakeTable() {
    // One channel, CE i in column i, dies in die slots, no folding.
    uint8_t rec[64] = {'D', 'B', 'T', 'P'};
    std::memset(rec + 4, '?', 32);
    for (uint32_t i = 0; i < kCes; ++i) rec[4 + i] = uint8_t(i);
    for (int i = 0; i < 4; ++i) rec[36 + i] = uint8_t(kRows >> (8 * i));
    rec[40] = kCes;   // CeGroupSize
    rec[43] = kCes;   // CePerRow
    rec[44] = kDies;  // DiePerRow
    rec[45] = kPlanes;
    const uint32_t sectors = kCes * kDies * kPlanes * kRows / 512;
    rec[46] = uint8_t(sectors);
    rec[47] = uint8_t(sectors >> 8);
    rec[48] = uint8_t(kRows);
    rec[49] = uint8_t(kRows >> 8);
    Table t;
    t.map.assign(std::size_t(sectors) * 512, 0);
    std::mt19937 rng(11);
    static const uint8_t kBad[] = {0x80, 0x84, 0x40, 0x41, 0x31, 0x32, 0x34, 0x38, 0x39, 0x30, 0x88};
    for (auto& b : t.map)
        if (rng() % 32 == 0) b = kBad[rng() % sizeof kBad];
    t.in.map = t.map;
    t.in.layout = bbt::DecodeLayout(rec);
    t.in.channelCount = 1;
    t.in.diesPerCe = kDies;
    return t;
}

int CountPhase(const Table& t, bbt::PlaneCounts& counts) {
    int sink = 0;
    for (uint8_t selector = 1; selector <= 12; ++selector) {
        bbt::CountPerPlane(t.in, kCes, bbt::ByteSelection::Counting(2, selector), counts);
        sink += counts[1][2][3];
    }
    bbt::CountPerPlane(t.in, kCes, bbt::ByteSelection::Counting(2, 0xFF), counts);
    sink += counts[0][0][0];
    sink += bbt::CountTotals(t.in, kCes)[3];
    bbt::CountPerPlane(t.in, kCes, bbt::ByteSelection::Counting(1, 0), counts);
    sink += counts[2][1][0];
    sink += bbt::MapChecksum(t.map.data(), std::size_t(kRows) * kDies * kCes * kPlanes);
    return sink;
}

int Anchor(const std::vector<uint8_t>& map) {
    int n = 0;
    for (uint8_t b : map) n += b != 0;
    return n;
}

void ScanCountPhase(benchmark::State& state) {
    const Table t = MakeTable();
    static bbt::PlaneCounts counts;
    double countSeconds = 0, anchorSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CountPhase(t, counts));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Anchor(t.map));
        const auto t2 = std::chrono::steady_clock::now();
        const double count = std::chrono::duration<double>(t1 - t0).count();
        countSeconds += count;
        anchorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(count);
    }
    const double n = double(state.iterations());
    state.counters["count_ms"] = countSeconds / n * 1e3;
    state.counters["anchor_ms"] = anchorSeconds / n * 1e3;
    state.counters["ratio"] = anchorSeconds > 0 ? countSeconds / anchorSeconds : 0;
    state.counters["positions"] = double(t.map.size());
}
BENCHMARK(ScanCountPhase)->UseManualTime()->Unit(benchmark::kMillisecond);

// The 3rd-party table merge: 16 CEs x 4 dies x 4,096 blocks per die with 5 %
// bad entries, through the block index against the literal form (every
// position compared with every block, one entry at a time) in the same run.
constexpr uint32_t kMergeCes = 16, kMergeDies = 4, kMergeRows = 4096;

struct MergeInput {
    std::vector<uint8_t> map;
    std::vector<std::vector<uint8_t>> tables;  // per CE
    bbt::WalkInput in;
    uint32_t blocksPerCe = kMergeDies * kMergeRows;
};

MergeInput MakeMergeInput() {
    uint8_t rec[64] = {'D', 'B', 'T', 'P'};
    std::memset(rec + 4, '?', 32);
    for (uint32_t i = 0; i < kMergeCes; ++i) rec[4 + i] = uint8_t(i);
    for (int i = 0; i < 4; ++i) rec[36 + i] = uint8_t(kMergeRows >> (8 * i));
    rec[40] = kMergeCes;
    rec[43] = kMergeCes;
    rec[44] = kMergeDies;
    rec[45] = 1;
    const uint32_t sectors = kMergeCes * kMergeDies * kMergeRows / 512;
    rec[46] = uint8_t(sectors);
    rec[47] = uint8_t(sectors >> 8);
    rec[48] = uint8_t(kMergeRows);
    rec[49] = uint8_t(kMergeRows >> 8);
    MergeInput m;
    m.map.assign(std::size_t(sectors) * 512, 0);
    m.in.layout = bbt::DecodeLayout(rec);
    m.in.channelCount = 1;
    m.in.diesPerCe = kMergeDies;
    std::mt19937 rng(25);
    const uint32_t tableSectors = bbt::ThirdBbtSectors(m.blocksPerCe);
    for (uint32_t ce = 0; ce < kMergeCes; ++ce) {
        std::vector<uint8_t> table(std::size_t(tableSectors) * 512, 0);
        for (uint32_t w = 0; w < m.blocksPerCe; ++w)
            table[(w / 500) * 512 + 4 + w % 500] = rng() % 20 == 0 ? uint8_t(0x80 | rng() % 8) : 0x40;
        m.tables.push_back(std::move(table));
    }
    return m;
}

void ThirdBbtMerge(benchmark::State& state) {
    MergeInput m = MakeMergeInput();
    double indexedSeconds = 0, literalSeconds = 0;
    for (auto _ : state) {
        std::vector<uint8_t> indexed(m.map), literal(m.map);
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t ce = 0; ce < kMergeCes; ++ce)
            bbt::MergeThirdBbtTable(indexed, m.in, ce, m.blocksPerCe, m.tables[ce]);
        const auto t1 = std::chrono::steady_clock::now();
        for (uint32_t ce = 0; ce < kMergeCes; ++ce)
            bbt::MergeThirdBbtTableLiteral(literal, m.in, ce, m.blocksPerCe, m.tables[ce]);
        const auto t2 = std::chrono::steady_clock::now();
        if (indexed != literal) state.SkipWithError("the two merges differ");
        const double indexedTime = std::chrono::duration<double>(t1 - t0).count();
        indexedSeconds += indexedTime;
        literalSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(indexedTime);
    }
    const double n = double(state.iterations());
    state.counters["indexed_ms"] = indexedSeconds / n * 1e3;
    state.counters["literal_ms"] = literalSeconds / n * 1e3;
    state.counters["ratio"] = literalSeconds > 0 ? indexedSeconds / literalSeconds : 0;
}
BENCHMARK(ThirdBbtMerge)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
