/*
 * Tests the lookup that turns an error code's name into a number text, against the rows of
 * kErrorCodeRows. The lookup reads one global map, which BuildErrorCodeMap fills and
 * ClearErrorCodeMap empties. The fixture does both around each of its tests, while the test of the
 * empty map calls them itself. Expected works out the right text from a row, so the table is the
 * measure for names, and hand-written cases cover misses and retries.
 */
#include "foundation/ErrorCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class ErrorCodeTest : public ::testing::Test {
protected:
    void SetUp() override { BuildErrorCodeMap(); }
    void TearDown() override { ClearErrorCodeMap(); }
};

std::string Expected(const ErrorCodeRow& row) {
    // The UID names have no '_' second: the lookup hands them back as they are.
    if (row.name[1] != '_') return row.name;
    // Three padded digits make row number 28 into "0x01C", which takes six of the eight bytes with
    // its terminator.
    char text[8];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(row.number));
    return text;
}

TEST_F(ErrorCodeTest, EveryNameResolvesToItsNumber) {
    EXPECT_EQ(ErrorCodeMap.Size(), 350u);
    // The set catches a name listed twice, which a map keyed by name could hide.
    std::set<std::string> names;
    for (const auto& row : kErrorCodeRows) {
        EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
        EXPECT_EQ(ErrorCodeMap.Find(row.name), row.number) << row.name;
        EXPECT_EQ(LookupErrorCodeNumber(row.name), Expected(row)) << row.name;
    }
}

// Row count and range are separate checks because a range may have gaps: F_ has 52 rows spread
// over the 65 numbers from 0x300 to 0x340. The row counts add up to the 350 entries expected of
// the map.
TEST_F(ErrorCodeTest, FamiliesHaveTheirRowsAndRanges) {
    const struct {
        const char* prefix;
        int rows;
        int first;
        int last;
    } families[] = {
        {"S_", 32, 0x000, 0x01F},  {"M_", 60, 0x100, 0x13B}, {"P_", 19, 0x200, 0x212},
        {"F_", 52, 0x300, 0x340},  {"I_", 115, 0x400, 0x472}, {"D_", 19, 0x500, 0x512},
        {"T_", 19, 0x600, 0x612},  {"A_", 9, 0x700, 0x708},  {"Z_", 1, 0x800, 0x800},
        {"UID_", 6, 0x900, 0x905}, {"R_", 8, 0xA00, 0xA07},  {"H_", 10, 0xB00, 0xB09},
    };
    for (const auto& family : families) {
        int rows = 0;
        // Both start values lie outside every range, so a family without rows fails all three
        // checks.
        int low = 0x7FFFFFFF;
        int high = -1;
        for (const auto& row : kErrorCodeRows) {
            // Searching at position 0 alone makes this a prefix test. A search anywhere would
            // count UID_A under "D_" as well.
            if (std::string(row.name).rfind(family.prefix, 0) != 0) continue;
            ++rows;
            low = std::min(low, row.number);
            high = std::max(high, row.number);
        }
        EXPECT_EQ(rows, family.rows) << family.prefix;
        EXPECT_EQ(low, family.first) << family.prefix;
        EXPECT_EQ(high, family.last) << family.prefix;
    }
}

// I_A24 and I_x24 share 0x417, while I_U74 and I_B74 have numbers of their own. Case and blanks
// count: "T_01 " is found, but "T_01" and "i_x01" are not. A miss gives 0xFFF if the second
// character is '_'; other texts, such as "PASS" or the empty one, come back unchanged.
TEST_F(ErrorCodeTest, LookupWithStepLetterRetry) {
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"S_x28", "0x01C"}, {"S_x29", "0x01B"}, {"F_T10", "0x331"}, {"F_T27", "0x331"},
        {"F_x50", "0x340"}, {"I_A24", "0x417"}, {"I_x24", "0x417"}, {"I_U74", "0x44A"},
        {"I_B74", "0x448"}, {"T_x06", "0x605"}, {"T_A06", "0x605"}, {"T_01", "0xFFF"},
        {"T_01 ", "0x600"}, {"0_00", "0xFFF"},  {"H_F8", "0xFFF"},  {"H_AF", "0xFFF"},
        {"UID_A", "UID_A"}, {"PASS", "PASS"},   {"", ""},           {"i_x01", "0xFFF"},
        {"I_x97", "0xFFF"}, {"I_T52", "0x42A"}, {"I_V01", "0x42B"}, {"D_D01", "0x512"},
        {"I_GA1", "0x466"}, {"X_", "0xFFF"},    {"M_A31", "0x11E"}, {"s_x01", "0xFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupErrorCodeNumber(c.code), c.expected) << '"' << c.code << '"';
    EXPECT_EQ(ErrorCodeMap.Size(), 350u) << "a miss adds nothing";
}

// Runs without the fixture and clears first, so its start does not depend on the tests before it.
// UID_A still resolves at the end because names of that form need no map entry.
TEST(ErrorCodeEmpty, BeforeBuildAndAfterClearEverythingIsUnknown) {
    ClearErrorCodeMap();
    EXPECT_EQ(LookupErrorCodeNumber("S_x01"), "0xFFF");
    BuildErrorCodeMap();
    EXPECT_EQ(LookupErrorCodeNumber("S_x01"), "0x000");
    BuildErrorCodeMap();
    EXPECT_EQ(ErrorCodeMap.Size(), 350u) << "building twice starts from empty";
    ClearErrorCodeMap();
    EXPECT_EQ(LookupErrorCodeNumber("S_x01"), "0xFFF");
    EXPECT_EQ(LookupErrorCodeNumber("UID_A"), "UID_A");
}

// The 24 threads make 4800 lookups over 350 rows, so the same rows are read from several threads.
// The map stays unchanged meanwhile: SetUp fills it before the threads start, and TearDown clears
// it after the joins.
TEST_F(ErrorCodeTest, SlotsLookUpAtTheSameTime) {
    std::vector<std::thread> slots;
    for (int slot = 0; slot < 24; ++slot) {
        slots.emplace_back([slot] {
            for (int i = 0; i < 200; ++i) {
                const auto& row = kErrorCodeRows[static_cast<std::size_t>((slot * 200 + i) % 350)];
                EXPECT_EQ(LookupErrorCodeNumber(row.name), Expected(row));
            }
        });
    }
    for (auto& slot : slots) slot.join();
}

}  // namespace
