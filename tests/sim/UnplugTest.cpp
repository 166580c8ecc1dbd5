// The Unplug fault: a drive leaves its bay at a chosen command, as the
// control call pulls it, so a test pulls a drive mid-run without timing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "SimHost.h"
#include "portmap/CtrlDevice.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

class SimUnplug : public qtest::TempFolderTest {
protected:
    int Linked() {
        auto rec = std::make_unique<ROOT_Device>();
        std::memset(rec.get(), 0, sizeof(ROOT_Device));
        tallis::ListMvDevice(rec.get(), tallis::PortBus::Usb, tallis::SysfsTree((Folder() / "tree").string()),
                             Folder().string());
        return rec->TotalLinked;
    }
};

TEST_F(SimUnplug, TheDriveLeavesAtTheMatchingCommandAndTheTopologyFollows) {
    auto world = LoadWorld(
        "[Disk 1]\nKind = Bridge\nPort = 2-1\nFault1 = Unplug cmd=EC after=1\n"
        "[Disk 2]\nKind = Bridge\nPort = 2-2\n"
        "[Disk 3]\nKind = SataPort\nPort = ata1\nFault1 = Unplug cmd=EC\n");
    ASSERT_TRUE(world);
    std::string error;
    ASSERT_TRUE(world->KeepSysfsTree((Folder() / "tree").string(), error)) << error;
    Host host(world);
    ASSERT_EQ(Linked(), 2);
    const uint64_t generation = world->Generation();

    // after=1: the first IDENTIFY passes, the second meets an empty bay.
    EXPECT_EQ(host.Identify("/dev/sdb").size(), 512u);
    const std::vector<uint8_t> identify = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0x00, 0xEC};
    EXPECT_EQ(host.SendBlock("/dev/sdb", identify, DataDirection::In, 512).result.osError, qp::kErrorDevNotExist);
    EXPECT_FALSE(world->Disk(1)->drivePresent);
    EXPECT_GT(world->Generation(), generation);
    EXPECT_EQ(Linked(), 1) << "the topology follows";
    EXPECT_EQ(host.Send("/dev/sdb", {0x00, 0, 0, 0, 0, 0}).result.osError, qp::kErrorFileNotFound);
    // Other disks and other commands are untouched.
    EXPECT_TRUE(world->Disk(2)->drivePresent);
    EXPECT_TRUE(host.Send("/dev/sdd", {0x00, 0, 0, 0, 0, 0}).Good()) << "a SATA-port drive meets no IDENTIFY yet";
    EXPECT_EQ(host.SendBlock("/dev/sdd", identify, DataDirection::In, 512).result.osError, qp::kErrorDevNotExist);
    EXPECT_FALSE(world->Disk(3)->drivePresent);

    // Plugged back, the drive stays: the fault pulled it once.
    ASSERT_TRUE(world->SetDrivePresent(1, true));
    EXPECT_TRUE(host.SendBlock("/dev/sdb", identify, DataDirection::In, 512).Good());
    EXPECT_TRUE(world->Disk(1)->drivePresent);
}

TEST_F(SimUnplug, ATesterSlotEmptiesAndThePlainDiskRefusesTheFault) {
    auto world = LoadWorld("[Disk 1]\nKind = Tester\nFault1 = Unplug cmd=EC\n");
    ASSERT_TRUE(world);
    Host host(world);
    const std::vector<uint8_t> identify = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0x00, 0xEC};
    host.SendBlock("\\\\.\\PhysicalDrive1", identify, DataDirection::In, 512);
    EXPECT_FALSE(world->Disk(1)->drivePresent) << "the card left the tester";
    EXPECT_TRUE(world->Disk(1)) << "the board itself stays";

    std::string message;
    EXPECT_FALSE(LoadWorld("[Disk 1]\nKind = Plain\nFault1 = Unplug\n", &message));
    EXPECT_NE(message, "");
}

}  // namespace
}  // namespace simtest
