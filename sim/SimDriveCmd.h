#pragma once
// The working context of one command inside SimDrive (shared by the files
// that hold its handlers).
#include <cstring>
#include <span>
#include <vector>

#include "sim/SimDrive.h"

namespace sim {

struct SimDrive::Cmd {
    const AtaInput& in;
    DataPhase phase;
    std::vector<uint8_t> work;   // data of the transfer, either way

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
    // The data a data-out command brought, exactly `bytes` long (zeros where
    // the host sent less).
    std::span<const uint8_t> Data(std::size_t bytes) {
        if (work.size() < bytes) work.resize(bytes, 0);
        return std::span<const uint8_t>(work).first(bytes);
    }
};

}  // namespace sim
