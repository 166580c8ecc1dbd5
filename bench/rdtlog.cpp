// The burn-in bad-block log walk on the largest log the reader's 16-bit
// sector offsets reach: 65,536 sectors (32 MiB), 1,048,576 records of mixed
// failure types over 32 CEs. Timed: the walk with its report rows and both
// CSV files; beside it, in the same run, the walk with report rows only
// (counter no_csv_ms: the CSV formatting must not dominate). Its anchor is a
// plain pass over the same records that prints each one's fields as one
// line with snprintf: the least a walk that writes a line per record costs.
// Output goes into buffers that are emptied every MiB, as the reader hands
// them to the files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "badblock/RdtBadBlockLog.h"
#include "bench/RatioReporter.h"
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

const std::vector<uint8_t>& Log() {
    static const std::vector<uint8_t> log = MakeLog();
    return log;
}

void BadBlockLogWalk_Ours(benchmark::State& state) {
    const std::vector<uint8_t>& log = Log();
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
    state.counters["no_csv_ms"] = plainSeconds / n * 1e3;
    state.counters["csv_over_no_csv"] = plainSeconds > 0 ? csvSeconds / plainSeconds : 0;
    state.counters["records"] = double(log.size() / 32);
}
BENCHMARK(BadBlockLogWalk_Ours)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Every record's fields as one line, up to the end mark (type FFh).
std::size_t PlainLines(const std::vector<uint8_t>& log) {
    Sink out;
    char line[128];
    for (std::size_t at = 0; at + 32 <= log.size() && log[at] != 0xFF; at += 32) {
        const uint8_t* r = log.data() + at;
        const int n = std::snprintf(line, sizeof line, "%d,%d,%d,%d,0x%x,%u,%d,%d,%d,%d,%u,%u,%d,%d\r\n", r[0], r[1],
                                    r[2], r[3], unsigned(r[4] | r[5] << 8), unsigned(r[6] | r[7] << 8), r[8], r[9],
                                    r[10] >> 4, r[10] & 15, unsigned(r[11] | r[12] << 8),
                                    unsigned(r[13] | r[14] << 8 | r[15] << 16), r[30], r[31]);
        out.Add(std::string(line, std::size_t(n)));
    }
    return out.written + out.text.size();
}

void BadBlockLogWalk_Anchor(benchmark::State& state) {
    const std::vector<uint8_t>& log = Log();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainLines(log));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["records"] = double(log.size() / 32);
}
BENCHMARK(BadBlockLogWalk_Anchor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qbench::RunWithRatios(argc, argv, "_Anchor", "the anchor's");
}
