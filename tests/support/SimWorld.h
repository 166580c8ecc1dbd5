#pragma once
// A simulated world for one test: the world text is written to World.ini in
// the working folder, loaded, and installed as the storage backend until the
// object goes away: the `sim` backend, or with QUILLON_TEST_BACKEND=linux the
// `linux` backend over the simulator's SG_IO adapter; with
// QUILLON_TEST_BRIDGE_PROFILE=sparse its bridges ignore CK_COND and lack SAT
// protocol 15.
// With a recorder, the recorder is installed in front of
// the world, so a test sees every request that reached a simulated drive.
#include <memory>
#include <string>
#include <string_view>

#include "sim/World.h"
#include "tests/support/RecordingBackend.h"

namespace qtest {

// The worlds are seen through the `linux` backend (QUILLON_TEST_BACKEND=linux).
bool LinuxTestBackend();

// The bridges of the worlds ignore CK_COND and lack SAT protocol 15
// (QUILLON_TEST_BRIDGE_PROFILE=sparse): a test that needs a bridge to hand
// back the registers of the drive skips, and says so.
bool SparseBridgeProfile();

class ScopedSimWorld {
public:
    explicit ScopedSimWorld(std::string_view worldText,
                            std::shared_ptr<RecordingBackend> recorder = nullptr);

    // Null when the text did not load; Error() says why.
    const std::shared_ptr<sim::World>& World() const { return world_; }
    const std::string& Error() const { return error_; }

private:
    std::string error_;
    std::shared_ptr<sim::World> world_;
    std::unique_ptr<ScopedBackend> installed_;
};

}  // namespace qtest
