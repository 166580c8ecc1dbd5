// The bad-block table text file: saved against hand-written golden text,
// loaded from hand-written files, and saved then loaded over random maps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "badblock/BbtPositions.h"
#include "badblock/BbtTextFile.h"
#include "device/SsdDevice.h"
#include "tests/support/BbtFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"

namespace {

// A device without a drive whose m_BbtMap is `map`, laid out by `g`.
class BbtTextFileTest : public qtest::TempFolderTest {
protected:
    // Sets the map, its size, the device's geometry and the parameter record together. They must
    // describe the same layout, because the text file code turns block numbers into map positions
    // through them.
    void Use(const qtest::BbtGeometry& g, const std::vector<uint8_t>& map) {
        param = qtest::MakeBbtParameter(g);
        device.m_ChannelCount = g.channels;
        device.m_DiePerFlash = g.diesPerCe;
        device.m_CENumber = g.CeCount();
        device.m_CEMap = 0;
        device.m_BbtMap.reset(new uint8_t[map.size()]);
        std::memcpy(device.m_BbtMap.get(), map.data(), map.size());
        device.m_BbtMapSize = map.size();
    }
    // Loading starts from a zeroed map, so any bit in the result comes from the file.
    std::vector<uint8_t> Load(const std::string& file, std::size_t bytes) {
        std::vector<uint8_t> map(bytes, 0);
        EXPECT_TRUE(device.LoadBbtTextFile(file, map, param.data()));
        return map;
    }
    CSsdDevice device{0, 0, "", 0};
    std::vector<uint8_t> param;
};

// The expected text of a short list on die 0. A list that needs wrapping has to be written out by
// hand, as this helper puts everything on one row.
std::string Entry(int ce, const std::string& list, int count) {
    char text[200];
    std::snprintf(text, sizeof text, "        CE_%02d/Die_00 = %s; // Count = %d\r\n", ce, list.c_str(), count);
    return text;
}

// The width of 83 is the 23 characters before the first number plus ten numbers of six characters
// each, such as "0000, ". Rows that follow are indented by 23, so they hold ten numbers as well.
TEST(BbtFormatHexRows, WrapsAtTheWidthAndPutsTheCommentBehind) {
    const std::string ten = "        CE_00/Die_00 = 0000, 0001, 0002, 0003, 0004, 0005, 0006, 0007, 0008, 0009;";
    ASSERT_EQ(ten.size(), 82u);
    // The 82 characters up to the semicolon fit, so the comment stays on the same row even though
    // it runs past the width.
    EXPECT_EQ(CSsdDevice::FormatHexRows(ten + " // Count = 10", 83, 23), ten + " // Count = 10\r\n");
    // Dropping the semicolon leaves 81 characters; the comma and blank fill the row to 83 and push
    // 000a to the next one. Once a list has wrapped, the comment gets a row of its own.
    const std::string eleven = ten.substr(0, 81) + ", 000a;";
    EXPECT_EQ(CSsdDevice::FormatHexRows(eleven + " // Count = 11", 83, 23),
              "        CE_00/Die_00 = 0000, 0001, 0002, 0003, 0004, 0005, 0006, 0007, 0008, 0009, \r\n"
              "                       000a;\r\n"
              "                        // Count = 11\r\n");
    // Exactly two further rows when the overflow divides evenly.
    EXPECT_EQ(CSsdDevice::FormatHexRows("abcdefgh;x", 4, 2), "abcd\r\n  ef\r\n  gh\r\n  ;\r\n  x\r\n");
}

// One CE present and one marked '?': blocks 0..10 early bad, block 3 also a
// read fail, block 12 later bad with a program fail, block 13 RDT bad with an
// erase fail.
TEST_F(BbtTextFileTest, SaveWritesTheGoldenText) {
    // A CE marked '?' keeps its column, so the map still has two bytes a row and block b of CE 0
    // is byte 2 x b. Its entries are still written, with a count of 0.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 1, 16);
    g.ceIndex[1] = '?';
    std::vector<uint8_t> map(g.MapBytes(), 0);
    for (int b = 0; b <= 10; ++b) map[std::size_t(b) * 2] = 0x80;
    // The high half of a byte is the category (8 early, 3 later, 4 RDT), the low half the causes:
    // 1 read, 2 program, 4 erase. 0x81 is thus early bad with a read fail.
    map[3 * 2] = 0x81;
    map[12 * 2] = 0x32;
    map[13 * 2] = 0x44;
    Use(g, map);
    uint8_t mpInfo[64];
    // The bytes run from 0xA0 to 0xDF without a repeat, so a swapped or shifted byte shows in the
    // RAW rows.
    for (int i = 0; i < 64; ++i) mpInfo[i] = uint8_t(i + 0xA0);
    ASSERT_TRUE(device.SaveBbtTextFile("bbt.txt", 2, param.data(), mpInfo));

    const std::string eleven =
        "        CE_00/Die_00 = 0000, 0001, 0002, 0003, 0004, 0005, 0006, 0007, 0008, 0009, \r\n"
        "                       000a;\r\n"
        "                        // Count = 11\r\n";
    auto section = [](const char* header, const std::string& ce0) {
        return std::string(header) + "\r\n" + ce0 + Entry(1, "", 0);  // a blank between = and ;
    };
    const std::string none = Entry(0, "", 0);
    std::string golden;
    // A block with a cause is listed twice, under its plain category and under the category with
    // that cause. Block 3 therefore counts among the eleven early bad ones and again under Read
    // Fail.
    golden += section("[Early Bad]", eleven);
    golden += section("[Early Bad | Read Fail]", Entry(0, "0003", 1));
    golden += section("[Early Bad | Program Fail]", none);
    golden += section("[Early Bad | Erase Fail]", none);
    golden += section("[Early Bad | Raid Bad]", none);
    golden += section("[Later Bad]", Entry(0, "000c", 1));
    golden += section("[Later Bad | Read Fail]", none);
    golden += section("[Later Bad | Program Fail]", Entry(0, "000c", 1));
    golden += section("[Later Bad | Erase Fail]", none);
    golden += section("[Later Bad | Raid Bad]", none);
    golden += section("[RDT Bad]", Entry(0, "000d", 1));
    golden += section("[RDT Bad | Read Fail]", none);
    golden += section("[RDT Bad | Program Fail]", none);
    golden += section("[RDT Bad | Erase Fail]", Entry(0, "000d", 1));
    golden +=
        "[RDT Info]\r\n"
        "        RAW = A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\n"
        "              B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF \r\n"
        "              C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF \r\n"
        "              D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD DE DF;\r\n"
        "              \r\n"
        "[BBT Parameter]\r\n";
    // The text is compared as far as the parameter heading and again at its end; the parameter
    // rows between are checked by loading them back.
    const std::string text = ReadFile("bbt.txt");
    EXPECT_EQ(text.substr(0, golden.size()), golden);
    EXPECT_EQ(text.substr(text.size() - 9), "// Done\r\n");

    uint8_t back[64] = {};
    EXPECT_TRUE(device.LoadBbtParameterRaw("bbt.txt", back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 64), param);
    EXPECT_TRUE(device.LoadRdtInfoRaw("bbt.txt", back));
    EXPECT_EQ(std::memcmp(back, mpInfo, 64), 0);
}

// The old file is longer than the new text, and Z does not occur in a saved table, so a leftover
// tail would be found.
TEST_F(BbtTextFileTest, SaveReplacesALongerFileWhole) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 16);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    WriteFile("bbt.txt", std::string(20000, 'Z'));
    uint8_t mpInfo[64] = {};
    ASSERT_TRUE(device.SaveBbtTextFile("bbt.txt", 1, param.data(), mpInfo));
    const std::string text = ReadFile("bbt.txt");
    EXPECT_EQ(text.find('Z'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 9), "// Done\r\n");
}

