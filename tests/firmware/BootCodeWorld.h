#pragma once
// Firmware steps against a simulated drive on a tester board or behind a USB
// bridge: the controller commands that reached the drive, decoded the same
// way for both paths (the tester carries the vendor block as built, the
// bridge a SAT ATA PASS-THROUGH(12)).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimDrive.h"
#include "tests/device/FixtureWorld.h"

namespace fwtest {

struct ControllerCommand {
    uint8_t command = 0;   // ATA command (21h, 31h, E0h, ECh ...)
    uint8_t operation = 0; // features
    uint8_t count = 0;
    uint8_t mid = 0;       // LBA mid ("byte 8")
    uint8_t high = 0;      // LBA high ("byte 9")
    std::vector<uint8_t> dataOut;

    bool Is(uint8_t c, uint8_t op) const { return command == c && operation == op; }
};

class BootCodeWorldTest : public devtest::FixtureWorldTest {
protected:
    // The drive in the slot of the mode; `extra` adds profile keys and faults.
    std::unique_ptr<CSsdDevice> Slot(bool tester, const std::string& extra) {
        tester_ = tester;
        return tester ? TesterSlot(extra) : BridgeSlot(extra);
    }
    std::shared_ptr<sim::SimDrive> Drive() const { return world->Drive(tester_ ? 3 : 1); }

    std::vector<ControllerCommand> Commands() const {
        std::vector<ControllerCommand> out;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            ControllerCommand c;
            if (cdb[0] == 0x08 && cdb[1] == 0xF2 && (cdb[2] == 0x71 || cdb[2] == 0x48)) {
                c = {cdb[4], cdb[5], cdb[6], cdb[8], cdb[9], call.dataOut};
            } else if (cdb[0] == 0xA1) {
                c = {cdb[9], cdb[3], cdb[4], cdb[6], cdb[7], call.dataOut};
            } else {
                continue;
            }
            out.push_back(std::move(c));
        }
        return out;
    }
    int Count(uint8_t command, uint8_t op) const {
        int n = 0;
        for (const auto& c : Commands()) n += c.Is(command, op);
        return n;
    }
    // {address, byte count} of every DirectWriteSram parameter block that
    // names a RAM range (not a register).
    std::vector<std::pair<uint32_t, uint32_t>> Announced() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& c : Commands())
            if (c.Is(0x31, 0x24) && c.high != 0x33 && c.dataOut.size() >= 8)
                out.emplace_back(Le32(c.dataOut, 0), Le32(c.dataOut, 4));
        return out;
    }
    static uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }

    bool tester_ = true;
};

inline std::string ModeName(bool tester) { return tester ? "Tester" : "Bridge"; }

}  // namespace fwtest
