// The Bad Table page's files: the table image, the 3rd-party table cut into
// the slices that go to the drive with their target addresses, the names.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "ui/results/BbtFiles.h"

using namespace results;

namespace {

using Record = std::array<uint8_t, 64>;

// Builds a 64-byte record with the DBTP mark, one address byte per CE position from byte 4 on, the
// modulus in byte 40 and the map's sector count in bytes 46 and 47, low byte first. Each address
// equals its position, so CE 3 maps to 3 unless a test changes a byte.
Record Parameter(uint16_t mapSectors)
{
    Record p{};
    p[0] = 'D', p[1] = 'B', p[2] = 'T', p[3] = 'P';
    for (std::size_t c = 0; c < 32; ++c)
        p[4 + c] = static_cast<uint8_t>(c);
    p[40] = 64;   // modulus
    p[46] = static_cast<uint8_t>(mapSectors);
    p[47] = static_cast<uint8_t>(mapSectors >> 8);
    return p;
}

// Reads two bytes, low byte first. The caller has to make sure that at + 1 is still inside the
// vector.
uint16_t Le16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(BbtImage, RecordsAndMapAtTheirOffsets)
{
    Record mp{};
    mp[0] = 'M', mp[1] = 'V', mp[2] = 'R', mp[3] = 'T';
    const Record empty = Parameter(0);
    const std::vector<uint8_t> none = BuildBbtImage(empty.data(), mp.data(), {});
    // With no map the image is just the two 64-byte records, the parameter record first.
    ASSERT_EQ(none.size(), 128u);
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), none.begin()));
    EXPECT_TRUE(std::equal(mp.begin(), mp.end(), none.begin() + 64));

    // Two map sectors, an RDT-info read that delivered nothing.
    const Record two = Parameter(2);
    const Record zero{};
    std::vector<uint8_t> map(1024);
    // The counter is a uint8_t and wraps after 255, so the 1024 bytes run through 0 to 255 four
    // times.
    std::iota(map.begin(), map.end(), uint8_t(0));
    const std::vector<uint8_t> image = BuildBbtImage(two.data(), zero.data(), map);
    ASSERT_EQ(image.size(), 2u * 512 + 128);
    EXPECT_EQ(Le16(image, 46), 2);
    EXPECT_TRUE(std::all_of(image.begin() + 64, image.begin() + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(map.begin(), map.end(), image.begin() + 128));

    // A map shorter than the record says is not read past its end.
    const std::vector<uint8_t> shortMap(100, 0x80);
    const std::vector<uint8_t> cut = BuildBbtImage(two.data(), zero.data(), shortMap);
    // The size follows the sector count in the record, 2 x 512 + 128 = 1152, not the 100 bytes
    // delivered. What the map does not cover is filled with 0xFF.
    ASSERT_EQ(cut.size(), 1152u);
    EXPECT_EQ(cut[128 + 99], 0x80);
    EXPECT_EQ(cut[128 + 100], 0xFF);
}

// A sector covers 500 blocks and a started sector counts in full: 1000 blocks need 2 and 1001 need
// 3. The file holds 16 positions, so 3 x 512 x 16 = 24576 bytes.
TEST(SotFile, SizeBySectorsPerCe)
{
    EXPECT_EQ(SotSectorsPerCe(1000), 2u);
    EXPECT_EQ(SotFileSize(1000), 16384u);
    EXPECT_EQ(SotSectorsPerCe(1001), 3u);
    EXPECT_EQ(SotFileSize(1001), 24576u);
    EXPECT_EQ(SotFileSize(500), 8192u);
}