TEST_F(BbtTextFileTest, SaveFailureShowsTheMessage) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 16);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    // Created before the save so that it receives the message; the count of 1 then shows that the
    // failure is reported once.
    qtest::ScriptedAnswerer answers;
    uint8_t mpInfo[64] = {};
    EXPECT_FALSE(device.SaveBbtTextFile("no/such/folder/bbt.txt", 1, param.data(), mpInfo));
    EXPECT_EQ(device.m_ErrorCode, "A_x08");
    EXPECT_EQ(device.m_ErrorMessage, "Open save file Failed.2");
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, device.m_ErrorMessage);
}

// A disk that fills during the save (a file-size limit): the table saved
// before stays whole instead of being lost or cut.
TEST_F(BbtTextFileTest, FailedSaveKeepsTheEarlierTable) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 16);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    WriteFile("bbt.txt", "the earlier table\r\n");
    // The size limit holds for a whole process, so it is set in a child; otherwise the tests that
    // follow could not write their files. The error code is checked inside for the same reason:
    // the child works on its own copy of the device.
    EXPECT_EQ(qtest::RunInChild([this] {
                  qtest::ScriptedAnswerer answers;
                  uint8_t mpInfo[64] = {};
                  // 64 bytes is far less than a saved table, so writing breaks off midway. The
                  // earlier file can survive that only if the new text does not go straight over
                  // it.
                  qtest::LimitFileSize(64);
                  EXPECT_FALSE(device.SaveBbtTextFile("bbt.txt", 1, param.data(), mpInfo));
                  EXPECT_EQ(device.m_ErrorCode, "A_x08");
              }),
              0);
    EXPECT_EQ(ReadFile("bbt.txt"), "the earlier table\r\n");
}

