#pragma once
// Device tests against a simulated world seen through the recorder: a step's
// result and what reached the tester board and the drive, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDrive.h"
#include "sim/World.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/SimWorld.h"
#include "transport/TallisLib.h"

namespace devtest {

class FixtureWorldTest : public DeviceTest {
protected:
    // A tester board at disk 3 holding (or not) a drive; `extra` adds keys
    // to its section (tester keys, profile keys, fault lines).
    std::unique_ptr<CSsdDevice> TesterSlot(const std::string& extra = "", int drivePresent = 1) {
        UseWorld("[Disk 3]\nKind = Tester\nDrive = " + std::to_string(drivePresent) + "\n" + extra);
        UsbBridgeMode = 0;
        return StationDevice(3);
    }
    // A USB bridge at disk 1, mapped as port-mapping entry 1.
    std::unique_ptr<CSsdDevice> BridgeSlot(const std::string& extra = "") {
        UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n" + extra);
        UsbBridgeMode = 1;
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
        return StationDevice(1);
    }
    void UseWorld(const std::string& text) {
        simulation = std::make_unique<qtest::ScopedSimWorld>(text, backend);
        world = simulation->World();
        ASSERT_TRUE(world) << simulation->Error();
    }
    void TearDown() override {
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        DeviceTest::TearDown();
    }

    // The board blocks and forwarded commands that reached the disk, by name:
    // "50/00" a board query (card detect), "84/01" card power on, "85" card
    // reset, "90" tester reset, "99" short test, "A0" the page, "ATA/EC" an
    // ATA command carried in a vendor block, "ATA/21/14" a vendor command and
    // its operation.
    std::vector<std::string> Sent() const {
        std::vector<std::string> names;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            char text[16];
            if (cdb[0] == 0x08 && cdb[1] == 0xF2 && (cdb[2] == 0x71 || cdb[2] == 0x48) &&
                (cdb[4] == 0x21 || cdb[4] == 0x31))
                std::snprintf(text, sizeof text, "ATA/%02X/%02X", cdb[4], cdb[5]);  // vendor command and operation
            else if (cdb[0] == 0x08 && cdb[1] == 0xF2 && (cdb[2] == 0x71 || cdb[2] == 0x48))
                std::snprintf(text, sizeof text, "ATA/%02X", cdb[4]);
            else if (cdb[0] == 0x08 && cdb[1] == 0xF2 && (cdb[2] == 0x50 || cdb[2] == 0x84))
                std::snprintf(text, sizeof text, "%02X/%02X", cdb[2], cdb[3]);
            else if (cdb[0] == 0x08 && cdb[1] == 0xF2)
                std::snprintf(text, sizeof text, "%02X", cdb[2]);
            else
                std::snprintf(text, sizeof text, "SCSI/%02X", cdb[0]);
            names.push_back(text);
        }
        return names;
    }
    int CountSent(const std::string& name) const {
        int n = 0;
        for (const auto& s : Sent()) n += s == name;
        return n;
    }
    // The blocks of one kind, whole.
    std::vector<std::vector<uint8_t>> Blocks(uint8_t third) const {
        std::vector<std::vector<uint8_t>> blocks;
        for (const auto& call : backend->ScsiCalls())
            if (call.request.cdb[0] == 0x08 && call.request.cdb[1] == 0xF2 && call.request.cdb[2] == third)
                blocks.emplace_back(call.request.cdb, call.request.cdb + 16);
        return blocks;
    }

    std::shared_ptr<sim::World> world;
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

}  // namespace devtest
