#pragma once
// Profile keys of the drive's bad-block table (see sim/README.md).
#include <cstdint>
#include <string>

namespace sim {

struct BbtProfile {
    enum class State : uint8_t { Good, NoParameterMark, NoMpInfoMark, WrongChecksum, BuildFlagClear };

    uint8_t dieSlots = 0;                 // die slots per map row; fewer than the dies folds them
    bool burnedIn = true;                 // the burn-in firmware left its result record
    std::string burnInDate = "240315-01"; // burn-in firmware date, system info 352..360
    State state = State::Good;
};

}  // namespace sim
