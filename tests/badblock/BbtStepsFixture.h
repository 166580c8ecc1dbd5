#pragma once
// Bad-block steps against a simulated drive behind a USB bridge, with the
// vendor commands that reached it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/device/FixtureWorld.h"
#include "transport/SsdCommand.h"

namespace bbttest {

class BbtStepsTest : public devtest::FixtureWorldTest {
protected:
    // A bridge slot whose report has begun; its drive runs the burner code,
    // which keeps the bad-block table.
    std::unique_ptr<CSsdDevice> Slot(const std::string& extra = "") {
        auto device = BridgeSlot("RunningCode = Burner\n" + extra);
        device->AddReportLine("START", 0);
        return device;
    }
    // Vendor reads of one operation as they went over SAT: (sectors, offset).
    std::vector<std::pair<int, int>> VendorReads(uint8_t op) const {
        std::vector<std::pair<int, int>> reads;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* c = call.request.cdb;
            if (c[0] == 0xA1 && c[9] == 0x21 && c[3] == op) reads.emplace_back(c[4], c[6] | c[7] << 8);
        }
        return reads;
    }
    // A slot whose device has read the drive's system information.
    std::unique_ptr<CSsdDevice> GeometrySlot(const std::string& extra = "") {
        auto device = Slot(extra);
        EXPECT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
        backend->Clear();
        return device;
    }
    struct WriteCall {
        int sectors;
        int sector;
        std::vector<uint8_t> data;
    };
    // Vendor writes of one operation: sector count, sector number, data.
    std::vector<WriteCall> VendorWrites(uint8_t op) const {
        std::vector<WriteCall> writes;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* c = call.request.cdb;
            if (c[0] == 0xA1 && c[9] == 0x31 && c[3] == op) writes.push_back({c[4], c[6] | c[7] << 8, call.dataOut});
        }
        return writes;
    }
    // The drive's table sector of a selector, read directly.
    std::vector<uint8_t> DriveSector(CSsdDevice& device, uint8_t selector) {
        std::vector<uint8_t> sector(512, 0);
        EXPECT_TRUE(device.SetApKey(false, 300));
        EXPECT_TRUE(device.Command().ReadBbt(sector.data(), 1, selector, 0));
        return sector;
    }
    // The sequence of AP keys ("K") and vendor reads of one operation ("R").
    std::string KeysAndReads(uint8_t op) const {
        std::string seq;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* c = call.request.cdb;
            if (c[0] != 0xA1) continue;
            if (c[9] == 0xE0) seq += 'K';
            if (c[9] == 0x21 && c[3] == op) seq += 'R';
        }
        return seq;
    }
};

}  // namespace bbttest