TEST(SotFile, TargetAddresses)
{
    struct Case {
        const char* name;
        uint32_t mode;
        uint8_t e;
        uint32_t dies;
        std::array<uint8_t, 5> bytes40to44;   // modulus, groups on, step divisor, step dividend, dies per group
        int expected;                         // -1: none
    };
    // With die groups on, the last die picks the group and each group adds dividend / divisor. For
    // 4 dies in groups of 2, die 3 is in group 3 / 2 = 1 and the step is 8 / 2 = 4, so address 5
    // becomes 9. The modulus comes last: 12 in mode 2 gives 1 + 8 = 9, plus 3 x 2 makes 15, and 15
    // mod 6 = 3.
    const Case cases[] = {
        {"mode 1", 1, 5, 1, {64, 0, 0, 0, 0}, 5},
        {"mode 2: e / 8 + (e mod 8) x 2", 2, 9, 1, {64, 0, 0, 0, 0}, 1 + 2},
        {"mode 2, channel 0 CE 7", 2, 7, 2, {64, 0, 0, 0, 0}, 14},
        {"modulus", 1, 21, 1, {8, 0, 0, 0, 0}, 5},
        {"die groups: the last die's group", 1, 5, 4, {64, 1, 2, 8, 2}, 5 + 1 * 4},
        {"die groups: 3 groups of 1", 1, 5, 3, {64, 1, 1, 3, 1}, 5 + 2 * 3},
        {"die groups off", 1, 5, 4, {64, 0, 2, 8, 2}, 5},
        {"groups beyond the dies", 1, 5, 2, {64, 1, 2, 8, 4}, 5},
        {"groups and modulus", 2, 12, 4, {6, 1, 1, 2, 1}, (1 + 8 + 3 * 2) % 6},
        {"another address mode", 3, 5, 1, {64, 0, 0, 0, 0}, -1},
        {"no dies", 1, 5, 0, {64, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record p = Parameter(0);
        // The address under test goes into position 3, the one asked for below. The other
        // positions keep their own numbers, so reading the wrong one would show.
        p[4 + 3] = c.e;
        std::copy(c.bytes40to44.begin(), c.bytes40to44.end(), p.begin() + 40);
        SotDrive drive;
        drive.addressMode = c.mode;
        drive.dieCount = c.dies;
        const std::optional<uint8_t> target = SotTargetAddress(p.data(), drive, 3);
        if (c.expected < 0)
            EXPECT_FALSE(target);
        else
            EXPECT_EQ(target, std::optional<uint8_t>(static_cast<uint8_t>(c.expected)));
    }
    // With the CE-position flag only the CEs of the mask have dies.
    SotDrive drive;
    drive.dieCount = 2;
    drive.cePositionFlag = true;
    // Position 4 is the single one in the mask. Position 3 then has no dies and is refused for
    // want of a target, not because of a bad divisor.
    drive.ceMask = 1u << 4;
    const Record p = Parameter(0);
    EXPECT_EQ(SotTargetAddress(p.data(), drive, 4), std::optional<uint8_t>(4));
    SotRefusal why = SotRefusal::None;
    EXPECT_FALSE(SotTargetAddress(p.data(), drive, 3, &why));
    EXPECT_EQ(why, SotRefusal::NoTarget);
}

TEST(SotFile, EveryZeroDivisorIsRefused)
{
    struct Case {
        const char* name;
        std::array<uint8_t, 5> bytes40to44;
        SotRefusal refusal;
    };
    // The modulus is checked even with die groups off. The other two rows switch the groups on; in
    // the last one die 1 reaches group 1 with one die per group, so the step has to be computed.
    const Case cases[] = {
        {"modulus 0", {0, 0, 2, 8, 2}, SotRefusal::ZeroModulus},
        {"dies per group 0", {64, 1, 2, 8, 0}, SotRefusal::ZeroDieGroup},
        {"step divisor 0", {64, 1, 0, 8, 1}, SotRefusal::ZeroGroupStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record p = Parameter(0);
        std::copy(c.bytes40to44.begin(), c.bytes40to44.end(), p.begin() + 40);
        SotDrive drive;
        drive.dieCount = 2;
        drive.blocksPerCe = 1000;
        SotRefusal why = SotRefusal::None;
        EXPECT_FALSE(SotTargetAddress(p.data(), drive, 0, &why));
        EXPECT_EQ(why, c.refusal);
        // The file has its full length, so the refusal can only come from the record and not from
        // missing data.
        const std::vector<uint8_t> file(SotFileSize(1000), 0x11);
        const SotPlan plan = PlanSotWrites(file, p.data(), drive);
        EXPECT_EQ(plan.refusal, c.refusal);
        // One refused position empties the whole plan, so a caller cannot write part of a table.
        EXPECT_TRUE(plan.writes.empty());
    }
    // Byte 42 divides only where a die reaches a group.
    Record p = Parameter(0);
    // Two dies with four per group leave the last die in group 1 / 4 = 0, so no step is needed and
    // the zero in byte 42 does no harm.
    p[41] = 1, p[42] = 0, p[44] = 4;
    SotDrive drive;
    drive.dieCount = 2;
    EXPECT_EQ(SotTargetAddress(p.data(), drive, 0), std::optional<uint8_t>(0));
}

// A file whose bytes tell their own offset.
std::vector<uint8_t> SotFileOf(std::size_t size)
{
    std::vector<uint8_t> file(size);
    // The factor 7 alone would repeat every 256 bytes and make all sectors alike. Adding the
    // sector number tells them apart: sector 0 starts with 0 and sector 1 with 3584 + 1, which is
    // 1 as a byte.
    for (std::size_t i = 0; i < size; ++i)
        file[i] = static_cast<uint8_t>(i * 7 + i / 512);
    return file;
}

TEST(SotFile, SlicesOfThePresentPositionsWithTheirFirstSectorSummedAnew)
{
    Record p = Parameter(0);
    // A question mark in place of an address marks position 3 as left out, independently of the CE
    // map.
    p[4 + 3] = '?';
    SotDrive drive;
    // Bit 5 is cleared, which takes position 5 out. Together with position 3 this leaves 14
    // writes.
    drive.ceMap = static_cast<uint16_t>(0xFFFF & ~(1u << 5));
    drive.dieCount = 1;
    drive.blocksPerCe = 1000;   // two sectors per position
    const std::vector<uint8_t> file = SotFileOf(SotFileSize(1000));
    const SotPlan plan = PlanSotWrites(file, p.data(), drive);
    ASSERT_EQ(plan.refusal, SotRefusal::None);
    std::vector<uint32_t> ces;
    for (const SotWrite& w : plan.writes)
        ces.push_back(w.ce);
    EXPECT_EQ(ces, (std::vector<uint32_t>{0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    for (const SotWrite& w : plan.writes) {
        SCOPED_TRACE(w.ce);
        EXPECT_EQ(w.target, w.ce);
        ASSERT_EQ(w.slice.size(), 1024u);
        // A slice is found by its CE number, not by its place in the plan. Position 6 is the fifth
        // write but starts at 6 x 1024 = 6144, so gaps do not shift what follows.
        const std::size_t at = w.ce * 1024u;
        EXPECT_TRUE(std::equal(w.slice.begin(), w.slice.begin() + 510, file.begin() + std::ptrdiff_t(at)));
        // The first 510 bytes are added up in 16 bits, wrapping on overflow, and the sum is stored
        // in the sector's last two bytes, low byte first.
        uint16_t sum = 0;
        for (std::size_t i = 0; i < 510; ++i)
            sum = static_cast<uint16_t>(sum + file[at + i]);
        EXPECT_EQ(Le16(w.slice, 510), sum);
        // The second sector as the file holds it, its own sum included.
        EXPECT_TRUE(std::equal(w.slice.begin() + 512, w.slice.end(), file.begin() + std::ptrdiff_t(at + 512)));
    }
}

TEST(SotFile, FileTooShortForAPresentPositionSendsNothing)
{
    const Record p = Parameter(0);
    SotDrive drive;
    drive.dieCount = 1;
    drive.blocksPerCe = 1001;
    // A CE takes 3 sectors here, so position 15 spans bytes 23040 to 24576 and the file ends at
    // 24064. The first 15 slices would fit, yet the plan stays empty.
    std::vector<uint8_t> file = SotFileOf(SotFileSize(1001) - 512);
    SotPlan plan = PlanSotWrites(file, p.data(), drive);
    EXPECT_EQ(plan.refusal, SotRefusal::PastEnd);
    EXPECT_EQ(plan.refusedCe, 15u);
    EXPECT_TRUE(plan.writes.empty());
    // Positions left out are not read: a file that ends after the present ones is enough.
    drive.ceMap = 0x0003;
    // Two present positions of 3 sectors need 3072 bytes, far less than the full 16 positions.
    file.resize(2 * 3 * 512);
    plan = PlanSotWrites(file, p.data(), drive);
    EXPECT_EQ(plan.refusal, SotRefusal::None);
    EXPECT_EQ(plan.writes.size(), 2u);
}

TEST(BbtFileNames, SuffixOnly)
{
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    };
    // The suffix is exchanged at the end of the name, even when a folder carries the same four
    // characters. A name shorter than four characters has nothing to exchange and gets the suffix
    // added.
    const Case cases[] = {
        {"/data/table.txt", ".dll", "/data/table.dll"},
        {"/data/table.txt", ".sot", "/data/table.sot"},
        {"/data/table.sot", ".txt", "/data/table.txt"},
        // The four characters elsewhere in the path stay.
        {"/data/a.txt/b.txt", ".dll", "/data/a.txt/b.dll"},
        {"/x.sot/t.sot", ".txt", "/x.sot/t.txt"},
        {"ab", ".txt", "ab.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithSuffix(c.path, c.suffix), c.expected) << c.path;
    EXPECT_EQ(WithDefaultTxt("/data/table"), "/data/table.txt");
    // The dot in a folder's name does not count as an extension, so .txt is still added.
    EXPECT_EQ(WithDefaultTxt("/da.ta/table"), "/da.ta/table.txt");
    EXPECT_EQ(WithDefaultTxt("/data/table.txt"), "/data/table.txt");
    // An empty name stays empty, so a cancelled dialog does not turn into a file called .txt.
    EXPECT_EQ(WithDefaultTxt(""), "");
}

TEST(BbtFileNames, PlaneDigitAndFlashIdCes)
{
    // The flag changes the digit for the same count: 2 gives '2' without it and '6' with it. A
    // count of 3 falls back to '1'.
    EXPECT_EQ(PlaneDigit(4, false), '4');
    EXPECT_EQ(PlaneDigit(8, true), '4');
    EXPECT_EQ(PlaneDigit(2, true), '6');
    EXPECT_EQ(PlaneDigit(2, false), '2');
    EXPECT_EQ(PlaneDigit(1, true), '5');
    EXPECT_EQ(PlaneDigit(3, false), '1');

    // The scan holds 8 bytes per CE, and a CE counts as soon as one of its first seven is not
    // zero. CE 0 has its first byte set and CE 5 its seventh, so the result is 2.
    std::array<uint8_t, 512> scan{};
    scan[0 * 8 + 0] = 0x2C;
    scan[5 * 8 + 6] = 0x01;
    scan[9 * 8 + 7] = 0xFF;   // the eighth byte does not count
    EXPECT_EQ(CountFlashIdCes(scan.data()), 2);
}

}  // namespace
