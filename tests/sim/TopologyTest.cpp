// The world's port topology as the port-mapping library walks it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "SimHost.h"
#include "portmap/CtrlDevice.h"
#include "sim/Topology.h"
#include "tests/support/TempFolder.h"

namespace simtest {
namespace {

// Writes a simulated world out as a sysfs tree in the temp folder, runs the port-mapping library
// over it and compares the disks found. The usual path is Write, then Map, then Links, which turns
// the library's links into /dev names. A change to the world shows up in Map only after another
// Write, unless KeepSysfsTree has been called, which keeps the tree in step by itself. Drives are
// plugged and unplugged through SetDrivePresent or by reloading the world file.
class SimTopology : public qtest::TempFolderTest {
protected:
    std::unique_ptr<ROOT_Device> Map(tallis::PortBus bus) {
        auto rec = std::make_unique<ROOT_Device>();
        // The library fills a caller-owned record, so it starts from all zero bytes. This holds
        // only while ROOT_Device is a plain struct; a member such as std::string would be wrecked
        // by memset.
        std::memset(rec.get(), 0, sizeof(ROOT_Device));
        tallis::ListMvDevice(rec.get(), bus, tallis::SysfsTree((Folder() / "tree").string()), Folder().string());
        return rec;
    }
    // Walks TotalMapping entries, not TotalLinked, so ports without a disk are listed too, as
    // "NULL".
    std::vector<std::string> Links(const ROOT_Device& rec) {
        std::vector<std::string> out;
        // The disk each link leads to in the written tree ("/dev/sdb").
        for (int i = 0; i < rec.TotalMapping; ++i) {
            std::string link = rec.Mapping[i].SymbolicLink;
            std::error_code ec;
            // The error code keeps a missing folder from throwing: the loop then runs zero times
            // and the link stays as it was, which is how "NULL" passes through. The path is built
            // once before the loop, so changing link inside it does no harm.
            for (const auto& e : std::filesystem::directory_iterator(Folder().string() + "/tree" + link + "/block", ec))
                link = "/dev/" + e.path().filename().string();
            out.push_back(link);
        }
        return out;
    }
    void Write(const sim::World& world) {
        std::string error;
        ASSERT_TRUE(sim::WriteSysfsTree(world, (Folder() / "tree").string(), error)) << error;
    }
};

TEST_F(SimTopology, DefaultWorldMapsTwentyFourBridgesAndFollowsUnplugAndPlug) {
    auto world = sim::World::Default();
    Write(*world);
    auto rec = Map(tallis::PortBus::Usb);
    // 24 disks run from sdb to sdy, since the system disk holds sda. Disk 3 is therefore sdd.
    EXPECT_EQ(rec->TotalLinked, 24);
    auto links = Links(*rec);
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(links.front(), "/dev/sdb");
    EXPECT_NE(std::find(links.begin(), links.end(), "/dev/sdy"), links.end());

    uint64_t before = world->Generation();
    ASSERT_TRUE(world->SetDrivePresent(3, false));
    EXPECT_GT(world->Generation(), before);
    Write(*world);
    rec = Map(tallis::PortBus::Usb);
    EXPECT_EQ(rec->TotalLinked, 23);
    links = Links(*rec);
    EXPECT_EQ(std::find(links.begin(), links.end(), "/dev/sdd"), links.end());
    // The emptied port stays in the mapping as "NULL" and does not drop out of the list.
    EXPECT_NE(std::find(links.begin(), links.end(), "NULL"), links.end());

    ASSERT_TRUE(world->SetDrivePresent(3, true));
    Write(*world);
    EXPECT_EQ(Map(tallis::PortBus::Usb)->TotalLinked, 24);

    // Every link the mapping reports is a disk the backend opens (once the
    // drive plugged in again has started up, its bridge reports it ready).
    qp::SleepMs(world->Drive(3)->Profile().powerOnReadyMs);
    Host host(world);
    for (const auto& link : Links(*Map(tallis::PortBus::Usb))) {
        if (link != "NULL") {
            EXPECT_TRUE(host.Send(link, {0x00, 0, 0, 0, 0, 0}).Good()) << link;
        }
    }
}

TEST_F(SimTopology, UsbTwoAndThreeBusesHubsAndSataPorts) {
    std::string error;
    // The port text is bus, dash, then the port path: 3-1.4.2 is bus 3, port 1, then port 4 of
    // that hub, then port 2 of the next. Disk 4 has a port but no drive, so SATA first counts one
    // link.
    auto world = LoadWorld(
              "[Disk 1]\nKind=Bridge\nPort=1-2\nUsbSpeed=2\n"
              "[Disk 2]\nKind=Bridge\nPort=3-1.4.2\n"
              "[Disk 3]\nKind=SataPort\nPort=ata1\n"
              "[Disk 4]\nKind=SataPort\nPort=ata2\nDrive=0\n", &error);
    ASSERT_TRUE(world) << error;
    Write(*world);
    EXPECT_EQ(ReadFile("tree/sys/bus/usb/devices/usb1/version"), " 2.00\n");
    EXPECT_EQ(ReadFile("tree/sys/bus/usb/devices/usb3/version"), " 3.00\n");
    // Device class 09 is a hub. The tree must hold the hubs on the way although no disk entry
    // names them.
    EXPECT_EQ(ReadFile("tree/sys/bus/usb/devices/3-1.4/bDeviceClass"), "09\n");
    auto usb = Links(*Map(tallis::PortBus::Usb));
    EXPECT_NE(std::find(usb.begin(), usb.end(), "/dev/sdb"), usb.end());
    EXPECT_NE(std::find(usb.begin(), usb.end(), "/dev/sdc"), usb.end());

    auto sata = Map(tallis::PortBus::Sata);
    EXPECT_EQ(sata->TotalLinked, 1);
    auto links = Links(*sata);
    EXPECT_NE(std::find(links.begin(), links.end(), "/dev/sdd"), links.end());
    ASSERT_TRUE(world->SetDrivePresent(4, true));
    Write(*world);
    EXPECT_EQ(Map(tallis::PortBus::Sata)->TotalLinked, 2);
}

TEST_F(SimTopology, KeptTreeFollowsControlCallsAndTheWorldFile) {
    std::string error;
    auto world = LoadWorld("[Disk 1]\nKind=Bridge\nPort=2-1\n[Disk 2]\nKind=Bridge\nPort=2-2\n", &error);
    ASSERT_TRUE(world) << error;
    ASSERT_TRUE(world->KeepSysfsTree((Folder() / "tree").string(), error)) << error;
    EXPECT_EQ(Map(tallis::PortBus::Usb)->TotalLinked, 2);
    // No Write follows: the kept tree has to change within this call.
    world->SetDrivePresent(1, false);
    EXPECT_EQ(Map(tallis::PortBus::Usb)->TotalLinked, 1);
    // Disk 1 has no Drive line and so comes back, while disk 2 goes. The count stays at 1 either
    // way, so only the link name proves that the reload took effect.
    WriteFile("World.ini", "[Disk 1]\nKind=Bridge\nPort=2-1\n[Disk 2]\nKind=Bridge\nPort=2-2\nDrive=0\n");
    ASSERT_TRUE(world->ReloadPresence(".\\World.ini", error)) << error;
    auto rec = Map(tallis::PortBus::Usb);
    EXPECT_EQ(rec->TotalLinked, 1);
    EXPECT_EQ(Links(*rec).front(), "/dev/sdb");
}

TEST_F(SimTopology, BadPortTextsAreRefusedAtLoad) {
    // In order: a bus that is no number, a missing port after the dash, one port given to two
    // disks, and a SATA port not written as ata plus a number.
    const char* bad[] = {
        "[Disk 1]\nKind=Bridge\nPort=x-1\n",
        "[Disk 1]\nKind=Bridge\nPort=2-\n",
        "[Disk 1]\nKind=Bridge\nPort=2-1\n[Disk 2]\nKind=Bridge\nPort=2-1\n",
        "[Disk 1]\nKind=SataPort\nPort=sata1\n",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(LoadWorld(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    auto mixed = LoadWorld("[Disk 1]\nKind=Bridge\nPort=2-1\nUsbSpeed=2\n[Disk 2]\nKind=Bridge\nPort=2-2\n", &error);
    ASSERT_TRUE(mixed) << error;
    // Both disks are on bus 2 but at different USB speeds. Each line is valid alone, so loading
    // passes and the clash is reported when the tree is written.
    EXPECT_FALSE(sim::WriteSysfsTree(*mixed, (Folder() / "tree").string(), error));
    EXPECT_NE(error.find("USB 2 and USB 3"), std::string::npos);
}

}  // namespace
}  // namespace simtest