// Two CEs of two dies, two planes: block numbers of die 1 start at 2 x rows.
TEST_F(BbtTextFileTest, LoadReadsHandWrittenFiles) {
    // Two planes of 64 rows make 128 blocks a die, so die 1 starts at block 0x80.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 2, 2, 64);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    const std::string file =
        "garbage before any section\r\n"
        "[Early Bad]\r\n"
        "        CE_00/Die_00 = 0000, 0001, 0002, 0003, 0004, 0005, 0006, 0007, 0008, 0009, \r\n"
        "                       000a, 000b, 000c, 000d, 000e, 000f, 0010, 0011, 0012, 0013, \r\n"
        "                       0014;\r\n"
        "                        // Count = 21\r\n"
        "        CE_01/Die_00 = ; // Count = 0\r\n"
        "        CE_01/Die_01 = 0080, zz, 0081g; // Count = 2\r\n"
        "this line is ignored\r\n"
        "[Later Bad | Program Fail]\r\n"
        "        CE_000/Die_001 = 0082; // three digits still parse\r\n"
        "        CE_00/Die_00 = 9999; // no such block: nothing\r\n" +
        std::string(700, 'x') + "\r\n" +
        "[Unknown Section]\r\n"
        "        CE_00/Die_00 = 0030, 0031;\r\n"
        "[RDT Bad | Erase Fail]\r\n"
        "        CE_01/Die_00 = 0005, \r\n";  // never completed
    WriteFile("in.txt", file);
    const std::vector<uint8_t> map = Load("in.txt", g.MapBytes());

    std::vector<uint8_t> expected(g.MapBytes(), 0);
    auto set = [&](uint32_t ce, uint32_t die, uint32_t block, uint8_t bits) {
        // Undoes the numbering: block 0x81 of die 1 is 1 past the die's start, which gives row 0,
        // plane 1; block 0x82 gives row 1, plane 0.
        const uint32_t row = (block - die * 2 * 64) / 2, plane = block % 2;
        expected[qtest::BbtPosition(g, ce, die, row, plane)->index] |= bits;
    };
    // The three rows of the first entry are one list that ends at its semicolon. Blocks 0x30 and
    // 0x31 under the unknown heading, and block 5 of the entry without a semicolon, must leave no
    // mark.
    for (uint32_t b = 0; b <= 0x14; ++b) set(0, 0, b, 0x80);
    set(1, 1, 0x80, 0x80);
    set(1, 1, 0x00 + 2 * 64, 0);  // "zz" reads as block 0, which die 1 does not carry
    set(1, 1, 0x81, 0x80);
    set(0, 1, 0x82, 0x32);
    EXPECT_EQ(map, expected);
}

// A garbled parameter record (rows far past its map) places nothing and
// must not try to list a position for every row it claims.
TEST_F(BbtTextFileTest, LoadWithARecordThatCannotDescribeItsMapPlacesNothing) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 2, 64);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    // Bytes 36 to 39 then claim over four billion rows for a map of 64. Blocks 1 and 2 would be
    // valid in the real layout, so the zero map shows that the record as a whole was refused.
    for (std::size_t i = 0; i < 4; ++i) param[36 + i] = 0xF0;   // RowsPerDie 0xF0F0F0F0
    WriteFile("in.txt", "[Early Bad]\r\n        CE_00/Die_00 = 0001, 0002; // Count = 2\r\n");
    EXPECT_EQ(Load("in.txt", g.MapBytes()), std::vector<uint8_t>(g.MapBytes(), 0));
}

TEST_F(BbtTextFileTest, ParseEntryWithoutEqualsTakesTheWholeText) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 0x200);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    std::vector<uint8_t> map(g.MapBytes(), 0);
    // List numbers are hexadecimal: 1f4 is block 500, within the 512 rows. With one CE and one
    // plane the block number is the map index, and the two last arguments combine to 0x81.
    device.ParseBbtTextEntry(map, "1f4", 0, 0, param.data(), 0x80, 0x01);
    std::vector<uint8_t> expected(g.MapBytes(), 0);
    expected[0x1F4] = 0x81;
    EXPECT_EQ(map, expected);
    // Between the equals sign and the semicolon stand a blank and one digit, too short to be taken
    // as a list, so block 5 stays unmarked.
    device.ParseBbtTextEntry(map, "= 5;", 0, 0, param.data(), 0x80, 0);  // fewer than three characters
    EXPECT_EQ(map, expected);
}

