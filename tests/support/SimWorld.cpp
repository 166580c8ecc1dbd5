#include "tests/support/SimWorld.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "sim/SgIoAdapter.h"

namespace qtest {

bool LinuxTestBackend() {
    const char* backend = std::getenv("QUILLON_TEST_BACKEND");
    return backend && std::string_view(backend) == "linux";
}

namespace {

// On Linux, \\.\PhysicalDrive<n> is the n-th whole SCSI disk in name order,
// so a machine has no gaps in that list: disk 0 is the system disk, and every
// number below a tester's is some disk. A world that places a tester at disk 3
// alone gets plain disks at the numbers it leaves out, as a real machine would
// have them.
std::string WithoutGapsBelowTheLastDisk(std::string_view worldText) {
    std::set<unsigned> numbers;
    constexpr std::string_view kHeader = "[Disk ";
    for (std::size_t at = worldText.find(kHeader); at != std::string_view::npos;
         at = worldText.find(kHeader, at + 1)) {
        if (at != 0 && worldText[at - 1] != '\n') continue;
        std::size_t end = at + kHeader.size();
        unsigned n = 0;
        bool digits = false;
        while (end < worldText.size() && worldText[end] >= '0' && worldText[end] <= '9' && n < 1000) {
            n = n * 10 + static_cast<unsigned>(worldText[end++] - '0');
            digits = true;
        }
        if (digits && end < worldText.size() && worldText[end] == ']') numbers.insert(n);
    }
    std::string text(worldText);
    if (numbers.empty()) return text;
    for (unsigned n = 0; n < *numbers.rbegin(); ++n)
        if (!numbers.count(n)) text += "\r\n[Disk " + std::to_string(n) + "]\r\nKind = Plain\r\n";
    return text;
}

}  // namespace

bool SparseBridgeProfile() {
    const char* profile = std::getenv("QUILLON_TEST_BRIDGE_PROFILE");
    return profile && std::string_view(profile) == "sparse";
}

ScopedSimWorld::ScopedSimWorld(std::string_view worldText, std::shared_ptr<RecordingBackend> recorder) {
    {
        std::ofstream out("World.ini", std::ios::binary | std::ios::trunc);
        out << (LinuxTestBackend() ? WithoutGapsBelowTheLastDisk(worldText) : std::string(worldText));
        // QUILLON_TEST_BRIDGE_PROFILE=sparse: the bridges of the world ignore
        // CK_COND and lack SAT protocol 15, ATA PASS-THROUGH(12) and the UDMA
        // protocols, as many bridges on a line do.
        if (SparseBridgeProfile())
            out << "\r\n[Bridge Default]\r\nCkCond = Ignored\r\nProtocol15 = 0\r\nPassThrough12 = 0\r\nUdma = 0\r\n";
    }
    world_ = sim::World::Load(".\\World.ini", error_);
    if (!world_) return;
    // QUILLON_TEST_BACKEND=linux: the same world through the linux backend and
    // the simulator's SG_IO adapter, so the suites prove the Linux path too.
    auto inner = LinuxTestBackend() ? sim::MakeLinuxBackendOnSim(world_) : sim::MakeBackend(world_);
    if (recorder) {
        recorder->ForwardTo(std::move(inner));
        installed_ = std::make_unique<ScopedBackend>(std::move(recorder));
    } else {
        installed_ = std::make_unique<ScopedBackend>(std::move(inner));
    }
}

}  // namespace qtest
