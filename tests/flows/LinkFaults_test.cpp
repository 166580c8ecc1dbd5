// A link fault in the middle of a station's erase, one slot of two: the
// faulted slot fails with its code and never sends the erase blindly again
// (only a request that never started goes again); the other slot runs its
// station as if nothing happened.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/SimDrive.h"
#include "tests/flows/MpStationFixture.h"
#include "tests/support/SimWorld.h"

namespace flowtest {
namespace {

struct LinkFaultCase {
    const char* name;
    const char* fault;       // on the erase (31h/26h) of slot 1
    int kind;                // 0 tester, 1 bridge, 2 SATA port
    const char* result;      // slot 1's result on the sim backend
    const char* linuxResult; // on the linux backend (host statuses of SG_IO)
    int erases;              // erases slot 1 sent (0: not counted)
    int linuxErases;
};
void PrintTo(const LinkFaultCase& c, std::ostream* os) { *os << c.name; }

class LinkFaultStationTest : public MpStationTest, public ::testing::WithParamInterface<LinkFaultCase> {
protected:
    // Two drives of one kind at disks 1 and 2 (slots 1 and 2).
    void TwoSlots(int kind) {
        if (kind == 0) {
            TesterWorld({1, 2});
            return;
        }
        if (kind == 1)
            UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n[Disk 2]\nKind = Bridge\nPort = 2-1.2\nDrive = 1\n");
        else
            UseWorld("[Disk 1]\nKind = SataPort\nPort = ata1\nDrive = 1\n[Disk 2]\nKind = SataPort\nPort = ata2\nDrive = 1\n");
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
    int ErasesOn(const std::string& path) const {
        int n = 0;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            const bool erase = (cdb[0] == 0xA1 && cdb[9] == 0x31 && cdb[3] == 0x26) ||
                               (cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == 0x31 && cdb[5] == 0x26);
            n += erase && call.path == path;
        }
        for (const auto& call : backend->AtaCalls())
            n += call.request.current.command == 0x31 && call.request.current.features == 0x26 && call.path == path;
        return n;
    }
};

TEST_P(LinkFaultStationTest, FaultedSlotFailsAloneWithoutABlindResend) {
    const auto& c = GetParam();
    UseStation("EraseAll");
    TwoSlots(c.kind);
    std::string error;
    ASSERT_TRUE(world->AddFault(1, c.fault, error)) << error;
    std::vector<std::thread> threads;
    for (int slot : {1, 2}) threads.emplace_back([this, slot] { RunSlot(slot); });
    for (auto& t : threads) t.join();

    const bool onLinux = qtest::LinuxTestBackend();
    EXPECT_EQ(Result(1), onLinux ? c.linuxResult : c.result) << Report(1);
    const auto path = [&](int slot) {
        return c.kind == 0 ? "\\\\.\\PhysicalDrive" + std::to_string(slot)
                           : std::string(ProgramRootDevice().Mapping[slot - 1].SymbolicLink);
    };
    const std::string path1 = path(1), path2 = path(2);
    const int erases = onLinux ? c.linuxErases : c.erases;
    if (erases > 0) {
        EXPECT_EQ(ErasesOn(path1), erases);
    }
    EXPECT_EQ(Result(2), "0_00") << Report(2);
    EXPECT_EQ(ErasesOn(path2), 1);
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
        LinkFaultCase{"BridgeDropOff", "DropOff cmd=31/26 back=500 times=1", 1, "F_E03", "F_E03", 1, 1}));

}  // namespace
}  // namespace flowtest
