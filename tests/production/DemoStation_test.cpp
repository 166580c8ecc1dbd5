// The demo station folder: its simulated world, its settings and its tables
// are what the README's run command starts quillon on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/ErrorCode.h"
#include "foundation/ProgramHelpers.h"
#include "foundation/Station.h"
#include "platform/Ini.h"
#include "sim/SimDrive.h"
#include "sim/World.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(QUILLON_TEST_DATA) / ".." / ".." / "demo";

class DemoStationTest : public qtest::TempFolderTest {
protected:
    void SetUp() override { fs::copy(kDemo, Folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing); }
};

TEST_F(DemoStationTest, TheWorldHas24BridgeDrivesTwoOnTheirBootRomAndOneOfAnotherIc)
{
    std::string error;
    const auto world = sim::World::Load(".\\Configuration\\Simulator\\World.ini", error);
    ASSERT_NE(world, nullptr) << error;
    std::set<std::string> ports;
    int boot = 0, otherIc = 0;
    for (uint32_t n = 1; n <= 24; ++n) {
        const auto disk = world->Disk(n);
        ASSERT_TRUE(disk) << n;
        EXPECT_EQ(disk->kind, sim::DiskKind::Bridge) << n;
        EXPECT_TRUE(disk->drivePresent) << n;
        ports.insert(disk->port);
        const auto drive = world->Drive(n);
        ASSERT_NE(drive, nullptr) << n;
        if (drive->Profile().initialCode == sim::RunningCode::Boot)
            ++boot;
        if (drive->Profile().icVariant == 2)
            ++otherIc;
    }
    EXPECT_EQ(ports.size(), 24u);
    EXPECT_EQ(boot, 2);
    EXPECT_EQ(otherIc, 1);
    EXPECT_FALSE(world->Disk(25));
}

TEST_F(DemoStationTest, TheSettingsNameStationMpOn24SlotsBehindBridges)
{
    EXPECT_EQ(GetTestStation(), static_cast<int>(Station::MP));
    EXPECT_EQ(qp::IniReadInt("General Info", "SlotNumber", 0, kToolSettingPath), 24);
    EXPECT_EQ(qp::IniReadInt("General Info", "MV_U2A", 0, kToolSettingPath), 1);
    EXPECT_EQ(GetLanguageIniPath(), ".\\Configuration\\System\\ENG.ini");
    // The firmware files that param.ini names are in the folder.
    for (const char* key : {"ISP_MPBINCode", "ISP_RDTBINCode"}) {
        const std::string path = qp::IniReadString("Device Info", key, "", 260, ".\\param.ini");
        ASSERT_EQ(path.rfind(".\\", 0), 0u) << key;
        EXPECT_TRUE(fs::exists(Folder() / path.substr(2))) << path;
    }
    // The product file of the vendor folder carries the drive's flash ID.
    EXPECT_TRUE(fs::exists(Folder() / "INI_files/ini_Micron(2C)/QS240_TLC_2C A4 64 32 AA 04 00.ini"));
}

TEST_F(DemoStationTest, TheErrorCodeListHoldsEveryCodeOfTheTable)
{
    std::ifstream file(Folder() / "Configuration/System/ErrorCodeList.txt");
    std::set<std::string> listed;
    std::string line;
    while (std::getline(file, line))
        listed.insert(line.substr(0, line.find('\t')));
    for (const ErrorCodeRow& row : kErrorCodeRows)
        EXPECT_TRUE(listed.count(row.name)) << row.name;
}

}  // namespace
