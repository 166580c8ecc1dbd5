// Firmware files: the word-parallel CRC-32 against a table-driven byte-wise
// CRC-32, and the whole reading step (read, unscramble, checksum digits, image
// selection, header check) against a plain read() of the same file. Each
// "_Ours" runs beside its "_Anchor"; the time ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "firmware/BinFile.h"
#include "firmware/BinReadOptions.h"
#include "foundation/Globals.h"
#include "tests/support/BinFileBuilder.h"

#include "bench/RatioReporter.h"

namespace {

namespace bf = qtest::binfile;
namespace fs = std::filesystem;

// ---- CRC-32 over a 4 MiB image (1 Mi words)

constexpr std::size_t kCrcWords = 1024 * 1024;

// Built on the first call and then shared by both CRC benchmarks. The fixed seed gives the same
// words on every run, so the two sides always work on equal data.
const std::vector<uint32_t>& CrcWords() {
    static const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> w(kCrcWords);
        std::mt19937 random(4101);
        for (uint32_t& x : w) x = random();
        return w;
    }();
    return words;
}

// The anchor: one 256-entry table, the bytes of each word fed most
// significant first (polynomial 04C11DB7h, MSB first, no reflection).
const std::array<uint32_t, 256>& ByteTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b << 24;
            // Eight single-bit steps push the byte out through the top bit. For b = 1, seven plain
            // shifts bring it to 80000000h and the eighth drops it and leaves 04C11DB7h; b = 2
            // gets there one step sooner and ends as 09823B6Eh.
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[b] = c;
        }
        return t;
    }();
    return table;
}

uint32_t ByteWiseCrc(const uint32_t* words, std::size_t count, uint32_t crc) {
    const auto& table = ByteTable();
    for (std::size_t i = 0; i < count; ++i) {
        // Taking the bytes by shifting makes the order independent of the host: word 11223344h
        // feeds 11, 22, 33, 44. The mask in the index discards the higher bytes that the shift
        // leaves behind. There is no final inversion, and a count of zero returns the starting
        // value unchanged.
        for (int shift = 24; shift >= 0; shift -= 8)
            crc = (crc << 8) ^ table[((crc >> 24) ^ (words[i] >> shift)) & 0xFF];
    }
    return crc;
}

void Crc32_Ours(benchmark::State& state) {
    const auto& words = CrcWords();
    // Checked before the timed loop, so it costs nothing in the figure, and a fast but wrong CRC
    // gets an error instead of a throughput.
    if (Crc32WordParallel(words.data(), words.size(), 0xFFFFFFFFu) !=
        ByteWiseCrc(words.data(), words.size(), 0xFFFFFFFFu)) {
        state.SkipWithError("the two CRCs differ");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Crc32WordParallel(words.data(), words.size(), 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCrcWords * 4));
}

void Crc32_Anchor(benchmark::State& state) {
    const auto& words = CrcWords();
    for (auto _ : state) benchmark::DoNotOptimize(ByteWiseCrc(words.data(), words.size(), 0xFFFFFFFFu));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCrcWords * 4));
}

BENCHMARK(Crc32_Ours);
BENCHMARK(Crc32_Anchor);

// ---- the reading step on a 2 MiB image and on a 16 MiB container

// A scratch station folder: the process works in it; removed at exit.
const fs::path& Station() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so from here on the string holds the real folder
        // name.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code e;
            fs::current_path(fs::temp_directory_path(), e);
            fs::remove_all(Station(), e);
        });
        // The benchmarks open their files by bare relative names, so this has to happen before the
        // first file is written or read.
        fs::current_path(pattern);
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        WorkDirPrefix.Set(".\\");
        return fs::path(pattern);
    }();
    return folder;
}

// Lays out an image of the wanted total size by giving the normal body whatever the other parts
// leave. If the sections add up to 10000h, pram is 14000h and a total of 200000h leaves a body of
// 1E7E00h. The total must exceed the fixed parts plus the sections, as the unsigned subtraction
// would wrap.
bf::ImageSpec ImageOf(std::size_t total, uint32_t seed) {
    bf::ImageSpec spec;
    spec.seed = seed;
    uint32_t pram = 0x4000;
    for (uint32_t l : spec.sectionLength) pram += l;
    spec.normalBodyLength = uint32_t(total - 512 - pram - 0x4000);
    return spec;
}

