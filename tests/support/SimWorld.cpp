#include "tests/support/SimWorld.h"

#include <fstream>

namespace qtest {

ScopedSimWorld::ScopedSimWorld(std::string_view worldText, std::shared_ptr<RecordingBackend> recorder) {
    {
        std::ofstream out("World.ini", std::ios::binary | std::ios::trunc);
        out << worldText;
    }
    world_ = sim::World::Load(".\\World.ini", error_);
    if (!world_) return;
    if (recorder) {
        recorder->ForwardTo(sim::MakeBackend(world_));
        installed_ = std::make_unique<ScopedBackend>(std::move(recorder));
    } else {
        installed_ = std::make_unique<ScopedBackend>(sim::MakeBackend(world_));
    }
}

}  // namespace qtest
