// The simulator's world file over arbitrary settings text: a world or a
// message, never both, never neither.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "sim/World.h"

// The clock reads this variable once, at its first use, so it has to be set before any input runs;
// the last argument replaces a value already in the environment.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QUILLON_TIME_SCALE", "0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string file = qfuzz::ScratchFolder() + "/World.ini";
    qfuzz::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    std::string error;
    const auto world = sim::World::Load(file, error);
    if (!world) {
        // `error` starts empty, so any text in it comes from this load.
        qfuzz::Check(!error.empty(), "a world file was refused without a message");
        return 0;
    }
    qfuzz::Check(error.empty(), "a world loaded with a message:", error);
    // The results are dropped; the loop only runs the lookups for every disk that loaded.
    for (const auto& disk : world->Disks()) {
        (void)world->DiskSectors(disk.number);
        (void)sim::DeviceName(disk.number);
    }
    return 0;
}
