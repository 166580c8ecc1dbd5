#pragma once
// The working context of one command inside SimDrive (shared by the files
// that hold its handlers).
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "sim/SimDrive.h"

namespace sim {

// Thrown by Cmd::Data when the host sent fewer bytes than the command
// needs: the drive keeps waiting for the rest, and the host sees a time-out.
// Execute catches it before any state of the drive changed.
struct DataOutShort {};

struct SimDrive::Cmd {
    const AtaInput& in;
    DataPhase phase;
    std::vector<uint8_t> work;   // data of the transfer, either way
    bool padDataOut = false;     // a tester board fills a missing data phase with zeros
    std::size_t taken = 0;       // data-out bytes the command consumed

    // Sectors of a standard transfer: 0 means 256 (28-bit) or 65536 (48-bit).
    uint32_t TransferSectors() const {
        if (in.count) return in.count;
        return in.ext ? 65536u : 256u;
    }
    // Vendor transfers count sectors as given (8 bits).
    uint32_t VendorSectors() const { return in.count & 0xFF; }
    uint64_t Lba() const { return in.ext ? in.lba : (in.lba & 0xFFFFFF) | uint64_t(in.device & 0x0F) << 24; }
    uint32_t Offset16() const { return uint32_t(in.LbaMid()) | uint32_t(in.LbaHigh()) << 8; }

    // The reply area of a data-in command, cleared, `bytes` long.
    std::span<uint8_t> Reply(std::size_t bytes) {
        work.assign(bytes, 0);
        return work;
    }
    // The data a data-out command brought, exactly `bytes` long. Less than
    // that never completes the command (DataOutShort), unless the board in
    // front pads it.
    std::span<const uint8_t> Data(std::size_t bytes) {
        if (work.size() < bytes) {
            if (!padDataOut) throw DataOutShort{};
            work.resize(bytes, 0);
        }
        taken = std::max(taken, bytes);
        return std::span<const uint8_t>(work).first(bytes);
    }
};

}  // namespace sim
