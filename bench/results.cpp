// Cost of the result readers: a 50,000-line later-bad report read into the
// result model and into the block map's grids, beside a plain line-by-line
// read of the same file; and the report list's typed sort of 10,000 rows
// beside a byte sort of the same texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/ScratchFolder.h"
#include "platform/Format.h"
#include "ui/results/BlockMap.h"
#include "ui/results/ReportParsers.h"
#include "ui/results/ReportRows.h"

namespace {

const std::filesystem::path& Scratch() { return qbench::ScratchFolder(); }

// A scan report of 16 CEs x 2 dies x 4 planes and 50,000 lines in all, most
// of them bad block lines.
const std::string& LaterBadReport() {
    static const std::string path = [] {
        const std::string p = (Scratch() / "laterbad.txt").string();
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << "   Die Per Flash= 2; \r\n   Plane Number = 4; \r\n   Max Block Per CE= 2048; \r\n"
               "   Get Max Bad block number Percent= 2 \r\n";
        int lines = 4;
        const char* causes[] = {"", "Erase Bad-RDT", "Program Bad-Run", "Read-OLB"};
        for (int ce = 0; ce < 16 && lines < 50000; ++ce)
            for (int die = 0; die < 2; ++die) {
                const int ch = ce / 8;
                out << qp::Format("        CENo_%d/Die_%d-> Channel:%d,EarlyBad:Plane0=1,Plane1=2,Plane2=0,Plane3=1 \r\n"
                                  "        CENo_%d/Die_%d-> Channel:%d,LaterBad:Plane0=0,Plane1=1,Plane2=0,Plane3=0 \r\n"
                                  "        CENo_%d/Die_%d-> All Bad Block Count= 5 (0.2%%) \r\n",
                                  ce, die, ch, ce, die, ch, ce, die);
                lines += 3;
                for (int b = 0; b < 1555 && lines < 50000; ++b, ++lines) {
                    const int block = die * 2048 + b;
                    out << qp::Format("   Channel:%d,CE:%d,Die:%d,Plane:%d;    %s Bad Block_%d (0x%04x)%s \r\n", ch, ce,
                                      die, block % 4, b % 3 == 0 ? "Later" : "Early", block, block, causes[b % 4]);
                }
            }
        return p;
    }();
    return path;
}

void ReadReport_Ours(benchmark::State& state) {
    for (auto _ : state) {
        results::ResultModel model;
        results::ParseLaterBadReport(LaterBadReport(), model);
        results::BlockMap map;
        map.LoadBadBlockReport(LaterBadReport());
        benchmark::DoNotOptimize(map.Grid(1).RowCount());
    }
}
BENCHMARK(ReadReport_Ours)->Unit(benchmark::kMillisecond);

void ReadReport_Plain(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(LaterBadReport(), std::ios::binary);
        std::string line;
        std::size_t n = 0;
        while (std::getline(in, line)) n += line.size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(ReadReport_Plain)->Unit(benchmark::kMillisecond);

// Block numbers, percentages and names, as the result lists hold them.
std::vector<std::string> SortTexts() {
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 10000; ++i) {
        const unsigned v = random() % 100000;
        switch (i % 3) {
            case 0: texts.push_back(std::to_string(v)); break;
            case 1: texts.push_back(qp::Format("%u.%u%%", v % 100, v % 10)); break;
            default: texts.push_back(qp::Format("0x%x", v)); break;
        }
    }
    return texts;
}

void Sort10000_Ours(benchmark::State& state) {
    const std::vector<std::string> texts = SortTexts();
    results::ReportRowStore rows;
    rows.InsertColumn(0, "Block");
    for (std::size_t i = 0; i < texts.size(); ++i) rows.InsertItem(static_cast<int>(i), texts[i]);
    bool ascending = true;
    for (auto _ : state) {
        rows.SortItems(0, ascending);
        ascending = !ascending;
    }
}
BENCHMARK(Sort10000_Ours)->Unit(benchmark::kMillisecond);

void Sort10000_Plain(benchmark::State& state) {
    const std::vector<std::string> texts = SortTexts();
    std::vector<std::vector<std::string>> rows;
    for (const std::string& t : texts) rows.push_back({t});
    bool ascending = true;
    for (auto _ : state) {
        std::sort(rows.begin(), rows.end(), [ascending](const auto& a, const auto& b) {
            return ascending ? a[0] < b[0] : b[0] < a[0];
        });
        ascending = !ascending;
    }
}
BENCHMARK(Sort10000_Plain)->Unit(benchmark::kMillisecond);

}  // namespace

// "_Plain": the line-by-line read of the report, the byte sort of the texts.
int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_Plain", "plain read/sort"); }
