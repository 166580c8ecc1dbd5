// The burn-in bad-block log walk on the largest log the reader's 16-bit
// sector offsets reach: 65,536 sectors (32 MiB), 1,048,576 records of mixed
// failure types over 32 CEs. The walk with its report rows and both CSV files
// is printed beside the same walk with report rows only, in the same run: the
// CSV formatting must not dominate. Output goes into buffers that are
// emptied every MiB, as the reader hands them to the files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "badblock/RdtBadBlockLog.h"
#include "tests/support/RdtLogBuilder.h"

namespace {

constexpr std::size_t kLogBytes = std::size_t(65536) * 512;

std::vector<uint8_t> MakeLog() {
    std::vector<uint8_t> log;
    log.reserve(kLogBytes);
    std::mt19937 rng(30);
    static const uint8_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 15};
    while (log.size() + 32 < kLogBytes) {
        qtest::BadBlockRecord r;
        r.type = kTypes[rng() % sizeof kTypes];
        r.ce = uint8_t(rng() % 32);
        r.channel = uint8_t(rng() % 4);
        r.totalLoop = 8;
        r.block = uint16_t(rng() % 4096);
        r.page = uint16_t(rng() % 1024);
        r.runLoop = uint8_t(rng() % 8);
        r.runCycle = uint8_t(rng() % 2);
        r.step = uint8_t(rng() % 16);
        r.stage = uint8_t(rng() % 4);
        r.overBits = uint16_t(rng() % 1200);
        r.timeStamp = rng() & 0xFFFFFF;
        r.slc = rng() % 4 == 0;
        r.plane = uint8_t(r.block % 2);
        qtest::AddBadBlockRecord(log, r);
    }
    qtest::AddBadBlockRecord(log, {.type = 255});
    log.resize(kLogBytes, 0x20);
    return log;
}

// A buffer that is emptied every MiB, as the reader writes its files.
struct Sink {
    std::string text;
    std::size_t written = 0;
    void Add(const std::string& line) {
        text += line;
        if (text.size() >= (1u << 20)) {
            written += text.size();
            text.clear();
        }
    }
};

std::size_t WalkOnce(const std::vector<uint8_t>& log, bool csv) {
    rdt::BadBlockWalkSettings s;
    s.pageBytes = 16384;
    s.planes = 2;
    s.blocksPerDiePlane = 1024;
    s.saveCsv = csv;
    s.faaSlcCycle = 12;
    Sink report, badBlock, ecc;
    rdt::BadBlockSinks sinks;
    sinks.reportRow = [&](const std::string& row) { report.Add("   " + row + " \r\n"); };
    if (csv) {
        sinks.badBlockCsv = [&](const std::string& line) { badBlock.Add(line); };
        sinks.eccCsv = [&](const std::string& line) { ecc.Add(line); };
    }
    rdt::BadBlockWalk walk;
    rdt::WalkBadBlockLog(log, s, sinks, walk);
    return report.written + report.text.size() + badBlock.written + badBlock.text.size() +
           walk.xlcEcc.Overall().size();
}

void BadBlockLogWalk(benchmark::State& state) {
    const std::vector<uint8_t> log = MakeLog();
    double csvSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkOnce(log, true));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(WalkOnce(log, false));
        const auto t2 = std::chrono::steady_clock::now();
        const double withCsv = std::chrono::duration<double>(t1 - t0).count();
        csvSeconds += withCsv;
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(withCsv);
    }
    const double n = double(state.iterations());
    state.counters["csv_ms"] = csvSeconds / n * 1e3;
    state.counters["no_csv_ms"] = plainSeconds / n * 1e3;
    state.counters["ratio"] = plainSeconds > 0 ? csvSeconds / plainSeconds : 0;
    state.counters["records"] = double(log.size() / 32);
}
BENCHMARK(BadBlockLogWalk)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
