// The Set Param loader's value rules, Save's checks and the parameter-file
// copies: one file through two spellings, a fresh file beside its target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/ParamLoadRules.h"

using namespace settings::paramload;

namespace {

// Each result is a combo position. Digits keep their own value, letters count on from 10 whatever
// their case, so 'A' gives 10 and 'z' gives 10 + 25 = 35, and the dot follows at 36. Any other
// character here, the terminating zero included, has no position and gives nullopt.
TEST(ParamLoadRules, FirmwareVersionCharacters)
{
    EXPECT_EQ(FwVersionEntry('A'), 10);
    EXPECT_EQ(FwVersionEntry('z'), 35);
    EXPECT_EQ(FwVersionEntry('7'), 7);
    EXPECT_EQ(FwVersionEntry('.'), 36);
    EXPECT_EQ(FwVersionEntry('-'), std::nullopt);
    EXPECT_EQ(FwVersionEntry('\0'), std::nullopt);
}

// The text is matched by what it contains and without regard to case. "2.5 lite SSD" also contains
// "2.5", so the Lite rule has to win over the plain 2.5 rule. A text no rule matches, such as ""
// or "2.", lands on the same entry as "Module".
TEST(ParamLoadRules, DeviceTypeByFormFactorText)
{
    const std::pair<const char*, int> cases[] = {
        {"2.5 Lite", 10}, {"2.5 lite SSD", 10}, {"2.5\"", 0}, {"2.5", 0}, {"1.8\"", 1}, {"M.2 2280", 6},
        {"m.2", 6},       {"CFast", 3},         {"mSATA mini", 4},       {"BGA_NAND_uSSD", 5},
        {"Module", 2},    {"", 2},              {"2.", 2},
    };
    for (const auto& [text, entry] : cases)
        EXPECT_EQ(DeviceTypeEntry(text), entry) << text;
}

TEST(ParamLoadRules, CapacityShownInGbOrTb)
{
    // The argument is in MB and the divisions drop the remainder: 1572864 / 1024 = 1536 GB, and
    // 1536 / 1024 = 1 TB.
    EXPECT_EQ(CapacityText(1572864), "1TB");
    EXPECT_EQ(CapacityText(524288), "512GB");
    // Less than one GB still gives a text, 512 / 1024 = 0, while a stored 0 gives none at all.
    EXPECT_EQ(CapacityText(512), "0GB");
    EXPECT_EQ(CapacityText(0), std::nullopt);
}

TEST(ParamLoadRules, RatiosAndTemperatures)
{
    EXPECT_EQ(RatioEntry("150", 99), 99);
    EXPECT_EQ(RatioEntry(" 5 ", 99), 5);
    EXPECT_EQ(RatioEntry("", 99), 0);
    EXPECT_EQ(RatioEntry("-3", 99), 99) << "read as unsigned";
    // Position 1 of the plane list is "Auto", so a percentage sits one place further on: 5 is at
    // 6, and 150 is first limited to 99 and then found at 100.
    EXPECT_EQ(RdtPlaneRatioEntry("5", 0), 6);
    EXPECT_EQ(RdtPlaneRatioEntry("150", 0), 100);
    EXPECT_EQ(RdtPlaneRatioEntry("0", 1), 1) << "Auto";
    EXPECT_EQ(RdtPlaneRatioEntry("", 0), 0);
    EXPECT_EQ(TemperatureEntry("255"), 0);
    EXPECT_EQ(TemperatureEntry(""), 0);
    EXPECT_EQ(TemperatureEntry("70"), 70);
    // The map is read as hexadecimal in either case. A map of zero yields nullopt, not an empty
    // mask, so a caller can tell that no CE is chosen.
    EXPECT_EQ(CeMapBits("0"), std::nullopt);
    EXPECT_EQ(CeMapBits("30F"), 0x30F);
    EXPECT_EQ(CeMapBits("ff"), 0xFF);
}

TEST(ParamSaveChecks, LoopTotal)
{
    // The limit is 30 inclusive, over the loops whose boxes are checked: 15 + 15 passes and 16 +
    // 15 = 31 is refused.
    EXPECT_FALSE(LoopTotalRefused(true, "15", true, "15"));
    EXPECT_TRUE(LoopTotalRefused(true, "16", true, "15"));
    EXPECT_TRUE(LoopTotalRefused(true, "-1", false, "")) << "negative as unsigned";
    EXPECT_FALSE(LoopTotalRefused(true, "20", true, "")) << "an empty edit counts 0";
    EXPECT_FALSE(LoopTotalRefused(false, "99", true, "30")) << "a clear box does not count";
}

class ParamFileCopyTest : public qtest::TempFolderTest {};

TEST_F(ParamFileCopyTest, OneFileThroughTwoSpellingsIsOneFile)
{
    // The two names differ in case alone and must stay two files, which needs a file system that
    // tells case apart.
    WriteFile("work/param.ini", "[A]\r\nk=1\r\n");
    WriteFile("work/Param.ini", "[A]\r\nk=2\r\n");
    std::filesystem::create_directory_symlink(Folder() / "work", Folder() / "linked");
    EXPECT_TRUE(SameParamFile(".\\work\\param.ini", ".\\linked\\param.ini"));
    EXPECT_TRUE(SameParamFile(".\\work\\param.ini", (Folder() / "work" / "param.ini").string()));
    EXPECT_FALSE(SameParamFile(".\\work\\param.ini", ".\\work\\Param.ini")) << "two spellings, two files";
}

TEST_F(ParamFileCopyTest, FreshFileReplacesTheTargetOnlyWhenAsked)
{
    WriteFile("param.ini", "[General Info]\r\nOld=1\r\n");
    {
        // The inner scope matters: the object's end is what clears its file away, so the checks on
        // the folder come after the brace. Until the first write, Path() names a file that does
        // not exist yet.
        FreshParamFile fresh(".\\param.ini");
        EXPECT_FALSE(std::filesystem::exists(qp::MapPath(fresh.Path())));
        ASSERT_TRUE(qp::IniWriteString("General Info", "New", "1", fresh.Path()));
    }
    EXPECT_EQ(ReadFile("param.ini"), "[General Info]\r\nOld=1\r\n") << "not replaced";
    std::string path;
    {
        FreshParamFile fresh(".\\param.ini");
        path = fresh.Path();
        ASSERT_TRUE(qp::IniWriteString("General Info", "New", "1", fresh.Path()));
        ASSERT_TRUE(fresh.ReplaceTarget());
    }
    EXPECT_EQ(qp::IniReadString("General Info", "New", "", 10, ".\\param.ini"), "1");
    // The fresh file starts empty and takes the target's place as a whole. Nothing is merged, so a
    // key that was not written again is gone.
    EXPECT_EQ(qp::IniReadString("General Info", "Old", "", 10, ".\\param.ini"), "");
    EXPECT_FALSE(std::filesystem::exists(qp::MapPath(path))) << "no file left beside the target";
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "param.ini" || name == "param.ini.lock") << name;
    }
}

}  // namespace
