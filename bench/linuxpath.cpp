// What the linux backend adds to one command beyond the SG_IO call itself.
//   Command_SgIo   the system call alone (a seam that answers at once with
//                  the registers of a CHECK POWER MODE), the anchor;
//   Command_Ours   the same command as the command object sends it: open
//                  the slot's path on the backend (the slot holds the disk),
//                  the ATA request, close;
//   CommandUnheld  the same without a hold: every open finds the disk again
//                  through sysfs (what each command cost before descriptors
//                  were kept and trusted).
// Counters: overhead_us is the time per command beyond the anchor's call,
// sysfs_reads the sysfs reads per command (0 once the descriptor is checked).
// Sysfs here is a table in memory, so the unheld figure is a floor: on a
// real machine each read is a system call or three.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "platform/storage/LinuxBackend.h"

namespace {

namespace qs = qp::storage;

// One SATA-port disk as sysfs shows it, and a drive that answers every
// SG_IO at once.
class TableCalls final : public qs::SystemCalls {
public:
    TableCalls() {
        const std::string device = "/sys/devices/pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0";
        folders["/sys/block"] = {"sda", "sdb", "loop0"};
        folders[device + "/block"] = {"sdb"};
        links["/sys/block/sdb/device"] = device;
        files["/sys/block/sdb/dev"] = "8:16\n";
        files["/sys/block/sdb/device/vendor"] = "SIM     \n";
        files["/proc/self/mounts"] = "/dev/sda2 / ext4 rw 0 0\n";
        files["/proc/swaps"] = "Filename Type Size Used Priority\n";
    }
    int Open(const std::string&, int) override { return 7; }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr& header) override {
        static constexpr uint8_t kSense[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0,
                                               0,    0,    0xFF, 0,    0, 0, 0, 0, 0, 0xA0, 0x50};
        header.status = 0x02;
        header.host_status = 0;
        header.driver_status = 0x08;
        std::memcpy(header.sbp, kSense, sizeof kSense);
        header.sb_len_wr = sizeof kSense;
        header.resid = 0;
        return 0;
    }
    int BlockDeviceSize(int, uint64_t& bytes, uint32_t& sectorSize) override {
        bytes = 1ull << 30;
        sectorSize = 512;
        return 0;
    }
    int WriteZeros(int, uint64_t, uint32_t) override { return 0; }
    int RereadPartitions(int) override { return 0; }
    std::optional<std::string> ReadText(const std::string& path) override {
        ++reads;
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> ListFolder(const std::string& path) override {
        ++reads;
        auto it = folders.find(path);
        return it == folders.end() ? std::vector<std::string>{} : it->second;
    }
    std::optional<std::string> RealPath(const std::string& path) override {
        ++reads;
        if (auto it = links.find(path); it != links.end()) return it->second;
        return path;
    }

    std::map<std::string, std::string> files, links;
    std::map<std::string, std::vector<std::string>> folders;
    std::atomic<uint64_t> reads{0};
};

qs::AtaRequest CheckPowerMode() {
    qs::AtaRequest request;
    request.current.command = 0xE5;
    request.current.device = 0xA0;
    return request;
}

constexpr const char* kPath = "\\\\.\\PhysicalDrive1";

// Nanoseconds per SG_IO call of the seam alone, as the backend fills it.
double SgIoAloneNs(TableCalls& calls) {
    qs::ScsiRequest scsi;
    qs::sgio::BuildAta16Cdb(CheckPowerMode(), scsi.cdb);
    constexpr int kCalls = 200'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        sg_io_hdr header{};
        uint8_t sense[qs::sgio::kSenseBufferLength] = {};
        qs::sgio::BuildScsiHeader(scsi, sense, header);
        benchmark::DoNotOptimize(calls.SgIo(7, header));
        benchmark::DoNotOptimize(qs::sgio::DecodeAtaResult(0, header, sense, false));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

void Command_SgIo(benchmark::State& state) {
    TableCalls calls;
    qs::ScsiRequest scsi;
    qs::sgio::BuildAta16Cdb(CheckPowerMode(), scsi.cdb);
    for (auto _ : state) {
        sg_io_hdr header{};
        uint8_t sense[qs::sgio::kSenseBufferLength] = {};
        qs::sgio::BuildScsiHeader(scsi, sense, header);
        benchmark::DoNotOptimize(calls.SgIo(7, header));
        benchmark::DoNotOptimize(qs::sgio::DecodeAtaResult(0, header, sense, false));
    }
}

void RunCommands(benchmark::State& state, bool held) {
    auto calls = std::make_shared<TableCalls>();
    qs::LinuxBackendOptions options;
    qs::LinuxBackend backend(options, calls);
    uint32_t error = 0;
    auto hold = held ? backend.Hold(kPath, error) : nullptr;
    if (held && !hold) {
        state.SkipWithError("the disk could not be held");
        return;
    }
    const double aloneNs = SgIoAloneNs(*calls);
    const qs::AtaRequest request = CheckPowerMode();
    const uint64_t readsBefore = calls->reads;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto drive = backend.Open(kPath, error);
        if (!drive) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(drive->Ata(request));
    }
    const double perCommandNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    state.counters["overhead_us"] = (perCommandNs - aloneNs) / 1000.0;
    state.counters["sysfs_reads"] = double(calls->reads - readsBefore) / double(state.iterations());
}

void Command_Ours(benchmark::State& state) { RunCommands(state, true); }
void CommandUnheld(benchmark::State& state) { RunCommands(state, false); }

BENCHMARK(Command_SgIo);
BENCHMARK(Command_Ours);
BENCHMARK(CommandUnheld);

}  // namespace

int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_SgIo", "the SG_IO call alone"); }