TEST_F(BbtTextFileTest, RawRowsTakeTheFirstSixtyFourNumbers) {
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 16);
    Use(g, std::vector<uint8_t>(g.MapBytes(), 0));
    // The remainder by 80 keeps the numbers between 10 and 89, so they have two digits and read as
    // the bytes 0x10 to 0x89.
    auto row = [](int n) {
        std::string r = "        RAW =";
        for (int i = 0; i < n; ++i) r += " " + std::to_string(10 + i % 80);
        return r + ";\r\n";
    };
    struct Case {
        const char* name;
        std::string file;
        bool rdtChanged;
        int rdtNumbers;
    };
    // Numbers past the 64th are dropped, and a short row leaves zeros behind its last number.
    // After the section heading the next RAW row counts, even under another heading; without the
    // heading the buffer is not touched.
    const std::vector<Case> cases = {
        {"70 numbers", "[RDT Info]\r\n" + row(70) + "[BBT Parameter]\r\n" + row(3), true, 64},
        {"60 numbers", "[RDT Info]\r\n" + row(60), true, 60},
        {"no RAW row: the next one", "[RDT Info]\r\n[BBT Parameter]\r\n" + row(64), true, 64},
        {"no section", "[BBT Parameter]\r\n" + row(64), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("raw.txt", c.file);
        uint8_t out[64];
        // 0xEE lies outside the values a row can give, so a byte that still holds it was not
        // written.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_TRUE(device.LoadRdtInfoRaw("raw.txt", out));
        for (int i = 0; i < 64; ++i) {
            // The decimal texts of the row read as hexadecimal numbers.
            const uint8_t written = uint8_t(std::stoul(std::to_string(10 + i % 80), nullptr, 16));
            const uint8_t want = !c.rdtChanged ? 0xEE : i < c.rdtNumbers ? written : 0;
            ASSERT_EQ(out[i], want) << i;
        }
    }
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    // A missing file also returns true and leaves the buffer as it was; a caller that needs to
    // notice this has to prefill the buffer.
    EXPECT_TRUE(device.LoadBbtParameterRaw("missing.txt", out));
    EXPECT_EQ(out[0], 0xEE);
}

// Saving and loading gives the map back for every byte that the sections
// describe without overlap: one category with its causes.
TEST_F(BbtTextFileTest, SaveThenLoadGivesTheMapBack) {
    // The fixed seed gives the same maps on every run, so the round number printed on a failure is
    // enough to repeat it.
    std::mt19937 rng(25);
    for (int round = 0; round < 20; ++round) {
        const qtest::BbtGeometry g = qtest::RandomBbtGeometry(rng);
        std::vector<uint8_t> map(g.MapBytes(), 0);
        for (uint32_t ce = 0; ce < g.CeCount(); ++ce)
            for (uint32_t die = 0; die < g.diesPerCe; ++die)
                for (uint32_t r = 0; r < g.rowsPerDie; ++r)
                    for (uint32_t p = 0; p < g.planeNum; ++p) {
                        auto spot = qtest::BbtPosition(g, ce, die, r, p);
                        // Positions that do not exist in the geometry are skipped, and about a
                        // quarter of the others are marked.
                        if (!spot || rng() % 4) continue;
                        const uint32_t kind = rng() % 3;
                        // Early and later bad blocks may carry any of the four causes. RDT has no
                        // Raid Bad section, so its cause stays below 8; a higher bit would be lost
                        // in the file and the maps would differ.
                        map[spot->index] = kind == 0 ? uint8_t(0x80 | rng() % 16)
                                           : kind == 1 ? uint8_t(0x30 | rng() % 16)
                                                       : uint8_t(0x40 | rng() % 8);
                    }
        Use(g, map);
        uint8_t mpInfo[64] = {};
        ASSERT_TRUE(device.SaveBbtTextFile("round.txt", int32_t(g.CeCount()), param.data(), mpInfo));
        // Loading combines the entries of a block from its category and cause sections, which is
        // what rebuilds the full byte.
        EXPECT_EQ(Load("round.txt", g.MapBytes()), map) << "round " << round;
    }
}

}  // namespace
