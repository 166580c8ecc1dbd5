// A link fault in the middle of a station's long drive command (EraseAll's
// erase; MP's pre-format and flash programming; the burn-in station's
// pre-format), one slot of two: the faulted
// slot fails with the step's code (unless the drive finished the work and
// says so) and never sends the command blindly again (only a request that
// never started goes again); the other slot runs its station as if nothing
// happened.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "sim/SimDrive.h"
#include "tests/flows/MpStationFixture.h"
#include "tests/support/SimWorld.h"

namespace flowtest {
namespace {

struct LinkFaultCase {
    const char* name;
    const char* fault;       // on slot 1's command 31h/`operation`
    int kind;                // 0 tester, 1 bridge, 2 SATA port
    const char* result;      // slot 1's result on the sim backend
    const char* linuxResult; // on the linux backend (host statuses of SG_IO)
    int sends;               // times slot 1 sent the command (0: not counted)
    int linuxSends;
    const char* station = "EraseAll";
    uint8_t operation = 0x26;  // 26h erase, 08h pre-format, 41h flash programming
    const char* driveKeys = "";  // profile keys of both drives
};
void PrintTo(const LinkFaultCase& c, std::ostream* os) { *os << c.name; }

class LinkFaultStationTest : public MpStationTest, public ::testing::WithParamInterface<LinkFaultCase> {
protected:
    // Two drives of one kind at disks 1 and 2 (slots 1 and 2).
    void TwoSlots(int kind, const std::string& keys) {
        if (kind == 0) {
            TesterWorld({1, 2}, keys);
            return;
        }
        const std::string disk = kind == 1 ? "Kind = Bridge\nPort = 2-1." : "Kind = SataPort\nPort = ata";
        UseWorld("[Disk 1]\n" + disk + "1\nDrive = 1\n" + keys + "[Disk 2]\n" + disk + "2\nDrive = 1\n" + keys);
        UsbBridgeMode = 1;
        SataPortMode = kind == 2 ? 1 : 0;
        for (int slot : {1, 2}) {
            ROOT_Mapping& entry = ProgramRootDevice().Mapping[slot - 1];
            std::memset(&entry, 0, sizeof entry);
            // A SATA port's link is its SCSI device, which stays with the port.
            const std::string h = std::to_string(slot + 2);
            const std::string link = kind == 1 ? "/dev/" + sim::DeviceName(uint32_t(slot))
                                               : "/sys/class/ata_port/ata" + std::to_string(slot) + "/device/host" + h +
                                                     "/target" + h + ":0:0/" + h + ":0:0:0";
            std::memcpy(entry.SymbolicLink, link.c_str(), link.size());
        }
    }
    void TearDown() override {
        SataPortMode = 0;
        MpStationTest::TearDown();
    }
    // Vendor writes 31h/`operation` that reached `path`: in tester blocks,
    // ATA PASS-THROUGH(12) and (16), or the ATA path of a SATA port.
    int SendsOn(const std::string& path, uint8_t operation) const {
        int n = 0;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            const bool sent = (cdb[0] == 0xA1 && cdb[9] == 0x31 && cdb[3] == operation) ||
                              (cdb[0] == 0x85 && cdb[14] == 0x31 && cdb[4] == operation) ||
                              (cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == 0x31 &&
                               cdb[5] == operation);
            n += sent && call.path == path;
        }
        for (const auto& call : backend->AtaCalls())
            n += call.request.current.command == 0x31 && call.request.current.features == operation &&
                 call.path == path;
        return n;
    }
};

TEST_P(LinkFaultStationTest, FaultedSlotFailsAloneWithoutABlindResend) {
    const auto& c = GetParam();
    UseStation(c.station);
    TwoSlots(c.kind, c.driveKeys);
    std::string error;
    ASSERT_TRUE(world->AddFault(1, c.fault, error)) << error;
    // Each slot on its own virtual clock, as the station's worker pool runs
    // them: slot 1's time-out must not move slot 2's deadlines.
    const uint64_t start = qp::ThreadClockStart();
    std::vector<std::thread> threads;
    for (int slot : {1, 2})
        threads.emplace_back([this, slot, start] {
            qp::ThreadClockScope clock(start);
            RunSlot(slot);
        });
    for (auto& t : threads) t.join();

    const bool onLinux = qtest::LinuxTestBackend();
    EXPECT_EQ(Result(1), onLinux ? c.linuxResult : c.result) << Report(1);
    const auto path = [&](int slot) {
        return c.kind == 0 ? "\\\\.\\PhysicalDrive" + std::to_string(slot)
                           : std::string(ProgramRootDevice().Mapping[slot - 1].SymbolicLink);
    };
    const std::string path1 = path(1), path2 = path(2);
    const int sends = onLinux ? c.linuxSends : c.sends;
    if (sends > 0) {
        EXPECT_EQ(SendsOn(path1, c.operation), sends);
    }
    EXPECT_EQ(Result(2), "0_00") << Report(2);
    EXPECT_EQ(SendsOn(path2, c.operation), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFaultStationTest,
    ::testing::Values(
        // The erase ran, the host timed out: never sent again.
        LinkFaultCase{"TesterTimeoutExecuted", "TimeoutExecuted cmd=31/26 times=1", 0, "F_E03", "F_E03", 1, 1},
        LinkFaultCase{"BridgeTimeoutExecuted", "TimeoutExecuted cmd=31/26 times=1", 1, "F_E03", "F_E03", 1, 1},
        LinkFaultCase{"SataTimeoutExecuted", "TimeoutExecuted cmd=31/26 times=1", 2, "F_E03", "F_E03", 1, 1},
        // The request died in a link reset before it ran. The platform says
        // so (never started: sent again, but the drive lost its unlock in the
        // reset and refuses every try); SG_IO only says a reset happened
        // (DID_RESET: it may have run, so it is not sent again).
        LinkFaultCase{"TesterLinkReset", "LinkReset cmd=31/26 times=1", 0, "F_E03", "F_E03", 0, 1},
        LinkFaultCase{"BridgeLinkReset", "LinkReset cmd=31/26 times=1", 1, "F_E03", "F_E03", 0, 1},
        // The bridge dropped off mid-erase: gone, and back as another disk.
        LinkFaultCase{"BridgeDropOff", "DropOff cmd=31/26 back=500 times=1", 1, "F_E03", "F_E03", 1, 1},
        // MP's pre-format (31h/08h). Its verdict is the result sector read
        // afterwards, never the transfer: a format that ran to its end before
        // the host gave up passes (the final tests then read its InfoBlock
        // back), and it is never formatted twice.
        LinkFaultCase{"PreFormatTesterTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 0, "0_00", "0_00", 1, 1, "MP", 0x08},
        LinkFaultCase{"PreFormatBridgeTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 1, "0_00", "0_00", 1, 1, "MP", 0x08},
        LinkFaultCase{"PreFormatSataTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 2, "0_00", "0_00", 1, 1, "MP", 0x08},
        // Cut off by a reset: the drive keeps nothing and its result sector
        // says so (the platform's never-started request gets one more try,
        // which the drive refuses without its unlock).
        LinkFaultCase{"PreFormatTesterLinkReset", "LinkReset cmd=31/08 times=1", 0, "F_H07", "F_H07", 2, 1, "MP", 0x08},
        LinkFaultCase{"PreFormatBridgeLinkReset", "LinkReset cmd=31/08 times=1", 1, "F_H07", "F_H07", 2, 1, "MP", 0x08},
        LinkFaultCase{"PreFormatSataLinkReset", "LinkReset cmd=31/08 times=1", 2, "F_H07", "F_H07", 2, 1, "MP", 0x08},
        // Gone mid-format: a bridge is back as another disk, so its slot
        // cannot even unlock the result; a SATA port's disk is back on its
        // port with no format kept.
        LinkFaultCase{"PreFormatBridgeDropOff", "DropOff cmd=31/08 back=500 times=1", 1, "I_H01", "I_H01", 1, 1, "MP", 0x08},
        LinkFaultCase{"PreFormatSataDropOff", "DropOff cmd=31/08 back=500 times=1", 2, "F_H07", "F_H07", 1, 1, "MP", 0x08},
        // MP's flash programming (31h/41h): the programming command failed
        // is the step's end, whatever the drive did with it.
        LinkFaultCase{"ProgramTesterTimeoutExecuted", "TimeoutExecuted cmd=31/41 times=1", 0, "I_F28", "I_F28", 1, 1, "MP", 0x41},
        LinkFaultCase{"ProgramBridgeTimeoutExecuted", "TimeoutExecuted cmd=31/41 times=1", 1, "I_F28", "I_F28", 1, 1, "MP", 0x41},
        LinkFaultCase{"ProgramSataTimeoutExecuted", "TimeoutExecuted cmd=31/41 times=1", 2, "I_F28", "I_F28", 1, 1, "MP", 0x41},
        LinkFaultCase{"ProgramTesterLinkReset", "LinkReset cmd=31/41 times=1", 0, "I_F28", "I_F28", 2, 1, "MP", 0x41},
        LinkFaultCase{"ProgramBridgeLinkReset", "LinkReset cmd=31/41 times=1", 1, "I_F28", "I_F28", 2, 1, "MP", 0x41},
        LinkFaultCase{"ProgramSataLinkReset", "LinkReset cmd=31/41 times=1", 2, "I_F28", "I_F28", 2, 1, "MP", 0x41},
        LinkFaultCase{"ProgramBridgeDropOff", "DropOff cmd=31/41 back=500 times=1", 1, "I_F28", "I_F28", 1, 1, "MP", 0x41},
        LinkFaultCase{"ProgramSataDropOff", "DropOff cmd=31/41 back=500 times=1", 2, "I_F28", "I_F28", 1, 1, "MP", 0x41},
        // The burn-in station's pre-format (the settings record) the same way.
        LinkFaultCase{"RdtPreFormatTesterTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 0, "0_00", "0_00", 1, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatBridgeTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 1, "0_00", "0_00", 1, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatSataTimeoutExecuted", "TimeoutExecuted cmd=31/08 times=1", 2, "0_00", "0_00", 1, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatTesterLinkReset", "LinkReset cmd=31/08 times=1", 0, "F_H07", "F_H07", 2, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatBridgeLinkReset", "LinkReset cmd=31/08 times=1", 1, "F_H07", "F_H07", 2, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatSataLinkReset", "LinkReset cmd=31/08 times=1", 2, "F_H07", "F_H07", 2, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatBridgeDropOff", "DropOff cmd=31/08 back=500 times=1", 1, "I_H01", "I_H01", 1, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"},
        LinkFaultCase{"RdtPreFormatSataDropOff", "DropOff cmd=31/08 back=500 times=1", 2, "F_H07", "F_H07", 1, 1, "RDT", 0x08, "FirmwareBinCode = 7312\n"}));

}  // namespace
}  // namespace flowtest
