#pragma once
// Profile keys of the drive's bad-block table (see sim/README.md).
#include <cstdint>
#include <string>

namespace sim {

struct BbtProfile {
    enum class State : uint8_t {
        Good,
        NoParameterMark,
        NoMpInfoMark,
        WrongChecksum,
        BuildFlagClear,
        // Garbled parameter records (the drive's own layout is unchanged).
        ZeroColumns,
        ZeroPlanes,
        ZeroRows,
        RowsPastMap,
    };

    uint8_t dieSlots = 0;                 // die slots per map row; fewer than the dies folds them
    bool burnedIn = true;                 // the burn-in firmware left its result record
    std::string burnInDate = "240315-01"; // burn-in firmware date, system info 352..360
    State state = State::Good;
    // Fields of the burn-in result record ("MVRT") the burn-in firmware left.
    uint16_t runInfoFlags = 0;            // u16 at 12 (bit 1 dynamic CE, bit 2 two-pass program)
    uint8_t evenLoopRule = 0;             // low four bits of byte 14
    int32_t runInfoCeMap = -1;            // u16 at 19..20; -1: the present CEs
    uint8_t rdtMode = 0;                  // byte 27
    std::string rdtVersion = "V12x";      // burn-in firmware version, up to four characters at 50..53
    std::string firmwareBinCode = "8312"; // the firmware's bin code, system info 348..351
    bool thirdPartyBbt = true;            // the flash maker's bad-block table in every CE's area
};

}  // namespace sim
