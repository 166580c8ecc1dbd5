// Disk events: a change probe that moves makes the watcher enumerate once and
// report each disk link that came or went; the Linux probe follows the block
// devices of a sysfs tree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/TempFolder.h"
#include "ui/production/DiskEvents.h"

using namespace production;

namespace {

TEST(DiskEventWatcher, ReportsLinksThatCameAndWentOnlyWhenTheProbeMoves)
{
    std::vector<std::string> links = {"/l/a", "/l/b"};
    int enumerations = 0;
    PortMapService service([&](ROOT_Device* r) {
        ++enumerations;
        for (std::size_t k = 0; k < links.size(); ++k)
            std::strncpy(r->Mapping[k].SymbolicLink, links[k].c_str(), ROOT_TEXT_MAX - 1);
        r->TotalMapping = static_cast<int32_t>(links.size());
        return true;
    });
    uint64_t token = 1;
    DiskEventWatcher watcher([&] { return token; });
    EXPECT_TRUE(watcher.Poll(service).empty());   // takes stock
    links = {"/l/a", "NULL", "/l/c"};
    EXPECT_TRUE(watcher.Poll(service).empty());   // the probe did not move
    EXPECT_EQ(enumerations, 1);
    token = 2;
    EXPECT_EQ(watcher.Poll(service),
              (std::vector<DiskEvent>{{kDiskRemoval, "/l/b"}, {kDiskArrival, "/l/c"}}));
    EXPECT_EQ(enumerations, 2);
    token = 3;
    EXPECT_TRUE(watcher.Poll(service).empty());   // moved, but nothing changed
}

TEST(DiskEventWatcher, LinuxProbeFollowsTheBlockDevicesOfTheTree)
{
    qtest::ScopedTempFolder folder;
    const auto block = folder.Path() / "sys" / "block";
    std::filesystem::create_directories(block / "sda");
    const DiskChangeProbe probe = LinuxBlockDeviceProbe(folder.Path().string());
    const uint64_t one = probe();
    EXPECT_EQ(probe(), one);
    std::filesystem::create_directories(block / "sdb");
    const uint64_t two = probe();
    EXPECT_NE(two, one);
    std::filesystem::remove(block / "sdb");
    EXPECT_EQ(probe(), one);
}

}  // namespace
