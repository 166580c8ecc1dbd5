#pragma once
// The console table, then "ours / theirs" time ratios for every pair of
// benchmarks whose names differ only in the "_Ours" / "_<Anchor>" part, so a
// run prints our figure beside the anchor's. RunWithRatios is main()'s body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string anchorSuffix, std::string anchorName)
        : m_AnchorSuffix(std::move(anchorSuffix)), m_AnchorName(std::move(anchorName)) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const {
        for (const auto& [name, ours] : m_Times) {
            const auto at = name.find("_Ours");
            if (at == std::string::npos) continue;
            const std::string theirs = std::string(name).replace(at, 5, m_AnchorSuffix);
            const auto found = m_Times.find(theirs);
            if (found == m_Times.end() || found->second <= 0) continue;
            std::printf("%-24s ours takes %6.2f x %s time\n", name.c_str(), ours / found->second,
                        m_AnchorName.c_str());
        }
    }

private:
    std::string m_AnchorSuffix;
    std::string m_AnchorName;
    std::map<std::string, double> m_Times;
};

inline int RunWithRatios(int argc, char** argv, const char* anchorSuffix, const char* anchorName) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(anchorSuffix, anchorName);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace qbench
