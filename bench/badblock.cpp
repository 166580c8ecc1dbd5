// The bad-block scan's count phase over a large map: 16 CEs x 8 dies x 4
// planes x 8,192 rows = 4,194,304 positions. One round is what the scan
// counts: the 13 cause selectors per plane, the totals, the early count and
// the map checksum (16 passes over the map). Its anchor reads the same map
// as many times with a plain loop that counts the non-zero bytes, so the
// ratio says what the walk costs beyond reading the map. Goal: under 50 ms.
// Below it, the 3rd-party table merge through the block index, anchored by
// its literal form (every position compared with every block, one entry at
// a time) on the same input.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/RatioReporter.h"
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

// The passes CountPhase makes over the map.
constexpr int kCountPasses = 16;

int Anchor(const std::vector<uint8_t>& map) {
    int n = 0;
    for (int pass = 0; pass < kCountPasses; ++pass)
        for (uint8_t b : map) n += b != 0;
    return n;
}

const Table& CountTable() {
    static const Table t = MakeTable();
    return t;
}

void ScanCountPhase_Ours(benchmark::State& state) {
    const Table& t = CountTable();
    static bbt::PlaneCounts counts;
    for (auto _ : state) benchmark::DoNotOptimize(CountPhase(t, counts));
    state.counters["positions"] = double(t.map.size());
}
BENCHMARK(ScanCountPhase_Ours)->Unit(benchmark::kMillisecond);

void ScanCountPhase_Anchor(benchmark::State& state) {
    const Table& t = CountTable();
    for (auto _ : state) benchmark::DoNotOptimize(Anchor(t.map));
    state.counters["positions"] = double(t.map.size());
}
BENCHMARK(ScanCountPhase_Anchor)->Unit(benchmark::kMillisecond);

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

const MergeInput& Merge() {
    static const MergeInput m = MakeMergeInput();
    return m;
}

// Both forms fill a fresh copy of the map each round; the copy is untimed.
template <class MergeCe>
void RunMerge(benchmark::State& state, MergeCe mergeCe) {
    const MergeInput& m = Merge();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> map(m.map);
        state.ResumeTiming();
        for (uint32_t ce = 0; ce < kMergeCes; ++ce) mergeCe(map, ce);
        benchmark::DoNotOptimize(map.data());
    }
}

void ThirdBbtMerge_Ours(benchmark::State& state) {
    const MergeInput& m = Merge();
    // The indexed merge must give the literal form's map.
    std::vector<uint8_t> indexed(m.map), literal(m.map);
    for (uint32_t ce = 0; ce < kMergeCes; ++ce) {
        bbt::MergeThirdBbtTable(indexed, m.in, ce, m.blocksPerCe, m.tables[ce]);
        bbt::MergeThirdBbtTableLiteral(literal, m.in, ce, m.blocksPerCe, m.tables[ce]);
    }
    if (indexed != literal) {
        state.SkipWithError("the two merges differ");
        return;
    }
    RunMerge(state, [&m](std::vector<uint8_t>& map, uint32_t ce) {
        bbt::MergeThirdBbtTable(map, m.in, ce, m.blocksPerCe, m.tables[ce]);
    });
}
BENCHMARK(ThirdBbtMerge_Ours)->Iterations(3)->Unit(benchmark::kMillisecond);

void ThirdBbtMerge_Anchor(benchmark::State& state) {
    const MergeInput& m = Merge();
    RunMerge(state, [&m](std::vector<uint8_t>& map, uint32_t ce) {
        bbt::MergeThirdBbtTableLiteral(map, m.in, ce, m.blocksPerCe, m.tables[ce]);
    });
}
BENCHMARK(ThirdBbtMerge_Anchor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qbench::RunWithRatios(argc, argv, "_Anchor", "the anchor's");
}
