// Page set, title, searches and text rules of the main window and the page.
#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "ui/production/StartupRules.h"

using namespace production;

namespace {

// One SetUIPage value as it is written in the settings file, and the tabs it has to give, in the
// order they are shown.
struct PageSetCase {
    const char* text;
    std::vector<std::string> tabs;
};

class PageSetTest : public ::testing::TestWithParam<PageSetCase> {};

TEST_P(PageSetTest, TextGivesTheseTabs)
{
    // ReadPageSetMask takes no path, so the value reaches it only through the settings file. The
    // folder therefore has to exist before the file is written and last until the mask is read.
    qtest::ScopedTempFolder folder;
    folder.WriteFile("Configuration/System/MPToolSetting.ini",
                     std::string("[OP Setting]\r\nSetUIPage=") + GetParam().text + "\r\n");
    EXPECT_EQ(TabsOfPageSet(ReadPageSetMask()), GetParam().tabs);
}

const std::vector<std::string> kDefaultTabs = {"Main Function", "Set Param(new)", "Set BinLevel",
                                               "LaterBad Result", "Bad Table"};

// The text is read as hexadecimal, one bit for each tab in the order of the 7F case. For example
// 12 is binary 10010: bit 1 gives "Set Param" and bit 4 "RDT Result". "Main Function" is there
// even for 0, and bit 7 (80) adds no tab. Text without a leading hexadecimal digit gives the
// defaults, unlike a written 0.
INSTANTIATE_TEST_SUITE_P(
    SetUIPage, PageSetTest,
    ::testing::Values(PageSetCase{"", kDefaultTabs}, PageSetCase{"   ", kDefaultTabs},
                      PageSetCase{"0", {"Main Function"}},
                      PageSetCase{"7F",
                                  {"Main Function", "Set Param", "Set Param(new)", "Set BinLevel", "RDT Result",
                                   "LaterBad Result", "Bad Table"}},
                      PageSetCase{"80", {"Main Function"}},
                      PageSetCase{"12", {"Main Function", "Set Param", "RDT Result"}},
                      PageSetCase{"XYZ", kDefaultTabs},
                      // Reading stops at the first other character.
                      PageSetCase{"3G7", {"Main Function", "Set Param"}}));

TEST(StartupRules, MissingSettingsFileGivesTheDefaults)
{
    qtest::ScopedTempFolder folder;
    EXPECT_EQ(TabsOfPageSet(ReadPageSetMask()), kDefaultTabs);
    // With no version to add, the title still ends in the blank that separates it.
    EXPECT_EQ(BuildWindowTitle(), "MV SSD MP Tool ");
    EXPECT_TRUE(ReadUsbBridgeMode());
    EXPECT_EQ(ReadStationMask(), 0xFFFF);
}

TEST(StartupRules, TitleAndBridgeModeFromTheSettings)
{
    qtest::ScopedTempFolder folder;
    folder.WriteFile("Configuration/System/MPToolSetting.ini",
                     "[General Info]\r\nPortType=1\r\nBuildVersion=1.2\r\nMV_U2A=0\r\n");
    EXPECT_EQ(BuildWindowTitle(), "MV 5180 VRN SSD MP Tool 1.2");
    EXPECT_FALSE(ReadUsbBridgeMode());
    // The second file has no PortType, so the title falls back to the plain form. Any bridge value
    // but 0 is meant to count as on, hence the 7.
    folder.WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nBuildVersion=2.00\r\nMV_U2A=7\r\n");
    EXPECT_EQ(BuildWindowTitle(), "MV SSD MP Tool 2.00");
    EXPECT_TRUE(ReadUsbBridgeMode());
}

TEST(StartupRules, PrefixSearchStartsAtTheSecondItemAndWraps)
{
    const std::vector<std::string> classes = {"All", "S0", "S1", "S2_C2", "S3_C1", "S3_C1S", "S3_C2S"};
    // The first match in list order wins: "S3_C1" at 4 comes before "S3_C1S" at 5. The next search
    // shows that case is ignored.
    EXPECT_EQ(PrefixSearch(classes, "S3_C1", 0), 4);
    EXPECT_EQ(PrefixSearch(classes, "s3_c2", 0), 6);
    EXPECT_EQ(PrefixSearch(classes, "al", 3), 0);   // wraps round to the first
    EXPECT_EQ(PrefixSearch(classes, "X", 2), 2);    // no match keeps the selection
    const std::vector<std::string> boards = {"None", "2B", "4B", "4B-A", "8B"};
    EXPECT_EQ(PrefixSearch(boards, "4B", 0), 2);
    // An empty list has nothing to select, so the -1 passed in comes back.
    EXPECT_EQ(PrefixSearch({}, "4B", -1), -1);
}

TEST(StartupRules, StationOfAListPosition)
{
    // The position counts only the set bits of the mask: 0xF8 has bits 3 to 7, so position 2 is
    // bit 5. 0x3F has six set bits, so position 7 is past the end and gives 0, whose name is
    // empty.
    EXPECT_EQ(StationOfPosition(0xF8, 2), 5);
    EXPECT_EQ(StationName(5), "EraseMP");
    EXPECT_EQ(StationOfPosition(0xFFFF, 12), 12);
    EXPECT_EQ(StationOfPosition(0x3F, 7), 0);
    EXPECT_EQ(StationName(0), "");
}

TEST(StartupRules, SizeArraySortedDescending)
{
    EXPECT_EQ(ParseSizeArray("512, 1024 ,256"), (std::vector<int>{1024, 512, 256}));
    // Empty pieces between commas are dropped and do not become sizes of 0.
    EXPECT_EQ(ParseSizeArray(" , "), std::vector<int>{});
}

TEST(StartupRules, DirectoryOfPath)
{
    EXPECT_EQ(GetDirectoryOfPath("C:\\a\\b.ini"), "C:\\a\\");
    // Only the last separator turns into a backslash; the earlier slash stays. A name without a
    // folder gives a lone backslash.
    EXPECT_EQ(GetDirectoryOfPath("a/b/c.txt"), "a/b\\");
    EXPECT_EQ(GetDirectoryOfPath("name"), "\\");
    EXPECT_EQ(StripColons("00:1A:2B:3C:4D:5E"), "001A2B3C4D5E");
}

TEST(StartupRules, WatermarkHeightByLength)
{
    EXPECT_EQ(WatermarkFontHeight("QA"), 80);
    EXPECT_EQ(WatermarkFontHeight(" ABCD "), 60);
    EXPECT_EQ(WatermarkFontHeight("ABCDEFGHIJ"), 40);
}

TEST(StartupRules, LanguageFilesDecodeByTheirCharacterSet)
{
    EXPECT_EQ(LanguageEncodingOf(".\\Configuration\\System\\CHT.ini"), "BIG5");
    EXPECT_EQ(LanguageEncodingOf(".\\Configuration\\System\\CHS.ini"), "GB18030");
    EXPECT_EQ(LanguageEncodingOf(".\\Configuration\\System\\ENG.ini"), "ISO-8859-1");
    // The results are UTF-8. Here the second byte of a pair can be plain ASCII (0x70), so bytes
    // cannot be judged one at a time. In the last check each bad byte becomes U+FFFD (EF BF BD)
    // and the "B" after it survives; that literal is split because "B" would otherwise be read as
    // part of the hex escape.
    EXPECT_EQ(DecodeLanguageText("\xB3\xCC\xA4\x70\xA4\xC6", "BIG5"), "\xE6\x9C\x80\xE5\xB0\x8F\xE5\x8C\x96");
    EXPECT_EQ(DecodeLanguageText("\xC9\xA8\xC3\xE8", "GB18030"), "\xE6\x89\xAB\xE6\x8F\x8F");
    EXPECT_EQ(DecodeLanguageText("Caf\xE9", "ISO-8859-1"), "Caf\xC3\xA9");
    // A cut or invalid sequence loses only itself.
    EXPECT_EQ(DecodeLanguageText("A\xFF" "B\xB3", "BIG5"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
}

}  // namespace
