#pragma once
// The registers of one ATA command as the simulated drive sees them, whichever
// wrapper carried it (SAT block, vendor block through a tester, task file).
#include <cstdint>

namespace sim {

struct AtaInput {
    uint16_t features = 0;
    uint16_t count = 0;
    uint64_t lba = 0;      // 28-bit commands: LBA low | mid << 8 | high << 16 only
    uint8_t device = 0;
    uint8_t command = 0;
    bool ext = false;      // carried in 48-bit form

    uint8_t LbaLow() const { return uint8_t(lba); }
    uint8_t LbaMid() const { return uint8_t(lba >> 8); }
    uint8_t LbaHigh() const { return uint8_t(lba >> 16); }
};

struct AtaOutput {
    uint8_t error = 0;
    uint8_t status = 0x50;
    uint8_t device = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    bool ext = false;
    uint32_t moved = 0;    // data bytes that really crossed the link, either way
    bool hung = false;     // the drive never completed (it still waits for data)
    bool completesWhenReady = false;   // the command ends only when the drive's busy time ends
    uint32_t workMs = 0;   // the drive works this long inside the command (past the time-out: the host sees one)

    uint8_t LbaLow() const { return uint8_t(lba); }
    uint8_t LbaMid() const { return uint8_t(lba >> 8); }
    uint8_t LbaHigh() const { return uint8_t(lba >> 16); }
};

enum : uint8_t {
    kStatusReady = 0x50,
    kStatusError = 0x51,
    kStatusBusy = 0xD0,
    // Error register bits.
    kErrorAbort = 0x04,
    kErrorIdNotFound = 0x10,
    kErrorUncorrectable = 0x40,
    kErrorInterfaceCrc = 0x80,
};

enum class DataPhase : uint8_t { None, In, Out };

}  // namespace sim
