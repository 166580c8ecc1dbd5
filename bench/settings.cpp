// Cost of the settings-file calls: a read of one key from a 200-key file (as
// every device step does at the moment it needs a value), a write of one key
// in that file with and without the flushes that make it durable, and the run
// logs' case of 24 slot workers appending keys to one file. Each has a plain
// anchor of what such a call cannot do without: a read, the stat that tells
// whether the file changed and a lookup in keys parsed before; a read after a
// change, reading the whole file and finding the key's line; a write, the
// same bytes put in place through a temporary file and a rename (with the
// same flushes when durable); an append, one write of the line to a file
// opened for appending (with a data flush, as the log's keys are durable).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench/RatioReporter.h"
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

void ReadOneKeyOf200_Ours(benchmark::State& state) {
    const std::string path = MakeParamFile();
    // A file read within moments of its last change is parsed again on every
    // read; param.ini is long settled when the steps read it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qp::IniReadInt("options", "Key150", 0, path));
    }
}
BENCHMARK(ReadOneKeyOf200_Ours);

std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ReadOneKeyOf200_Anchor(benchmark::State& state) {
    const std::string path = MakeParamFile();
    std::map<std::string, std::string> keys;
    for (int i = 100; i < 200; ++i) keys[qp::Format("options\nkey%03d", i)] = std::to_string(i * 7);
    for (auto _ : state) {
        struct stat info {};
        benchmark::DoNotOptimize(::stat(path.c_str(), &info));
        benchmark::DoNotOptimize(std::atoi(keys.find("options\nkey150")->second.c_str()));
    }
}
BENCHMARK(ReadOneKeyOf200_Anchor);

// The same read when the file has just changed, so it is parsed again.
void ReadOneKeyOf200AfterChange_Ours(benchmark::State& state) {
    const std::string path = MakeParamFile();
    for (auto _ : state) {
        state.PauseTiming();
        ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qp::IniReadInt("options", "Key150", 0, path));
    }
}
BENCHMARK(ReadOneKeyOf200AfterChange_Ours);

void ReadOneKeyOf200AfterChange_Anchor(benchmark::State& state) {
    const std::string path = MakeParamFile();
    for (auto _ : state) {
        const std::string text = WholeFile(path);
        const auto at = text.find("\nKey150=");
        benchmark::DoNotOptimize(at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 8));
    }
}
BENCHMARK(ReadOneKeyOf200AfterChange_Anchor);

// One key rewritten in a 200-key file: durable (the file flushed before the
// rename, the folder after it, as every settings write does) beside the same
// write without the flushes, to show what durability costs on this disk.
void WriteOneKeyOf200_Ours(benchmark::State& state) {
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
BENCHMARK(WriteOneKeyOf200_Ours)->ArgName("durable")->Arg(1)->Arg(0)->UseRealTime();

bool PutInPlace(const std::string& path, const std::string& text, bool durable) {
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (durable) ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (ok && durable) {
        const int folder = ::open(Scratch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0) ::close(folder);
    }
    return ok;
}

void WriteOneKeyOf200_Anchor(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    const std::string path = MakeParamFile();
    const std::string text = WholeFile(path);
    for (auto _ : state)
        if (!PutInPlace(path, text, durable)) state.SkipWithError("write failed");
    state.SetLabel(durable ? "durable: fsync of file and folder" : "without fsync");
}
BENCHMARK(WriteOneKeyOf200_Anchor)->ArgName("durable")->Arg(1)->Arg(0)->UseRealTime();

// 24 threads, each appending its own time-stamp keys to one Error log; the
// file grows by 24 x iterations keys, so the cost per call grows with it.
void AppendFrom24Threads_Ours(benchmark::State& state) {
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
BENCHMARK(AppendFrom24Threads_Ours)->Threads(24)->Iterations(40)->UseRealTime();

void AppendFrom24Threads_Anchor(benchmark::State& state) {
    const std::string path = (Scratch() / "Error_anchor.log").string();
    if (state.thread_index() == 0) std::filesystem::remove(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        const std::string line =
            qp::Format("[2024-05-01 10:%02d:%02d]   SlotNo:%02d   SN:SN%06d=--I_A24:Timeout\r\n", n / 60 % 60, n % 60,
                       state.thread_index() + 1, n);
        if (::write(fd, line.data(), line.size()) != ssize_t(line.size()) || ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
        ++n;
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AppendFrom24Threads_Anchor)->Threads(24)->Iterations(40)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return qbench::RunWithRatios(argc, argv, "_Anchor", "the anchor's");
}
