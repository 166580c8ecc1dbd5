// Cost of the settings-file calls: a read of one key from a 200-key file (as
// every device step does at the moment it needs a value), a write of one key
// in that file with and without the flushes that make it durable, and the run
// logs' case of 24 slot workers appending keys to one file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/ScratchFolder.h"
#include "platform/Format.h"
#include "platform/Ini.h"

namespace {

const std::filesystem::path& Scratch() { return qbench::ScratchFolder(); }

std::string MakeParamFile() {
    const std::string path = (Scratch() / "param.ini").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Device Info]\r\n";
    for (int i = 0; i < 100; ++i) out << qp::Format("Key%03d = value of key %d\r\n", i, i);
    out << "; the second half\r\n[Options]\r\n";
    for (int i = 100; i < 200; ++i) out << qp::Format("Key%03d=%d\r\n", i, i * 7);
    return path;
}

void BM_ReadOneKeyOf200(benchmark::State& state) {
    const std::string path = MakeParamFile();
    // A file read within moments of its last change is parsed again on every
    // read; param.ini is long settled when the steps read it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qp::IniReadInt("options", "Key150", 0, path));
    }
}
BENCHMARK(BM_ReadOneKeyOf200);

// The same read when the file has just changed, so it is parsed again.
void BM_ReadOneKeyOf200AfterChange(benchmark::State& state) {
    const std::string path = MakeParamFile();
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qp::IniReadInt("options", "Key150", 0, path));
    }
}
BENCHMARK(BM_ReadOneKeyOf200AfterChange);

// One key rewritten in a 200-key file: durable (the file flushed before the
// rename, the folder after it, as every settings write does) beside the same
// write without the flushes, to show what durability costs on this disk.
void BM_WriteOneKeyOf200(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    const std::string path = MakeParamFile();
    qp::SetIniDurableForTesting(durable);
    int n = 0;
    for (auto _ : state) {
        if (!qp::IniWriteString("Options", "Key150", std::to_string(n++), path)) state.SkipWithError("write failed");
    }
    qp::SetIniDurableForTesting(true);
    state.SetLabel(durable ? "durable: fsync of file and folder" : "without fsync");
}
BENCHMARK(BM_WriteOneKeyOf200)->ArgName("durable")->Arg(1)->Arg(0)->UseRealTime();

// 24 threads, each appending its own time-stamp keys to one Error log; the
// file grows by 24 x iterations keys, so the cost per call grows with it.
void BM_AppendFrom24Threads(benchmark::State& state) {
    const std::string path = (Scratch() / "Error_bench.log").string();
    if (state.thread_index() == 0) std::filesystem::remove(path);
    int n = 0;
    for (auto _ : state) {
        const std::string key =
            qp::Format("[2024-05-01 10:%02d:%02d]   SlotNo:%02d   SN:SN%06d", n / 60 % 60, n % 60,
                       state.thread_index() + 1, n);
        if (!qp::IniWriteString("Error List", key, "--I_A24:Timeout", path)) state.SkipWithError("write failed");
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFrom24Threads)->Threads(24)->Iterations(40)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
