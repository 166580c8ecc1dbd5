/*
 * Checks how path texts with drive letters and backslashes turn into Linux paths, and which texts
 * count as device names. The mapping cases run inside a temporary folder that is also the current
 * directory, because relative texts are resolved against it. Drive C falls back to a folder below
 * it, while drive D is redirected by an environment variable.
 */
#include "platform/Path.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

class PathTest : public qtest::TempFolderTest {
protected:
    std::string Here() const { return Folder().string(); }
};

TEST_F(PathTest, MapsProgramPathTexts) {
    qtest::ScopedEnv driveC("QUILLON_DRIVE_C", std::nullopt);
    // The trailing slash must not be doubled in the result, and d:SATA_Setting.ini, which has no
    // separator after the colon, must still get one.
    qtest::ScopedEnv driveD("QUILLON_DRIVE_D", "/srv/line/d/");
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {".\\Configuration\\System\\MPToolSetting.ini", Here() + "/Configuration/System/MPToolSetting.ini"},
        {".\\param.ini", Here() + "/param.ini"},
        {"param.ini", Here() + "/param.ini"},
        {".", Here()},
        {".\\", Here()},
        {".\\Configuration\\Flash Map Cfg\\Board A.ini", Here() + "/Configuration/Flash Map Cfg/Board A.ini"},
        {"C:\\MP_SSD_NODE\\AutoMapping.ini", Here() + "/drive_c/MP_SSD_NODE/AutoMapping.ini"},
        {"c:\\SATA_Setting.ini", Here() + "/drive_c/SATA_Setting.ini"},
        {"C:\\", Here() + "/drive_c"},
        {"D:\\Reports\\01_EraseAll\\D_Reports\\x.txt", "/srv/line/d/Reports/01_EraseAll/D_Reports/x.txt"},
        {"d:SATA_Setting.ini", "/srv/line/d/SATA_Setting.ini"},
        {"/tmp/already/linux", "/tmp/already/linux"},
        {"\\\\.\\PhysicalDrive3", "\\\\.\\PhysicalDrive3"},
        {"\\\\.\\E:", "\\\\.\\E:"},
    };
    for (const auto& c : cases) EXPECT_EQ(qp::MapPath(c.text), c.expected) << c.text;
}

TEST_F(PathTest, WorkingFolderFollowsTheCurrentDirectory) {
    EXPECT_EQ(qp::WorkingFolder(), Here());
    std::filesystem::create_directory("sub");
    std::filesystem::current_path("sub");
    EXPECT_EQ(qp::MapPath(".\\a.ini"), Here() + "/sub/a.ini");
    // The current directory belongs to the whole process, so it is put back before the test ends.
    std::filesystem::current_path(Folder());
}

TEST(PathDevice, RecognisesDeviceTexts) {
    EXPECT_TRUE(qp::IsDevicePath("\\\\.\\PhysicalDrive0"));
    EXPECT_TRUE(qp::IsDevicePath("\\\\?\\usb#vid"));
    EXPECT_FALSE(qp::IsDevicePath(".\\param.ini"));
    // Two leading backslashes are not enough: a part with a dot or a question mark has to follow.
    EXPECT_FALSE(qp::IsDevicePath("\\\\server"));
    EXPECT_FALSE(qp::IsDevicePath("/dev/sda"));
}

}  // namespace
