#include "tests/support/SimWorld.h"

#include <cstdlib>
#include <fstream>

#include "sim/SgIoAdapter.h"

namespace qtest {

bool SparseBridgeProfile() {
    const char* profile = std::getenv("QUILLON_TEST_BRIDGE_PROFILE");
    return profile && std::string_view(profile) == "sparse";
}

ScopedSimWorld::ScopedSimWorld(std::string_view worldText, std::shared_ptr<RecordingBackend> recorder) {
    {
        std::ofstream out("World.ini", std::ios::binary | std::ios::trunc);
        out << worldText;
        // QUILLON_TEST_BRIDGE_PROFILE=sparse: the bridges of the world ignore
        // CK_COND and lack SAT protocol 15, as many bridges on a line do.
        if (SparseBridgeProfile())
            out << "\r\n[Bridge Default]\r\nCkCond = Ignored\r\nProtocol15 = 0\r\n";
    }
    world_ = sim::World::Load(".\\World.ini", error_);
    if (!world_) return;
    // QUILLON_TEST_BACKEND=linux: the same world through the linux backend and
    // the simulator's SG_IO adapter, so the suites prove the Linux path too.
    const char* backend = std::getenv("QUILLON_TEST_BACKEND");
    const bool linux = backend && std::string_view(backend) == "linux";
    auto inner = linux ? sim::MakeLinuxBackendOnSim(world_) : sim::MakeBackend(world_);
    if (recorder) {
        recorder->ForwardTo(std::move(inner));
        installed_ = std::make_unique<ScopedBackend>(std::move(recorder));
    } else {
        installed_ = std::make_unique<ScopedBackend>(std::move(inner));
    }
}

}  // namespace qtest
