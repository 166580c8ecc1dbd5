// The first test page's slot grid, system name table and processor brand.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "ui/production/FirstPageSupport.h"

namespace {

// The defaults describe an NT workstation without x64 and R2, so a table row names just the flags
// that matter to it. The `nt` flag alone separates the two 4.0 rows: true gives NT 4.0, false
// gives Windows 95.
OsVersionRecord Version(uint32_t major, uint32_t minor, bool nt = true, bool workstation = true,
                        bool x64 = false, bool release2 = false) {
    OsVersionRecord record;
    record.major = major;
    record.minor = minor;
    record.ntPlatform = nt;
    record.workstation = workstation;
    record.x64Processor = x64;
    record.serverRelease2 = release2;
    return record;
}

// With two or four lines the shown count is lines times sets per line: 18 slots need 5 per line on
// 4 lines, so 20 sets appear, two more than asked for. In the single-line rows an odd count is
// rounded up to an even one, so 5 shows 6 and 3 shows 4.
TEST(FirstPageLayout, LinesSetsAndPlacesBySlotCount) {
    struct Case {
        int32_t slots;
        int32_t lines;
        int32_t perLine;
        std::size_t shown;
    };
    const std::vector<Case> cases{
        {24, 4, 6, 24}, {18, 4, 5, 20}, {5, 1, 5, 6}, {3, 1, 3, 4}, {8, 1, 8, 8},
        {9, 2, 5, 10},  {15, 2, 8, 16}, {16, 4, 4, 16}, {48, 4, 12, 48},
        {0, 4, 6, 24},  {49, 4, 6, 24},  // outside 1..48: 24
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        const SlotGrid grid = LayoutSlots(c.slots);
        EXPECT_EQ(grid.lines, c.lines);
        EXPECT_EQ(grid.perLine, c.perLine);
        EXPECT_EQ(grid.shown.size(), c.shown);
    }
}

TEST(FirstPageLayout, FourLinesFillColumnsFromTheRightTopToBottom) {
    const SlotGrid grid = LayoutSlots(24);
    // Slot 1: right column, top line; slot 4: its bottom line; slot 5: next column left.
    EXPECT_EQ(grid.shown[0].x, 700);
    EXPECT_EQ(grid.shown[0].y, 200);
    EXPECT_EQ(grid.shown[3].y, 500);
    EXPECT_EQ(grid.shown[3].progressY, 561);
    EXPECT_EQ(grid.shown[4].x, 570);
    EXPECT_EQ(grid.shown[4].y, 200);
    EXPECT_EQ(grid.shown[0].width, 100);
    EXPECT_EQ(grid.shown[0].buttonX, 780);
    EXPECT_EQ(grid.shown[0].controlsY, 180);
}

TEST(FirstPageLayout, FiveSlotsSplitIntoTwoRowsOfThree) {
    const SlotGrid grid = LayoutSlots(5);
    // The count is asserted fatally because the indexes below would run past the end of a shorter
    // list. The sixth set has no slot of its own; it completes the lower row.
    ASSERT_EQ(grid.shown.size(), 6u);
    EXPECT_EQ(grid.shown[0].x, 680);  // upper row, from the right
    EXPECT_EQ(grid.shown[2].x, 260);
    EXPECT_EQ(grid.shown[3].x, 680);  // lower row
    EXPECT_EQ(grid.shown[3].y, 390);
    EXPECT_EQ(grid.shown[0].y, 210);
}

// The no-file check has to come first, while the temporary folder is still empty. Counts outside
// 1..48 fall back to 24 and are not clamped to the nearest bound: 60 gives 24, not 48.
TEST(FirstPageLayout, SlotCountFromTheParameterFile) {
    qtest::ScopedTempFolder folder;
    const char* file = ".\\param.ini";
    EXPECT_EQ(FirstPageSlotCount(file), 24);  // no file
    for (const auto& [text, count] : std::vector<std::pair<std::string, int32_t>>{
             {"18", 18}, {"60", 24}, {"0", 24}, {"-3", 24}}) {
        folder.WriteFile("param.ini", "[General Info]\r\nSlotNumber=" + text + "\r\n");
        EXPECT_EQ(FirstPageSlotCount(file), count) << text;
    }
}

// An unlisted minor version such as 4.3 or 6.3 yields an empty name, while major 10 yields the
// text "Unknow"; neither has a code. Version 5.2 needs the flags to pick among three names that
// share code 6. A missing record behaves like an unlisted version.
TEST(FirstPageSystem, OsNameTable) {
    struct Case {
        OsVersionRecord record;
        std::string name;
        std::optional<int32_t> code;
    };
    const std::vector<Case> cases{
        {Version(4, 0, true), "Microsoft Windows NT 4.0", 1},
        {Version(4, 0, false), "Microsoft Windows 95", 1},
        {Version(4, 10), "Microsoft Windows 98", 2},
        {Version(4, 90), "Microsoft Windows Me", 3},
        {Version(4, 3), "", std::nullopt},
        {Version(5, 1), "Microsoft Windows XP", 5},
        {Version(5, 2, true, true, true), "Microsoft Windows XP Professional x64 Edition", 6},
        {Version(5, 2, true, false, false, true), "Microsoft Windows Server 2003 R2", 6},
        {Version(5, 2, true, false), "Microsoft Windows Server 2003", 6},
        {Version(6, 1, true, true), "Microsoft Windows 7", 8},
        {Version(6, 2, true, false), "Microsoft Windows Server 2012", 9},
        {Version(6, 3), "", std::nullopt},
        {Version(10, 0), "Unknow", std::nullopt},
    };
    for (const Case& c : cases) {
        const OsName os = GetOsName(c.record);
        EXPECT_EQ(os.name, c.name) << c.record.major << "." << c.record.minor;
        EXPECT_EQ(os.code, c.code) << c.record.major << "." << c.record.minor;
    }
    const OsName none = GetOsName(std::nullopt);
    EXPECT_EQ(none.name, "");
    EXPECT_FALSE(none.code);
}

TEST(FirstPageSystem, CpuBrandOnX86) {
#if defined(__x86_64__) || defined(__i386__)
    const std::string brand = GetCpuBrand();
    EXPECT_FALSE(brand.empty());
    // The x86 brand string is delivered in three blocks of 16 bytes, hence at most 48 characters.
    EXPECT_LE(brand.size(), 48u);
#else
    EXPECT_EQ(GetCpuBrand(), "");
#endif
}

}  // namespace