// The file name and the bin type to select.
struct BenchFile {
    std::string name;
    std::string binType;
    // Length of the file as stored on disk; it sets the throughput figure and tells the plain read
    // when it is done.
    std::size_t size;
};

const BenchFile& SingleImageFile() {
    static const BenchFile file = [] {
        // Enters the scratch folder first, because the file is written under a relative name.
        Station();
        const auto bytes = bf::StoredFile(bf::BuildImage(ImageOf(kBinImageBufferSize, 1)));
        bf::WriteFileBytes("single.bin", bytes);
        return BenchFile{"single.bin", "", bytes.size()};
    }();
    return file;
}

const BenchFile& ContainerFile() {
    static const BenchFile file = [] {
        Station();
        std::vector<bf::ImageEntrySpec> entries;
        // Eight images named B07A to B77A, each with its own seed, so their contents differ. The
        // type selected below, B77A, is the last one added.
        for (int i = 0; i < 8; ++i)
            entries.push_back({"B" + std::to_string(i) + "7A", bf::BuildImage(ImageOf(kBinImageBufferSize - 64 * 1024, uint32_t(i + 1)))});
        const auto bytes = bf::StoredFile(bf::BuildContainer({}, entries));
        bf::WriteFileBytes("container.bin", bytes);
        return BenchFile{"container.bin", "B77A", bytes.size()};
    }();
    return file;
}

// Rewrites both ini files before the device is created, since the single-image and container runs
// share them and each must name its own file. Only the LoadBinImage calls are timed.
void ReadingStep(benchmark::State& state, const BenchFile& file) {
    {
        std::FILE* f = std::fopen("param.ini", "wb");
        std::fprintf(f, "[Device Info]\r\nISP_MPBINCode=.\\%s\r\n", file.name.c_str());
        std::fclose(f);
        f = std::fopen("paramFDB.ini", "wb");
        std::fprintf(f, "[Flash Info]\r\nFlh_MPBinType=%s\r\n", file.binType.c_str());
        std::fclose(f);
    }
    CSsdDevice device(0, 0, "", 0);
    const BinReadOptions options = BinReadOptions::VerifyFlashFirmware();
    for (auto _ : state) {
        uint32_t length = 0;
        // A failed load ends the run with the device's own message, so no time is reported for a
        // step that did not finish.
        if (!device.LoadBinImage(options, length)) {
            state.SkipWithError(device.m_ErrorMessage.c_str());
            return;
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size));
}

void PlainRead(benchmark::State& state, const BenchFile& file) {
    for (auto _ : state) {
        const int fd = ::open(file.name.c_str(), O_RDONLY);
        // Allocated without being zeroed, so the anchor does not pay for clearing memory it is
        // about to overwrite.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[file.size]);
        std::size_t got = 0;
        // read may return less than was asked for, so it is repeated from where it stopped. End of
        // file and errors both leave the loop, as does a failed open, whose descriptor makes the
        // first read fail; the size check afterwards reports them all as a short read.
        while (got < file.size) {
            const ssize_t n = ::read(fd, buffer.get() + got, file.size - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
        if (got != file.size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size));
}

// Both halves of a pair ask for the same file, which is built by whichever runs first.
void Image2MiB_Ours(benchmark::State& state) { ReadingStep(state, SingleImageFile()); }
void Image2MiB_Anchor(benchmark::State& state) { PlainRead(state, SingleImageFile()); }
void Container16MiB_Ours(benchmark::State& state) { ReadingStep(state, ContainerFile()); }
void Container16MiB_Anchor(benchmark::State& state) { PlainRead(state, ContainerFile()); }

BENCHMARK(Image2MiB_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Image2MiB_Anchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(Container16MiB_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Container16MiB_Anchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_Anchor", "the anchor's"); }
