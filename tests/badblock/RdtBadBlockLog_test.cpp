// The bad-block log walk, the ECC statistics, the later-bad ranges, the
// judgement of the counts and the SDR walk, over logs written by the
// test-side generator from the documented layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "badblock/BlockInfoRecord.h"
#include "badblock/RdtBadBlockLog.h"
#include "tests/support/RdtLogBuilder.h"

namespace {

using qtest::BadBlockRecord;

// A walk with its report rows and CSV lines gathered.
struct Walked {
    rdt::BadBlockWalk walk;
    // Report rows and CSV lines are gathered apart because they can differ for the same record:
    // programToRead relabels rows but not CSV lines, and the notice for a place outside the tables
    // is a row of its own.
    std::vector<std::string> rows;
    std::vector<std::string> csv;
    std::vector<std::string> ecc;
    int progress = 0;
};

// The default geometry puts 2 x 512 = 1024 blocks on a die, so the tests reach die 1 with block
// 1030 and die 8 with block 8192. saveCsv is on so that Walk attaches the CSV sinks.
rdt::BadBlockWalkSettings Geometry(uint32_t planes = 2, uint32_t blocksPerDiePlane = 512) {
    rdt::BadBlockWalkSettings s;
    s.pageBytes = 16384;
    s.planes = planes;
    s.blocksPerDiePlane = blocksPerDiePlane;
    s.saveCsv = true;
    return s;
}

// Pads the log to whole 16 KiB units with blanks, as the drive reads it.
std::vector<uint8_t> Padded(std::vector<uint8_t> log) {
    // Rounds the size up to the next multiple of 16384: 19,200 bytes become 32,768, while a log
    // that is already whole, or empty, keeps its size.
    log.resize((log.size() + 16383) / 16384 * 16384, 0x20);
    return log;
}

// Runs one walk with sinks that append to the result. The lambdas hold references to the local w,
// so they are valid only while this call runs.
Walked Walk(const std::vector<uint8_t>& log, const rdt::BadBlockWalkSettings& s) {
    Walked w;
    rdt::BadBlockSinks sinks;
    sinks.reportRow = [&](const std::string& row) { w.rows.push_back(row); };
    // Without saveCsv both CSV sinks stay unset, so a test that turns it off gets empty csv and
    // ecc lists.
    if (s.saveCsv) {
        sinks.badBlockCsv = [&](const std::string& line) { w.csv.push_back(line); };
        sinks.eccCsv = [&](const std::string& line) { w.ecc.push_back(line); };
    }
    sinks.progressStep = [&] { ++w.progress; };
    const std::vector<uint8_t> padded = Padded(log);
    rdt::WalkBadBlockLog(padded, s, sinks, w.walk);
    return w;
}

// Writes the records back to back in the order given and adds no padding; Walk pads. The order
// matters, since an end record changes how the records behind it are treated.
std::vector<uint8_t> Records(std::initializer_list<BadBlockRecord> records) {
    std::vector<uint8_t> log;
    for (const BadBlockRecord& r : records) qtest::AddBadBlockRecord(log, r);
    return log;
}

// ---- counting: which table, die and plane a record lands in

struct CountCase {
    const char* name;
    BadBlockRecord record;
    uint32_t die;
    uint32_t plane;        // of the normal and early tables
    // Kept apart from plane because the SLC table takes its plane from the block number. Block 5
    // with plane byte 0 lands in plane 0 of the normal table and in plane 5 mod 2 = 1 of the SLC
    // table.
    uint32_t slcPlane;     // of the SLC table
    // The four counts are total, erase, program and read, in that order. An erase failure is {1,
    // 1, 0, 0}; a type that fits no kind raises the total alone.
    rdt::KindCounts later;
    rdt::KindCounts slc;
    uint32_t early;
};

class BadBlockCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(BadBlockCountTest, LandsInItsTable) {
    const CountCase& c = GetParam();
    const Walked w = Walk(Records({c.record}), Geometry());
    // This reference points into w.walk, so the result must stay a named local for as long as n is
    // used.
    const rdt::BadBlockCounts& n = *w.walk.counts;
    const int ce = c.record.ce, ch = c.record.channel;
    // Expected in every case, even for SLC block 0xFFFF, which adds to neither count table.
    EXPECT_TRUE(n.channelSeen[ce][ch]);
    // For the erase and program SLC cases the expected value here is all zero, which shows that
    // such a record goes to the SLC table instead of the normal one.
    EXPECT_EQ(n.later[ce][ch][c.die][c.plane], c.later);
    EXPECT_EQ(n.slc[ce][ch][c.die][c.slcPlane], c.slc);
    EXPECT_EQ(n.early[ce][ch][c.die][c.plane], c.early);
    // Nothing anywhere else.
    uint64_t all = 0;
    // Sums the whole normal and SLC tables. The counts are unsigned and the expected cells were
    // checked above, so an equal sum means that all other cells of these two tables are zero.
    for (const auto& chs : n.later)
        for (const auto& dies : chs)
            for (const auto& planes : dies)
                for (const auto& kinds : planes)
                    for (uint32_t v : kinds) all += v;
    for (const auto& chs : n.slc)
        for (const auto& dies : chs)
            for (const auto& planes : dies)
                for (const auto& kinds : planes)
                    for (uint32_t v : kinds) all += v;
    uint64_t expected = 0;
    for (uint32_t v : c.later) expected += v;
    for (uint32_t v : c.slc) expected += v;
    EXPECT_EQ(all, expected);
}

// The die is the block divided by 1024: 1030 and 2047 give die 1, while 2, 3 and 5 give die 0. The
// unknown type 9 is the one case that counts in both tables, at different planes. CE 31 with
// channel 3 covers the highest pair that is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Types, BadBlockCountTest,
    testing::Values(
        CountCase{"EraseNormal", {.type = 2, .ce = 1, .channel = 2, .block = 3, .plane = 1}, 0, 1, 1, {1, 1, 0, 0},
                  {}, 0},
        // Block 3 on a 2-plane die: SLC plane 3 mod 2 = 1, whatever byte 31 says.
        CountCase{"EraseSlcTakesThePlaneFromTheBlock",
                  {.type = 2, .block = 3, .slc = 1, .plane = 0}, 0, 0, 1, {}, {1, 1, 0, 0}, 0},
        CountCase{"ProgramNormal", {.type = 3, .block = 1030, .plane = 0}, 1, 0, 0, {1, 0, 1, 0}, {}, 0},
        CountCase{"ProgramSlc", {.type = 3, .block = 1030, .slc = 1}, 1, 0, 0, {}, {1, 0, 1, 0}, 0},
        CountCase{"ReadTypesCountAsRead", {.type = 8, .block = 5, .plane = 1}, 0, 1, 1, {1, 0, 0, 1}, {}, 0},
        CountCase{"UnknownTypeCountsTotalAndSlcTotal", {.type = 9, .block = 5, .slc = 1, .plane = 0}, 0, 0, 1,
                  {1, 0, 0, 0}, {1, 0, 0, 0}, 0},
        CountCase{"FactoryBadIgnoresTheSlcByte", {.type = 1, .ce = 31, .channel = 3, .block = 2047, .slc = 1,
                                                  .plane = 1},
                  1, 1, 1, {}, {}, 1},
        CountCase{"SlcBlockFfffCountsNoSlcTotal", {.type = 4, .block = 0xFFFF, .slc = 1}, 0, 0, 1, {}, {}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// CE 32 and channel 4 are the first values past the accepted ranges 0 to 31 and 0 to 3. Such a
// record leaves no row and no CSV line, and marks no channel as seen.
TEST(BadBlockWalk, CeAndChannelOutOfRangeAreSkippedWhole) {
    const Walked w = Walk(Records({{.type = 2, .ce = 32}, {.type = 2, .channel = 4}}), Geometry());
    EXPECT_TRUE(w.rows.empty());
    EXPECT_TRUE(w.csv.empty());
    for (const auto& chs : w.walk.counts->channelSeen)
        for (bool seen : chs) EXPECT_FALSE(seen);
}

TEST(BadBlockWalk, DieOrPlaneOutsideTheTablesIsListedButCountedNowhere) {
    // Die 8 (block 8 x 1024) and plane byte 4.
    const Walked w = Walk(Records({{.type = 2, .block = 8192, .overBits = 50}, {.type = 2, .block = 1, .plane = 4}}),
                          Geometry());
    // Each of the two records gives its ordinary row followed by the notice, so the notices are
    // rows 1 and 3.
    ASSERT_EQ(w.rows.size(), 4u);
    EXPECT_EQ(w.rows[1], "CE 0, CH 0, Block 0x2000, Plane 0: outside the count tables");
    EXPECT_EQ(w.rows[3], "CE 0, CH 0, Block 0x1, Plane 4: outside the count tables");
    EXPECT_EQ(w.walk.xlcEcc.Overall(), std::vector<uint32_t>{50});   // the overall list still takes it
    for (const auto& dies : w.walk.counts->later[0])
        for (const auto& planes : dies)
            for (const auto& kinds : planes) EXPECT_EQ(kinds, rdt::KindCounts{});
}

// The four records cover the different row forms: a loop mark, a factory bad block, an SLC failure
// with all its fields, and a type and stage without a known text.
TEST(BadBlockWalk, RowFormsOfTheCsvAndTheReport) {
    const Walked w = Walk(Records({
                              {.type = 15, .ce = 1, .channel = 2, .totalLoop = 6, .runLoop = 3},
                              {.type = 1, .ce = 0, .channel = 1, .totalLoop = 6, .block = 0x41A, .page = 7,
                               .runLoop = 2, .runCycle = 1, .timeStamp = 0x010203, .plane = 1},
                              {.type = 5, .ce = 2, .block = 0x1F, .page = 300, .runLoop = 4, .step = 3, .stage = 2,
                               .overBits = 77, .timeStamp = 9, .slc = 1, .plane = 1},
                              {.type = 0x0C, .stage = 9},
                          }),
                          Geometry());
    // After the type text come CE, channel, die, plane, block, page, total loop, run loop, run
    // cycle, step, stage, over bits and time; a loop mark puts NA in the places it has no value
    // for. Block 0x41a is 1050, hence die 1. Time 0x010203 is written in decimal as 66051. Stage 2
    // becomes Program, and stage 9 leaves its column empty.
    const std::vector<std::string> rows = {
        "Loop Mark,1,2,NA,NA,6,3,NA,NA,NA,NA",
        "Factory bad block,0,1,1,1,0x41a,7,6,2,1,NA,NA,NA,66051",
        "Read correctable bit over threshold(SLC Mode),2,0,0,1,0x1f,300,0,4,0,3,Program,77,9",
        "0c:un_known,0,0,0,0,0x0,0,0,0,0,0,,0,0",
    };
    EXPECT_EQ(w.rows, rows);
    std::vector<std::string> csv;
    // Here a CSV line is the report row plus a carriage return and line feed, so the expected CSV
    // can be built from the expected rows.
    for (const std::string& row : rows) csv.push_back(row + "\r\n");
    EXPECT_EQ(w.csv, csv);
    // The loop mark of a finished log counts as one unknown later-bad block.
    EXPECT_EQ(w.walk.counts->later[1][2][0][0], (rdt::KindCounts{1, 0, 0, 0}));
}

TEST(BadBlockWalk, ProgramToReadCountsAndListsAgainstTheirOwnLimits) {
    std::vector<uint8_t> log;
    // The twelve blocks 0 to 22 all lie on die 0, so every count falls into one cell. The cast is
    // needed because braces do not allow an int to narrow.
    for (int i = 0; i < 12; ++i) qtest::AddBadBlockRecord(log, {.type = 3, .block = uint16_t(2 * i)});
    rdt::BadBlockWalkSettings s = Geometry();
    s.programToRead = true;
    const Walked w = Walk(log, s);
    // The counter rises when a record is counted and again when it is listed:
    // counted as read while it is at most 10 (six records), listed as read
    // while it is below 10 (five rows).
    EXPECT_EQ(w.walk.counts->later[0][0][0][0], (rdt::KindCounts{12, 0, 6, 6}));
    // A relabelled row must start with the read text and with CE, channel, die and plane 0, and
    // must hold an NA column.
    const auto relabelled = std::count_if(w.rows.begin(), w.rows.end(), [](const std::string& row) {
        return row.rfind("Read data compare fail(9),0,0,0,0,", 0) == 0 && row.find(",NA,") != std::string::npos;
    });
    EXPECT_EQ(relabelled, 5);
    // Each record moves the counter by two. The first five rows are listed at 1, 3, 5, 7 and 9;
    // the sixth record is counted as read at 10 but listed at 11, so its row stays a program
    // failure.
    EXPECT_EQ(w.rows[5].rfind("Program fail,", 0), 0u);
    // The CSV keeps the drive's own type.
    EXPECT_EQ(w.csv[0].rfind("Program fail,", 0), 0u);
}

TEST(BadBlockWalk, RecordsAfterTheEndAreCountedButNotListed) {
    // Type 255 ends the listing. The two failures behind it, one on the same channel and one on CE
    // 3, show that counting goes on to later records.
    const Walked w = Walk(Records({{.type = 2, .overBits = 20}, {.type = 255}, {.type = 4, .overBits = 30},
                                   {.type = 2, .ce = 3}}),
                          Geometry());
    EXPECT_EQ(w.rows.size(), 1u);
    EXPECT_EQ(w.csv.size(), 1u);
    EXPECT_TRUE(w.walk.endOfLogSeen);
    // The total of 2 is the erase failure before the end record and the read failure after it.
    EXPECT_EQ(w.walk.counts->later[0][0][0][0], (rdt::KindCounts{2, 1, 0, 1}));
    EXPECT_EQ(w.walk.counts->later[3][0][0][0], (rdt::KindCounts{1, 1, 0, 0}));
    // Values are collected from listed rows only.
    EXPECT_EQ(w.walk.xlcEcc.Overall(), std::vector<uint32_t>{20});
}

// The over-bit values 10, 11, 999 and 1000 sit on both sides of the two limits. CE 16 tests the
// edge of the per-CE lists, and the last two records test the die and the SLC split.
TEST(BadBlockWalk, EccListsTakeElevenTo999AndAddressesEverythingAboveTen) {
    const Walked w = Walk(Records({{.type = 5, .block = 1, .overBits = 10},
                                   {.type = 5, .block = 2, .overBits = 11},
                                   {.type = 5, .block = 3, .overBits = 999},
                                   {.type = 5, .block = 4, .overBits = 1000},
                                   {.type = 5, .ce = 16, .block = 5, .overBits = 500},
                                   {.type = 6, .block = 1030, .overBits = 40},
                                   {.type = 6, .block = 6, .overBits = 60, .slc = 1}}),
                          Geometry());
    // The walk keeps values in record order; sorting is left to EccHistogramLines. The 500 from CE
    // 16 appears in this overall list but in no address list.
    EXPECT_EQ(w.walk.xlcEcc.Overall(), (std::vector<uint32_t>{11, 999, 500, 40}));
    EXPECT_EQ(w.walk.xlcEcc[0][0], (std::vector<uint32_t>{11, 999}));
    // The second index is the die: block 1030 lies on die 1, so its 40 is not in the list of die
    // 0.
    EXPECT_EQ(w.walk.xlcEcc[0][1], (std::vector<uint32_t>{40}));
    EXPECT_EQ(w.walk.slcEcc.Overall(), std::vector<uint32_t>{60});
    // An SLC value goes to the overall list alone, so the per-die SLC list stays empty.
    EXPECT_TRUE(w.walk.slcEcc[0][0].empty());
    // Block 4 is here although its 1000 bits are too many for the value lists, and SLC block 6
    // shares the list with the others. Block 1 is absent because 10 is not above the limit.
    EXPECT_EQ(w.walk.laterBadAddresses[0], (std::vector<uint32_t>{2, 3, 4, 1030, 6}));
    for (int c = 1; c < rdt::kEccCes; ++c) EXPECT_TRUE(w.walk.laterBadAddresses[c].empty());
}

TEST(BadBlockWalk, ErrorBitSectionFromTheNextPageBoundary) {
    std::vector<uint8_t> log = Records({{.type = 2}, {.type = 255}});
    // The two records fill only 64 bytes, so the padding has to bring the log to the boundary at
    // 16384 before the section is added.
    qtest::AddBadBlockPadding(log);
    qtest::AddErrorBitSection(log, 16384, {{3, 45, 0x1234}, {1, 9, 7}});
    qtest::AddBadBlockRecord(log, {.type = 2, .ce = 5});   // behind the section: never read
    const Walked w = Walk(log, Geometry());
    // Each line gives the first value of an entry, then the third in hex, then the second: {3, 45,
    // 0x1234} becomes 3,0x1234,45.
    EXPECT_EQ(w.ecc, (std::vector<std::string>{"3,0x1234,45\r\n", "1,0x7,9\r\n"}));
    EXPECT_FALSE(w.walk.counts->channelSeen[5][0]);
}

// The last argument of AddErrorBitSection leaves the header out. The walk must still stop at the
// marker, so the CE 5 record behind it stays uncounted, and no error-bit line or extra row
// appears.
TEST(BadBlockWalk, MarkerWithoutHeaderEndsTheWalkSilently) {
    std::vector<uint8_t> log = Records({{.type = 2}});
    qtest::AddErrorBitSection(log, 2048, {{3, 45, 1}}, false);
    qtest::AddBadBlockRecord(log, {.type = 2, .ce = 5});
    rdt::BadBlockWalkSettings s = Geometry();
    // The page size must match the 2048 given to the section builder, because the walk looks for
    // the section at a page boundary.
    s.pageBytes = 2048;
    const Walked w = Walk(log, s);
    EXPECT_TRUE(w.ecc.empty());
    EXPECT_EQ(w.rows.size(), 1u);
    EXPECT_FALSE(w.walk.counts->channelSeen[5][0]);
}

TEST(BadBlockWalk, NotCompletedListsOnlyThisRunsLoopMarks) {
    rdt::BadBlockWalkSettings s = Geometry();
    s.notCompleted = true;
    s.totalLoops = 6;
    // Only the first record is both a loop mark and of total loop 6. The second mark has total 5,
    // and the erase failure has the right total but is no loop mark.
    const Walked w = Walk(Records({{.type = 15, .ce = 1, .channel = 2, .totalLoop = 6, .runLoop = 4},
                                   {.type = 15, .totalLoop = 5, .runLoop = 4},
                                   {.type = 2, .totalLoop = 6},
                                   {.type = 255}}),
                          s);
    // In this mode the loop mark has a short form that ends after the two loop numbers, without NA
    // columns.
    EXPECT_EQ(w.rows, std::vector<std::string>{"Loop Mark,1,2,6,4"});
    // Empty although Geometry turns saveCsv on and the sinks are attached: this mode writes rows
    // only and counts no failure.
    EXPECT_TRUE(w.csv.empty());
    EXPECT_FALSE(w.walk.counts->channelSeen[0][0]);
    EXPECT_EQ(w.walk.counts->later[0][0][0][0], rdt::KindCounts{});
}

TEST(BadBlockWalk, ProgressMovesPerEightKibOfFailureRecords) {
    std::vector<uint8_t> log;
    for (int i = 0; i < 600; ++i) qtest::AddBadBlockRecord(log, {.type = 2});   // 19,200 bytes
    // The records end at byte 19,200. The padding reaches beyond the next step at 24,576, but
    // blanks are no failure records and move nothing.
    EXPECT_EQ(Walk(log, Geometry()).progress, 3);   // at 0, 8192 and 16384
}

// ---- FAA cycle

struct FaaCase {
    const char* name;
    bool slc;
    uint32_t loop, cycle;
    uint8_t even, odd;
    uint32_t slcLoops;
    // The cases fit 2 x loop + cycle, less slcLoops when the SLC rule does not match or the normal
    // rule does. Loop 5, cycle 1 and slcLoops 3 give 11 on an SLC match and 11 - 3 = 8 otherwise.
    int64_t expected;
};

class FaaCycleTest : public testing::TestWithParam<FaaCase> {};

TEST_P(FaaCycleTest, Cycle) {
    const FaaCase& c = GetParam();
    EXPECT_EQ(rdt::FaaCycle(c.slc, c.loop, c.cycle, c.even, c.odd, c.slcLoops), c.expected);
}

// Cycle 0 is matched through the even value and cycle 1 through the odd one. In the last case 2 x
// 1 + 0 - 9 = -7, which comes back as 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, FaaCycleTest,
    testing::Values(FaaCase{"SlcRuleMatchesEven", true, 5, 0, 6, 0, 3, 10},
                    FaaCase{"SlcRuleMatchesOdd", true, 5, 1, 0, 7, 3, 11},
                    FaaCase{"SlcRuleDoesNotMatch", true, 5, 1, 6, 0, 3, 8},
                    FaaCase{"NormalRuleMatches", false, 5, 0, 7, 0, 3, 7},
                    FaaCase{"NormalRuleDoesNotMatch", false, 5, 0, 5, 5, 3, 10},
                    FaaCase{"NegativeCountsAsZero", false, 1, 0, 6, 0, 9, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BadBlockWalk, FaaHitsAtTheLimitLessOneAndKeepsTheFirstBlock) {
    rdt::BadBlockWalkSettings s = Geometry();
    s.faaSlcCycle = 11;
    s.faaXlcCycle = 12;
    // SLC: rule does not match, cycle 2 x 5 + 0 = 10 = limit - 1: a hit.
    // Normal: cycle 10 is below 12 - 1.
    const Walked w = Walk(Records({{.type = 2, .block = 0x12A, .runLoop = 5, .slc = 1},
                                   {.type = 2, .block = 0x200, .runLoop = 6, .slc = 1},
                                   {.type = 2, .block = 0x30, .runLoop = 5}}),
                          s);
    EXPECT_TRUE(w.walk.slcFaaHit);
    // The second SLC record reaches cycle 2 x 6 = 12 and is a hit too, but the block of the first
    // hit must not be overwritten.
    EXPECT_EQ(w.walk.firstSlcFaaBlock, 0x12Au);
    EXPECT_FALSE(w.walk.xlcFaaHit);
    // 0xFFFF is the value that stands while no block has hit.
    EXPECT_EQ(w.walk.firstXlcFaaBlock, 0xFFFFu);
    // The same normal record of cycle 10 now equals the limit less one, 11 - 1, and becomes a hit.
    s.faaXlcCycle = 11;
    EXPECT_TRUE(Walk(Records({{.type = 2, .block = 0x30, .runLoop = 5}}), s).walk.xlcFaaHit);
}

// ---- later-bad address ranges

TEST(LaterBadRanges, RangeBelowTenGivesHundredAndTheLastRangeEndsAtTheLastBlock) {
    std::array<std::vector<uint32_t>, rdt::kEccCes> addresses;
    addresses[2] = {5, 99, 100, 1000, 1023, 1100};   // 1100: beyond the last range
    addresses[0] = {7};
    // Width 5 is replaced by 100. Blocks 5 and 99 share the first range, 100 opens the second, and
    // 1100 falls outside the last. Ranges without addresses and CEs without addresses, such as CE
    // 1, give no line.
    EXPECT_EQ(rdt::LaterBadRangeLines(addresses, 1024, 5),
              (std::vector<std::string>{"CE:00 LBB Addr.:", "      0 ~ 99= 1  ", "CE:02 LBB Addr.:",
                                        "      0 ~ 99= 2  ", "      100 ~ 199= 1  ", "      1000 ~ 1023= 2  "}));
    // A width of 1001 is replaced by 100 as well, so the first CE has the same line as with width
    // 5.
    EXPECT_EQ(rdt::LaterBadRangeLines(addresses, 1024, 1001)[1], "      0 ~ 99= 1  ");
    // Wide ranges: the last one holds whatever its width reaches.
    EXPECT_EQ(rdt::LaterBadRangeLines(addresses, 1024, 500)[4], "      1000 ~ 1023= 3  ");
}

// ---- ECC histogram

struct HistogramCase {
    const char* name;
    // The key is the CE and the die. Copying the values keeps the overall list consistent with the
    // per-die lists, as the walk does for normal values.
    std::map<std::pair<int, int>, std::vector<uint32_t>> perDie;   // also copied into the overall list
    std::vector<uint32_t> overallOnly;
    int32_t range;
    bool slc;
    std::vector<std::string> lines;
};

class EccHistogramTest : public testing::TestWithParam<HistogramCase> {};

TEST_P(EccHistogramTest, Lines) {
    const HistogramCase& c = GetParam();
    rdt::EccLists lists;
    for (const auto& [at, values] : c.perDie) {
        lists[at.first][at.second] = values;
        for (uint32_t v : values) lists.Overall().push_back(v);
    }
    for (uint32_t v : c.overallOnly) lists.Overall().push_back(v);
    EXPECT_EQ(rdt::EccHistogramLines(c.slc, lists, c.range), c.lines);
    // The call sorts the overall list in place, so this check must come after it. A caller cannot
    // rely on the old record order afterwards.
    EXPECT_TRUE(std::is_sorted(lists.Overall().begin(), lists.Overall().end()));
}

// Buckets start at the smallest overall value and go on until the largest is covered, for each die
// listed. Mode, mean and median are rounded up to a multiple of ten: for 35, 11 and 20 the mean is
// 22, written as 30. When buckets tie, the first gives the mode, here 11, written as 20. Without
// buckets the mode is the smallest value.
INSTANTIATE_TEST_SUITE_P(
    Cases, EccHistogramTest,
    testing::Values(
        HistogramCase{"FiveBuckets", {{{0, 0}, {35, 11, 20}}}, {}, 5, false,
                      {"CE: 0 Die:0", "    ECC:  11 ->  15 =   1;", "    ECC:  16 ->  20 =   1;",
                       "    ECC:  21 ->  25 =   0;", "    ECC:  26 ->  30 =   0;", "    ECC:  31 ->  35 =   1;",
                       "ECC  Mode       = 20", "ECC  Mean       = 30", "ECC  Median     = 20"}},
        HistogramCase{"EvenCountTakesTheMeanOfTheMiddleTwo", {}, {60, 40}, 5, false,
                      {"ECC  Mode       = 40", "ECC  Mean       = 50", "ECC  Median     = 50"}},
        HistogramCase{"SingleValue", {{{3, 7}, {47}}}, {}, 5, false,
                      {"CE: 3 Die:7", "    ECC:  47 ->  51 =   1;", "ECC  Mode       = 50", "ECC  Mean       = 50",
                       "ECC  Median     = 50"}},
        HistogramCase{"RangeAboveTwentyGivesFive", {{{0, 0}, {20, 26}}}, {}, 25, false,
                      {"CE: 0 Die:0", "    ECC:  20 ->  24 =   1;", "    ECC:  25 ->  29 =   1;",
                       "ECC  Mode       = 20", "ECC  Mean       = 30", "ECC  Median     = 30"}},
        HistogramCase{"NegativeRangeGivesFive", {{{0, 0}, {20, 26}}}, {}, -1, false,
                      {"CE: 0 Die:0", "    ECC:  20 ->  24 =   1;", "    ECC:  25 ->  29 =   1;",
                       "ECC  Mode       = 20", "ECC  Mean       = 30", "ECC  Median     = 30"}},
        HistogramCase{"RangeZeroWritesNoBucketsAndTheModeIsTheSmallest", {{{0, 0}, {33, 51}}}, {}, 0, false,
                      {"ECC  Mode       = 40", "ECC  Mean       = 50", "ECC  Median     = 50"}},
        HistogramCase{"MultiplesOfTenStay", {}, {30, 30, 30}, 5, false,
                      {"ECC  Mode       = 30", "ECC  Mean       = 30", "ECC  Median     = 30"}},
        // Over all values 11 is the most frequent; the mode is taken from the
        // buckets of the last CE and die listed (CE 1, die 0: 30 -> bucket 3).
        HistogramCase{"ModeFromTheLastCeAndDieListed", {{{0, 0}, {11, 11, 11, 30}}, {{1, 0}, {30}}}, {}, 5, false,
                      {"CE: 0 Die:0", "    ECC:  11 ->  15 =   3;", "    ECC:  16 ->  20 =   0;",
                       "    ECC:  21 ->  25 =   0;", "    ECC:  26 ->  30 =   1;", "CE: 1 Die:0",
                       "    ECC:  11 ->  15 =   0;", "    ECC:  16 ->  20 =   0;", "    ECC:  21 ->  25 =   0;",
                       "    ECC:  26 ->  30 =   1;", "ECC  Mode       = 30", "ECC  Mean       = 20",
                       "ECC  Median     = 20"}},
        HistogramCase{"SlcValuesOnlyOverall", {}, {44, 12, 90}, 5, true,
                      {"SLC ECC  Mode       = 20", "SLC ECC  Mean       = 50", "SLC ECC  Median     = 50"}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- judgement

class JudgeTest : public testing::Test {
protected:
    // These values give 2048 / 2 / 2 = 512 blocks per plane of a die, the base of the percentage
    // limits below. More than 3 bad blocks on one plane fail by default.
    void SetUp() override {
        in.maxAllBad = 40;
        in.maxBadPerPlane = 3;
        in.diesPerCe = 2;
        in.planes = 2;
        in.blocksPerCe = 2048;
    }
    // Judges the present state of in and counts, so a test may change a field and judge again. The
    // record is optional; null means that nothing is recorded.
    rdt::Judgement Judge(bbt::BlockInfoRecord* record = nullptr) {
        // The lookup tests count first because the index operator would insert an empty label for
        // an unknown CE.
        return rdt::JudgeBadBlocks(in, counts, record, [this](int ce) { return labels.count(ce) ? labels[ce] : ""; });
    }
    // Splits the judgement's single list of lines by destination, keeping their order within each.
    std::vector<std::string> Report(const rdt::Judgement& j, bool temp = false) {
        std::vector<std::string> out;
        for (const auto& line : j.lines)
            if (line.tempReport == temp) out.push_back(line.text);
        return out;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    rdt::JudgeInput in;
    // The braces zero every count; the tests set only the cells they need and rely on the rest
    // being zero.
    rdt::BadBlockCounts counts{};
    std::map<int, std::string> labels;
};

TEST_F(JudgeTest, GoldenLinesOfOneChannel) {
    counts.channelSeen[1][2] = true;
    // Plane 0 has 1 early and 3 later bad blocks, plane 1 has 2 early and 2 SLC ones. Both reach
    // 4, one above the limit of 3, while the die total of 8 stays below 40.
    counts.early[1][2][0] = {1, 2, 0, 0};
    counts.later[1][2][0][0] = {3, 1, 1, 0};   // one of unknown type
    counts.slc[1][2][0][1] = {2, 1, 0, 1};
    const rdt::Judgement j = Judge();
    // Die 1 is reported with zeros because diesPerCe is 2, but channels without records give no
    // lines. The un figure of 3 equals the 5 later-bad blocks less one erase and one program; the
    // SLC kinds are not taken off.
    EXPECT_EQ(Report(j), (std::vector<std::string>{
                             "[All Bad Spec] 40",
                             "[Plane Bad Spec] 3",
                             "[OB]   CE: 1, CH: 2, Die: 0, Plane0=1, Plane1=2",
                             "[RB]   CE: 1, CH: 2, Die: 0, Plane0=3, Plane1=0",
                             "[RB_SLC] CE: 1, CH: 2, Die: 0, Plane0=0, Plane1=2",
                             "[Error] CE: 1, CH: 2, Die: 0, P0, All Bad PrePlane Number(4) over Spec(3)",
                             "[Error] CE: 1, CH: 2, Die: 0, P1, All Bad PrePlane Number(4) over Spec(3)",
                             "[total] CE_1, CH_2, Die_0: All Bad = 8, OB = 3, RB = 5(SLCEB:1/SLCPB:0/SLCRB:1/E:1/P:1/R:0/"
                             "un:3)",
                             "[OB]   CE: 1, CH: 2, Die: 1, Plane0=0, Plane1=0",
                             "[RB]   CE: 1, CH: 2, Die: 1, Plane0=0, Plane1=0",
                             "[RB_SLC] CE: 1, CH: 2, Die: 1, Plane0=0, Plane1=0",
                             "[total] CE_1, CH_2, Die_1: All Bad = 0, OB = 0, RB = 0(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/"
                             "un:0)",
                         }));
    EXPECT_EQ(Report(j, true)[0], "[total]CE1,CH2,Die0:AllB=8,OB=3,RB=5(SLCEB:1/SLCPB:0/SLCRB:1/E:1/P:1/R:0/un:3)");
    // The last message is the last per-plane line, not the total line that follows it in the
    // report.
    EXPECT_EQ(j.lastMessage, "[RB_SLC] CE: 1, CH: 2, Die: 1, Plane0=0, Plane1=0");
    EXPECT_EQ(j.totalLaterBad, 5u);
    EXPECT_TRUE(j.failed);
    // No label is set for CE 1, so the brackets stay empty while the CE is still named.
    EXPECT_EQ(j.lists, "[] CE1");
}

TEST_F(JudgeTest, LimitZeroChecksNoPlane) {
    in.maxBadPerPlane = 0;
    counts.channelSeen[0][0] = true;
    // 500 is also above maxAllBad, which stays 40, yet the judgement does not fail: that limit
    // alone does not set failed.
    counts.early[0][0][0][0] = 500;
    EXPECT_FALSE(Judge().failed);
}

TEST_F(JudgeTest, FailureListsNameEachLabelAndCeOnce) {
    labels = {{2, "U5"}, {3, "U6"}};
    // CE 2 fails on three dies over two channels, so a list without a check for duplicates would
    // name it three times. The first tuple is spelled out because the element type is deduced from
    // it.
    for (auto [ce, ch, die] : {std::tuple{2, 0, 0}, {2, 0, 1}, {3, 1, 0}, {2, 1, 1}}) {
        counts.channelSeen[ce][ch] = true;
        counts.later[ce][ch][die][1][rdt::kKindTotal] = 9;
    }
    const rdt::Judgement j = Judge();
    EXPECT_TRUE(j.failed);
    EXPECT_EQ(j.lists, "[U5,U6] CE2 CE3");
}

TEST_F(JudgeTest, PlaneCountsShapeThePerDieLines) {
    counts.channelSeen[0][0] = true;
    counts.early[0][0][0] = {1, 2, 3, 4};
    // With three planes the line stops at Plane2, although the table also holds a count of 4 for
    // plane 3.
    in.planes = 3;
    EXPECT_TRUE(Has(Report(Judge()), "[OB]   CE: 0, CH: 0, Die: 0, Plane0=1, Plane1=2, Plane2=3"));
    in.planes = 4;
    EXPECT_TRUE(Has(Report(Judge()), "[RB_SLC] CE: 0, CH: 0, Die: 0, Plane0=0, Plane1=0, Plane2=0, Plane3=0"));
    // Above four planes the per-plane lines are left out, but the limit is still checked: plane 3
    // has 4 bad blocks against 3. The die totals are written too.
    in.planes = 5;
    const auto lines = Report(Judge());
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("[OB]", 0) == 0 || l.rfind("[RB", 0) == 0; }));
    EXPECT_TRUE(Has(lines, "[Error] CE: 0, CH: 0, Die: 0, P3, All Bad PrePlane Number(4) over Spec(3)"));
    EXPECT_EQ(lines.back().rfind("[total] CE_0, CH_0, Die_1:", 0), 0u);
}

struct PageLimitCase {
    const char* name;
    const char* text;
    uint32_t offset;
    uint32_t limit;
    bool lines;
};

// JudgeTest already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class PageLimitTest : public JudgeTest, public testing::WithParamInterface<PageLimitCase> {};

TEST_P(PageLimitTest, TakenAtTheFirstChannelWithRecords) {
    const PageLimitCase& c = GetParam();
    in.resultLimitText = c.text;
    in.maxBbOffset = c.offset;
    // 100 differs from every limit that the texts give, so an unchanged limit can be told apart.
    // The 11 bad blocks set below exceed limits 10 and 7 but not 100.
    in.maxBadPerPlane = 100;
    counts.channelSeen[1][0] = true;
    counts.early[1][0][0][0] = 11;
    const rdt::Judgement j = Judge();
    // True even for the texts that keep the old limit: the flag tells that the text was looked at,
    // not that it changed anything.
    EXPECT_TRUE(j.resultLimitUsed);
    EXPECT_EQ(j.maxBadPerPlane, c.limit);
    const auto lines = Report(j);
    EXPECT_EQ(Has(lines, std::string("RDT Result Bad Block limit = ") + c.text), c.lines);
    EXPECT_EQ(Has(lines, "RDT Result max bad per plane = " + std::to_string(c.limit)), c.lines);
    EXPECT_EQ(j.failed, c.limit != 0 && c.limit < 11);
}

// 2% of 512 blocks is 10.24, cut to 10. An offset of 12 is larger than that and leaves a limit of
// 0, which checks no plane. Texts 0 and empty keep 100 and write neither limit line.
INSTANTIATE_TEST_SUITE_P(Texts, PageLimitTest,
                         testing::Values(PageLimitCase{"Percent", "2%", 0, 10, true},
                                         PageLimitCase{"PercentBelowTheOffset", "2%", 12, 0, true},
                                         PageLimitCase{"Number", "7", 0, 7, true},
                                         PageLimitCase{"ZeroKeepsTheLimit", "0", 0, 100, false},
                                         PageLimitCase{"EmptyKeepsTheLimit", "", 0, 100, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(JudgeTest, PageLimitWaitsForAChannelWithRecords) {
    in.resultLimitText = "2%";
    // No channel is marked as seen, so the text is never taken.
    EXPECT_FALSE(Judge().resultLimitUsed);
}

TEST_F(JudgeTest, RecordAddsCountsOfEveryChannelAndKind) {
    counts.channelSeen[4][1] = true;
    counts.early[4][1][0][1] = 2;
    counts.early[4][1][1][1] = 3;
    // The record has no die and no SLC split: {4, 1, 2, 1} on die 1 and the SLC {1, 0, 0, 1} on
    // die 0 add up to {5, 1, 2, 2} for plane 0.
    counts.later[4][1][1][0] = {4, 1, 2, 1};
    counts.slc[4][1][0][0] = {1, 0, 0, 1};
    // Plane 3 is also outside the 2 planes of the input, so the record does not follow that
    // setting either.
    counts.later[5][2][0][3] = {6, 6, 0, 0};   // no records seen on that channel: still recorded
    bbt::BlockInfoRecord record;
    // Must be set before judging: the result is 100 plus 2 from die 0 plus 3 from die 1, which is
    // 105.
    record.SetEarlyBad(4, 1, 1, 100);   // the record accumulates
    Judge(&record);
    EXPECT_EQ(record.EarlyBad(4, 1, 1), 105u);
    EXPECT_EQ(record.LaterBad(4, 1, 0, 0), 5u);
    EXPECT_EQ(record.LaterBad(4, 1, 0, 1), 1u);
    EXPECT_EQ(record.LaterBad(4, 1, 0, 2), 2u);
    EXPECT_EQ(record.LaterBad(4, 1, 0, 3), 2u);
    EXPECT_EQ(record.LaterBad(5, 2, 3, 1), 6u);
}

struct PhysicalCase {
    const char* name;
    uint64_t mask;
    bool sparse;
    int log;
    // Empty means that the CE is to be skipped, which is different from physical number 0.
    std::optional<int> physical;
};

class PhysicalCeTest : public testing::TestWithParam<PhysicalCase> {};

TEST_P(PhysicalCeTest, Number) {
    const PhysicalCase& c = GetParam();
    EXPECT_EQ(rdt::PhysicalCe(c.log, c.mask, c.sparse), c.physical);
}

// Mask 0x0A0A has bits 1, 3, 9 and 11 set. Dense: index 2 takes the third set bit, 9, and index 6
// has no bit and stays 6. Sparse: the index is itself the bit number, so 3 is present and 2 is
// not. Only the low 32 bits decide whether there is a mask.
INSTANTIATE_TEST_SUITE_P(
    Masks, PhysicalCeTest,
    testing::Values(PhysicalCase{"NoMask", 0, false, 5, 5},
                    PhysicalCase{"HighWordOnlyCountsAsNoMask", 0xF00000000ull, false, 2, 2},
                    PhysicalCase{"DenseTakesTheSetBits", 0x0A0A, false, 2, 9},
                    PhysicalCase{"DenseWithoutEnoughBitsKeepsTheIndex", 0x0A0A, false, 6, 6},
                    PhysicalCase{"SparsePresent", 0x0A0A, true, 3, 3},
                    PhysicalCase{"SparseAbsentIsSkipped", 0x0A0A, true, 2, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- SDR log

TEST(SdrWalk, RowsResultsTimesAndEnds) {
    std::vector<uint8_t> log;
    qtest::AddSdrRecord(log, 0, 1, 2, 8, 1500);
    qtest::AddSdrRecord(log, 2, 2, 3, 17, 2600);   // code 17 repeats the last valid text
    qtest::AddSdrRecord(log, 1, 3, 0, 16, 0);
    qtest::AddSdrEnd(log, true);
    qtest::AddSdrRecord(log, 0, 9, 9, 0, 99);
    rdt::SensorState state;
    // Not seen in the rows, because code 8 of the first record is valid and replaces it with 40
    // before code 17 asks for the last text.
    state.lastValidText = "70";   // from the temperature log of the same read
    const rdt::SdrWalk walk = rdt::WalkSdrLog(log, state);
    std::vector<std::string> rows;
    for (const auto& row : walk.rows) rows.push_back(rdt::SdrRowText(row));
    EXPECT_EQ(rows, (std::vector<std::string>{"1,2,40,SDR Test PASS,1500", "2,3,40,SDR Test UnKnown results,2600",
                                              "3,0,>110,SDR Test Failed,0"}));
    // 1500 + 2600 + 0; the 99 ms of the record behind the end are not added.
    EXPECT_EQ(walk.totalMs, 4100u);
    EXPECT_FALSE(walk.allPassed);

    std::vector<uint8_t> ended;
    qtest::AddSdrRecord(ended, 0, 1, 0, 17, 5);
    qtest::AddSdrEnd(ended);
    qtest::AddSdrRecord(ended, 1, 2, 0, 0, 5);
    // Uses the state that the first walk left behind. Its last valid text was >110, from code 16,
    // and code 17 repeats it here, so the two walks must run in this order.
    const rdt::SdrWalk first = rdt::WalkSdrLog(ended, state);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0].temperature, ">110");
    // The failed record behind the end is not read and cannot clear the flag.
    EXPECT_TRUE(first.allPassed);
}

TEST(SdrWalk, TimeText) {
    EXPECT_EQ(rdt::HmsText(7200), "2:0:0");
    // 3725 seconds are 3600 + 2 x 60 + 5. Minutes and seconds are written without leading zeros.
    EXPECT_EQ(rdt::HmsText(3725), "1:2:5");
}

}  // namespace
