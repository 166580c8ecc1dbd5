// The port walk over fake sysfs trees, the record it fills and the two logs.
#include "FakeSysfs.h"
#include "portmap/CtrlDevice.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using tallis_test::FakeSysfs;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string DataFile(const std::string& name) {
  return ReadFile(std::string(QUILLON_TEST_DATA) + "/portmap/" + name);
}

class PortWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work + "/Configuration/System");
    rec = std::make_unique<ROOT_Device>();
    std::memset(rec.get(), 0xEE, sizeof *rec);  // the call must clear what it does not set
  }

  void List(tallis::PortBus bus = tallis::PortBus::Usb, bool log = true) {
    rec->LogEnable = log ? 1 : 0;
    tallis::ListMvDevice(rec.get(), bus, tallis::SysfsTree(sys.Root()), work);
  }

  std::string Node(int i) const { return rec->Port[i].NodeName; }
  // The disk a port's link leads to ("/dev/sdc"); the link form itself is
  // checked in LinksNameThePortAndTheScsiAddress.
  std::string Link(int i) const { return sys.Disks(rec->Port[i].SymbolicLink); }
  std::string MappingLink(int i) const { return sys.Disks(rec->Mapping[i].SymbolicLink); }
  std::string RootLog() const { return sys.Disks(ReadFile(work + "/Configuration/System/pSlRootDevInfo.log")); }
  std::string MappingLog() const { return sys.Disks(ReadFile(work + "/Configuration/System/pSlMapping.log")); }

  // Every byte past the filled entries is zero.
  void ExpectZeroTail() const {
    const auto* raw = reinterpret_cast<const unsigned char*>(rec.get());
    const std::size_t portEnd = offsetof(ROOT_Device, Port) + rec->TotalPort * sizeof(ROOT_Port);
    for (std::size_t i = portEnd; i < offsetof(ROOT_Device, Mapping); ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
    const std::size_t mapEnd = offsetof(ROOT_Device, Mapping) + rec->TotalMapping * sizeof(ROOT_Mapping);
    for (std::size_t i = mapEnd; i < sizeof(ROOT_Device); ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(raw[3], 0);
  }

  qtest::ScopedTempFolder tmp;
  FakeSysfs sys{(tmp.Path() / "root").string()};
  std::string work = (tmp.Path() / "work").string();
  std::unique_ptr<ROOT_Device> rec;
};

// One bench: a USB 2 root hub with its USB 3 twin, an empty socket, a UAS
// bridge that came up at SuperSpeed, a hub with two bridges, a keyboard and an
// empty port, and a bridge whose disk is not there; plus a USB 1.1 root hub.
void WriteBench(const FakeSysfs& sys) {
  sys.RootHub(1, "2.00", 4);
  sys.RootHub(2, "3.00", 4);
  for (int p = 1; p <= 4; ++p) sys.Peer("usb1", p, "usb2", p);
  sys.Bridge("2-2", "62", "sde");
  sys.Hub("1-3", 4);
  sys.Bridge("1-3.2", "50", "sdc");
  sys.Device("1-3.3", "USB Keyboard");
  sys.File("sys/bus/usb/devices/1-3.3/1-3.3:1.0/bInterfaceClass", "03\n");
  sys.Bridge("1-3.4", "62", "sdd");
  sys.Device("1-4", "USB Flash Disk");
  sys.Storage("1-4", "50", "");
  sys.RootHub(3, "1.10", 2);
  sys.Bridge("3-1", "50", "sdf");
}

TEST_F(PortWalk, BenchFillsRecordAndLogsInWalkOrder) {
  WriteBench(sys);
  List();

  ASSERT_EQ(rec->TotalPort, 8u);
  const char* nodes[] = {"11", "12", "13", "1301", "1302", "1303", "1304", "14"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Node(i), nodes[i]) << i;
  EXPECT_EQ(rec->Port[2].IsHub, 1);
  EXPECT_EQ(rec->Port[1].IsMassStorage, 1);
  EXPECT_EQ(Link(1), "/dev/sde");  // the USB 3 side of socket 2 is still port 12
  EXPECT_EQ(Link(4), "/dev/sdc");
  EXPECT_EQ(Link(6), "/dev/sdd");
  EXPECT_EQ(rec->Port[5].IsMassStorage, 0);  // keyboard
  EXPECT_EQ(rec->Port[7].IsMassStorage, 1);  // mass storage, but no disk
  EXPECT_EQ(Link(7), "");

  EXPECT_EQ(rec->TotalMapping, 6);
  EXPECT_EQ(rec->TotalLinked, 3);
  EXPECT_STREQ(rec->Mapping[0].NodeName, "12");
  EXPECT_EQ(MappingLink(0), "/dev/sde");
  EXPECT_STREQ(rec->Mapping[1].NodeName, "1301");
  EXPECT_STREQ(rec->Mapping[1].SymbolicLink, "NULL");
  EXPECT_STREQ(rec->Mapping[5].NodeName, "14");
  EXPECT_STREQ(rec->Mapping[5].SymbolicLink, "NULL");
  EXPECT_EQ(rec->LogEnable, 0);
  ExpectZeroTail();

  EXPECT_EQ(RootLog(), DataFile("bench_pSlRootDevInfo.log"));
  EXPECT_EQ(MappingLog(), DataFile("bench_pSlMapping.log"));
}

TEST_F(PortWalk, TraceOfTheBenchMatchesExpectedFile) {
  WriteBench(sys);
  std::ofstream(work + "/dout.log").flush();
  List();
  EXPECT_EQ(sys.Disks(ReadFile(work + "/dout.log")), DataFile("bench_dout.log"));
}

TEST_F(PortWalk, TraceSwitchedOffWritesOnlyTheStartLines) {
  WriteBench(sys);
  std::ofstream(work + "/dout.log").flush();
  List(tallis::PortBus::Usb, false);
  EXPECT_EQ(ReadFile(work + "/dout.log"), "Ver 1.1\nWindows 7\n");
  EXPECT_FALSE(fs::exists(work + "/Configuration/System/pSlMapping.log"));
  EXPECT_EQ(rec->TotalPort, 8u);  // the record is filled all the same
}

TEST_F(PortWalk, NoTraceFileMeansNoneIsCreated) {
  WriteBench(sys);
  List();
  EXPECT_FALSE(fs::exists(work + "/dout.log"));
}

TEST_F(PortWalk, NullRecordDoesNothing) {
  WriteBench(sys);
  std::ofstream(work + "/dout.log").flush();
  tallis::ListMvDevice(nullptr, tallis::PortBus::Usb, tallis::SysfsTree(sys.Root()), work);
  EXPECT_EQ(ReadFile(work + "/dout.log"), "");
  EXPECT_FALSE(fs::exists(work + "/Configuration/System/pSlRootDevInfo.log"));
}

TEST_F(PortWalk, NoControllersGiveAnEmptyRecordAndEmptyLogs) {
  fs::create_directories(sys.Root() + "/sys/bus/usb/devices");
  List();
  EXPECT_EQ(rec->TotalPort, 0u);
  EXPECT_EQ(rec->TotalMapping, 0);
  ExpectZeroTail();
  EXPECT_TRUE(fs::exists(work + "/Configuration/System/pSlRootDevInfo.log"));
  EXPECT_EQ(RootLog(), "");
  EXPECT_EQ(MappingLog(), "");
}

TEST_F(PortWalk, MissingLogFolderStillFillsTheRecord) {
  WriteBench(sys);
  fs::remove_all(work + "/Configuration");
  List();
  EXPECT_EQ(rec->TotalPort, 8u);
  EXPECT_EQ(rec->TotalLinked, 3);
}

TEST_F(PortWalk, NoDiskAnywhereLeavesMappingEmpty) {
  sys.RootHub(1, "2.00", 3);
  sys.Device("1-2", "USB Keyboard");
  List();
  EXPECT_EQ(rec->TotalPort, 3u);
  EXPECT_EQ(rec->TotalMapping, 0);
  EXPECT_EQ(rec->TotalLinked, 0);
  EXPECT_EQ(RootLog(), "11=NULL\r\n12=NULL\r\n13=NULL\r\n");
  EXPECT_EQ(MappingLog(), "");
  ExpectZeroTail();
}

TEST_F(PortWalk, UsbHubPairFollowsPeersIntoTheSuperSpeedSide) {
  // A USB 3 hub shows up on both root hubs; its bridge came up at SuperSpeed.
  sys.RootHub(1, "2.00", 2);
  sys.RootHub(2, "3.00", 2);
  sys.Peer("usb1", 1, "usb2", 1);
  sys.Peer("usb1", 2, "usb2", 2);
  sys.Hub("1-2", 2);
  sys.Hub("2-2", 2);
  sys.Peer("1-2", 1, "2-2", 1);
  sys.Peer("1-2", 2, "2-2", 2);
  sys.Bridge("2-2.2", "62", "sdb");
  List();
  ASSERT_EQ(rec->TotalPort, 4u);
  EXPECT_EQ(Node(1), "12");
  EXPECT_EQ(rec->Port[1].IsHub, 1);
  EXPECT_EQ(Node(3), "1202");
  EXPECT_EQ(Link(3), "/dev/sdb");
}

TEST_F(PortWalk, UsbThreeRootHubWithoutPeersIsItsOwnController) {
  sys.RootHub(1, "2.00", 1);
  sys.RootHub(2, "3.00", 2);
  sys.Bridge("2-2", "62", "sdb");
  List();
  ASSERT_EQ(rec->TotalPort, 3u);
  EXPECT_EQ(Node(0), "11");
  EXPECT_EQ(Node(2), "22");
  EXPECT_EQ(Link(2), "/dev/sdb");
}

TEST_F(PortWalk, PairedSocketsOfAnUnfoldedUsbThreeRootHubAreListedOnce) {
  // Port 2 of the USB 3 root hub has no USB 2 twin, so that root hub stays a
  // controller of its own; socket 1 still belongs to the USB 2 side.
  sys.RootHub(1, "2.00", 2);
  sys.RootHub(2, "3.00", 2);
  sys.Peer("usb1", 1, "usb2", 1);
  sys.Bridge("2-1", "62", "sdb");
  sys.Bridge("2-2", "62", "sdc");
  List();
  ASSERT_EQ(rec->TotalPort, 4u);
  EXPECT_EQ(Node(0), "11");
  EXPECT_EQ(Link(0), "/dev/sdb");
  EXPECT_EQ(Node(2), "21");
  EXPECT_EQ(Link(2), "");
  EXPECT_EQ(rec->Port[2].IsMassStorage, 0);
  EXPECT_EQ(Node(3), "22");
  EXPECT_EQ(Link(3), "/dev/sdc");
  EXPECT_EQ(rec->TotalLinked, 2);
  EXPECT_EQ(MappingLog(), "11=/dev/sdb\r\n12=NULL\r\n21=NULL\r\n22=/dev/sdc\r\n");
}

TEST_F(PortWalk, TenRootHubsGiveUniqueNames) {
  for (int bus = 1; bus <= 10; ++bus) sys.RootHub(bus, "2.00", 1);
  sys.Bridge("10-1", "50", "sdb");
  List();
  ASSERT_EQ(rec->TotalPort, 10u);
  EXPECT_EQ(Node(0), "11");
  EXPECT_EQ(Node(8), "91");
  EXPECT_EQ(Node(9), "A1");
  EXPECT_EQ(Link(9), "/dev/sdb");
}

TEST_F(PortWalk, HubAtPortTwelveGivesTheShortNameAfterIt) {
  sys.RootHub(1, "2.00", 13);
  sys.Hub("1-12", 1);
  List();
  ASSERT_EQ(rec->TotalPort, 14u);
  EXPECT_EQ(Node(11), "1C");
  EXPECT_EQ(Node(12), "1C001");
  EXPECT_EQ(Node(13), "10D");
}

TEST_F(PortWalk, NeverMoreThan128Ports) {
  for (int bus = 1; bus <= 3; ++bus) sys.RootHub(bus, "2.00", 60);
  sys.Bridge("3-60", "50", "sdb");
  List();
  EXPECT_EQ(rec->TotalPort, 128u);
  EXPECT_EQ(Node(127), "38");  // port 8 of the third root hub is the 128th
  ExpectZeroTail();
}

TEST_F(PortWalk, GarbledAttributesAreSkippedNotTrusted) {
  sys.RootHub(1, "2.00", 2);
  sys.File("sys/bus/usb/devices/usb1/maxchild", "many\n");  // unreadable port count
  sys.RootHub(2, "2.00", 1);
  sys.Hub("2-1", 1);
  sys.File("sys/bus/usb/devices/2-1/maxchild", "-3\n");
  sys.File("sys/bus/usb/devices/usb2/2-0:1.0/usb2-port1/peer", "nonsense");
  List();
  ASSERT_EQ(rec->TotalPort, 1u);  // root hub 1 contributes nothing; the hub has no ports
  EXPECT_EQ(Node(0), "21");
  EXPECT_EQ(rec->Port[0].IsHub, 1);
}

TEST_F(PortWalk, HostileTreeNeitherHangsNorOverrunsTheFields) {
  sys.RootHub(1, "2.00", 3);
  // Port counts that are no files: a fifo would block a plain read, an
  // endless device would never end one.
  const std::string devices = sys.Root() + "/sys/bus/usb/devices/";
  sys.RootHub(2, "2.00", 1);
  fs::remove(devices + "usb2/maxchild");
  ASSERT_EQ(::mkfifo((devices + "usb2/maxchild").c_str(), 0600), 0);
  sys.RootHub(3, "2.00", 1);
  fs::remove(devices + "usb3/maxchild");
  sys.Link("sys/bus/usb/devices/usb3/maxchild", "/dev/zero");
  // A hub whose port 1 names, through its peer link, the hub itself; and a
  // peer link that loops on itself.
  sys.Hub("1-1", 1);
  sys.Link("sys/bus/usb/devices/1-1/1-1:1.0/1-1-port1/peer", "../../usb1/1-0:1.0/usb1-port1");
  sys.Link("sys/bus/usb/devices/usb1/1-0:1.0/usb1-port2/peer", "peer");
  // A disk with a name far longer than any the kernel gives (the link names
  // its SCSI device, so it still fits the field), and a product text far
  // longer than a description.
  sys.Bridge("1-3", "50", std::string(255, 'd'));
  sys.File("sys/bus/usb/devices/1-3/product", std::string(10000, 'p') + "\n");
  // Many SCSI hosts whose names no sort order can trip over.
  for (const char* h : {"host10", "host9", "host1x", "host", "host01", "host1", "host99999999999", "hostx1"})
    for (int i = 0; i < 4; ++i)
      fs::create_directories(devices + "1-3/1-3:1.0/" + h + std::string(i, 'z'));

  List();
  // The self-naming hub is followed as deep as hubs nest, no deeper: a hub
  // record per level, then root ports 2 and 3.
  ASSERT_EQ(rec->TotalPort, static_cast<std::uint32_t>(tallis::HUB_DEPTH_MAX) + 2);
  EXPECT_EQ(Node(rec->TotalPort - 1), "13");
  EXPECT_EQ(rec->Port[rec->TotalPort - 1].IsMassStorage, 1);
  ExpectZeroTail();
  for (std::uint32_t i = 0; i < rec->TotalPort; ++i) {
    EXPECT_LT(strnlen(rec->Port[i].NodeName, ROOT_TEXT_MAX), ROOT_TEXT_MAX);
    EXPECT_LT(strnlen(rec->Port[i].SymbolicLink, ROOT_TEXT_MAX), ROOT_TEXT_MAX);
  }
  EXPECT_EQ(rec->TotalLinked, 1);
  EXPECT_EQ(Link(rec->TotalPort - 1), "/dev/" + std::string(255, 'd'));
}

TEST_F(PortWalk, SataPortsByController) {
  sys.AtaPort(1, 1, "sda", "0000:00:1f.2");
  sys.AtaPort(2, 2, "", "0000:00:1f.2");
  sys.AtaPort(3, 3, "sdb", "0000:00:1f.2");
  sys.AtaPort(7, 1, "sdc", "0000:03:00.0");
  List(tallis::PortBus::Sata);
  ASSERT_EQ(rec->TotalPort, 4u);
  EXPECT_EQ(Node(0), "11");
  EXPECT_EQ(Link(0), "/dev/sda");
  EXPECT_EQ(rec->Port[0].IsMassStorage, 1);
  EXPECT_EQ(Node(1), "12");
  EXPECT_EQ(rec->Port[1].IsMassStorage, 0);
  EXPECT_EQ(Node(3), "21");
  EXPECT_EQ(Link(3), "/dev/sdc");
  EXPECT_EQ(RootLog(), "11=/dev/sda\r\n12=NULL\r\n13=/dev/sdb\r\n21=/dev/sdc\r\n");
  EXPECT_EQ(MappingLog(), "11=/dev/sda\r\n12=NULL\r\n13=/dev/sdb\r\n21=/dev/sdc\r\n");
  EXPECT_EQ(rec->TotalLinked, 3);
}

TEST_F(PortWalk, SataTreeWithoutLinksIsOneController) {
  sys.AtaPort(1, 1, "");
  sys.AtaPort(2, 2, "sdb");
  List(tallis::PortBus::Sata);
  ASSERT_EQ(rec->TotalPort, 2u);
  EXPECT_EQ(Node(1), "12");
  EXPECT_EQ(Link(1), "/dev/sdb");
  EXPECT_EQ(MappingLog(), "12=/dev/sdb\r\n");
}

// The link names the port and the SCSI address, never a bare sdX name that
// the kernel hands to the next disk that comes.
TEST_F(PortWalk, LinksNameThePortAndTheScsiAddress) {
  sys.RootHub(1, "2.00", 2);
  sys.Storage("1-2", "50", "sdb", 6);
  sys.Device("1-2", "USB3.0 to SATA Bridge");
  List();
  EXPECT_EQ(std::string(rec->Port[1].SymbolicLink),
            "/sys/bus/usb/devices/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0");
  EXPECT_STREQ(rec->Mapping[0].SymbolicLink, rec->Port[1].SymbolicLink);

  sys.AtaPort(3, 3, "sdc");
  List(tallis::PortBus::Sata);
  ASSERT_EQ(rec->TotalLinked, 1);
  const std::string link = rec->Mapping[0].SymbolicLink;
  EXPECT_EQ(link.rfind("/sys/class/ata_port/ata3/device/host", 0), 0u) << link;
  EXPECT_EQ(sys.Disks(link), "/dev/sdc");
}

}  // namespace
