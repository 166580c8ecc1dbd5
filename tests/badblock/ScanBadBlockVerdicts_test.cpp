// The bad-block scan's rounding and relabelling of later-bad reports, its
// verdicts and capacity choice, and scans of many slots at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Globals.h"
#include "tests/badblock/ScanFixture.h"
#include "transport/TallisLib.h"

namespace {

using scantest::Geometry;
using scantest::RunRecord;
using scantest::ScanTest;

// Marks a run of consecutive blocks on one CE. BadLine(1, 0, 20, 2) gives "Fault1 = BadBlocks
// blocks=0:20,0:21". Without a mark the blocks count as early bad. The lines of one drive need
// different fault numbers.
std::string BadLine(int fault, int ce, int first, int count, const std::string& mark = "") {
    // A count of zero leaves the fault line out, so a parameter case can switch one kind of block
    // off.
    if (count == 0) return "";
    std::string line = "Fault" + std::to_string(fault) + " = BadBlocks blocks=";
    for (int i = 0; i < count; ++i) line += (i ? "," : "") + std::to_string(ce) + ":" + std::to_string(first + i);
    return line + (mark.empty() ? "" : " " + mark) + "\n";
}

// The trailing blank and line break are part of the search, so a count of 1 does not match a line
// that ends in 10.
bool Has(const std::string& text, const std::string& line) { return text.find("   " + line + " \r\n") != std::string::npos; }

// Counts matches by moving one character on after each. Callers pass the end of a list line with
// its line break, which gives the number of listed blocks.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- rounded later-bad reports -------------------------------------------------

struct RoundingCase {
    int erase;           // later-bad blocks with the erase cause (the later total)
    int plain;           // later-bad blocks without a cause (counted and listed by index 0 only)
    // For the totals used here this is the next multiple of five below the total, not the nearest
    // one: 7 and 6 give 5, 12 gives 10, and 5 itself gives 0.
    int shown;           // "Later    Bad Count" line
    // Index 0 counts both kinds of block, so the unrounded value is erase + plain, and the
    // rounding cuts it at the shown total. With 6 and 7 blocks, 13 becomes 5.
    int laterPlane0;     // index 0's count after the rounding
    int plainListed;     // index-0 entries listed
    int eraseListed;     // index-1 entries listed
};

// Each case builds a drive of one plane, so every later-bad block falls into the same counters.
class ScanRounding : public ScanTest, public testing::WithParamInterface<RoundingCase> {};

TEST_P(ScanRounding, LaterTotalShownInWholeFives) {
    const RoundingCase& c = GetParam();
    // SmartC4ReInit switches the rounding on.
    Tool("SmartC4ReInit=1\r\n", "ScanBB");
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=50\r\nLaterBad_Spec=30\r\n");
    // The two runs start at 20 and 40 and have at most 12 and 7 blocks, so they cannot overlap or
    // leave the 64 blocks. The limits are wide, 64 x 50 / 100 = 32 per plane and 30 later, so that
    // the verdict does not get in the way of the counts.
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 20, c.erase, "category=later cause=erase") +
                        BadLine(2, 0, 40, c.plain, "category=later cause=none"));
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, false, 0, true, &record)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "Later    Bad Count = " + std::to_string(c.shown))) << lines;
    EXPECT_TRUE(Has(lines, "     CENo_0/Die_0-> Channel:0,LaterBad:Plane0=" + std::to_string(c.laterPlane0))) << lines;
    // The closing bracket of the block address comes first in the search text, which limits the
    // count to lines that list a block.
    EXPECT_EQ(Count(lines, ")Raid Read Bad \r\n"), c.plainListed) << lines;
    EXPECT_EQ(Count(lines, ")Erase Bad-Run \r\n"), c.eraseListed) << lines;
    // The record must agree with the report, because both carry the count after the rounding.
    EXPECT_EQ(record.LaterBad(0, 0, 0), uint32_t(c.laterPlane0)) << "the record holds the lowered count";
}

// Total 7 shows 5; with 7 more without a cause index 0 is cut at 5 too; no
// later total switches the rounding off; 1 to 5 show and list nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ScanRounding,
                         testing::Values(RoundingCase{7, 0, 5, 5, 0, 5}, RoundingCase{6, 7, 5, 5, 5, 5},
                                         RoundingCase{0, 3, 0, 3, 3, 0}, RoundingCase{3, 2, 0, 0, 0, 0},
                                         RoundingCase{5, 0, 0, 0, 0, 0}, RoundingCase{12, 0, 10, 10, 0, 10}));

// No later limit is set here, in contrast to the cases above, so the pass itself proves that the
// verdict uses the rounded count. The read cause checks a counter that those cases leave at zero.
TEST_F(ScanTest, RoundingHidesOneToFiveLaterBlocksEverywhere) {
    Tool("SmartC4ReInit=1\r\n", "ScanBB");
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=50\r\n");
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 20, 3, "category=later cause=read"));
    WriteRunRecord(*device, RunRecord{});
    // Three later blocks would fail the later-bad limit of 1; rounded to 0, they pass.
    EXPECT_TRUE(Scan(*device, false, 0, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "Later    Bad Count = 0")) << lines;
    EXPECT_TRUE(Has(lines, "          <Erase= 0; Program= 0; Read= 0>")) << lines;
    // The per-cause counts and the address list are lowered together with the total, so no single
    // block gives the hidden ones away.
    EXPECT_EQ(lines.find("Later Bad Block_"), std::string::npos) << lines;
}

TEST_F(ScanTest, RoundingOffWithoutLaterBlocks) {
    Tool("SmartC4ReInit=1\r\n", "ScanBB");
    // The two blocks are early bad. Their count must stay at 2 with the setting on, since the
    // rounding concerns later-bad blocks.
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 20, 2));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false, 0, true)) << device->m_ErrorMessage;
    EXPECT_TRUE(Has(ScanLines(), "Later    Bad Count = 0"));
    EXPECT_TRUE(Has(ScanLines(), "     CENo_0/Die_0-> Channel:0,EarlyBad:Plane0=2"));
}

// ---- program failures listed as read failures ----------------------------------

TEST_F(ScanTest, FirstTenProgramEntriesOfTheCallAreRelabelled) {
    // The limit of ten runs on from CE to CE. CE 0 uses six, which leaves four for CE 1: blocks 10
    // to 13 are relabelled, 14 and 15 keep their program text, and so do the two older blocks,
    // which come last.
    Tool("ProgramtoRead=1\r\n", "ScanBB");
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=50\r\nLaterBad_Spec=40\r\n");
    // Two CEs: six later program failures on CE 0 (index 2), then on CE 1 six
    // burn-in program failures (index 7) and two older ones (index 10).
    auto device = Drive(Geometry(2, 1, 1, 64) + BadLine(1, 0, 10, 6, "category=later cause=program") +
                        BadLine(2, 1, 10, 6, "category=rdt cause=program") +
                        "Fault3 = BadBlocks blocks=1:30,1:31 category=early cause=program\n");
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false, 0, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_EQ(Count(lines, ")Read Bad-Run(P) \r\n"), 6) << lines;
    EXPECT_EQ(Count(lines, ")Program Bad-Run \r\n"), 0);
    EXPECT_EQ(Count(lines, ")Read Bad-RDT(P) \r\n"), 4);
    EXPECT_EQ(Count(lines, ")Program Bad-RDT \r\n"), 2);
    EXPECT_EQ(Count(lines, ")Program-OLB \r\n"), 2);
    // Block 13 is the tenth relabelled entry and block 14 the first past the limit.
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:1,Die:0,Plane:0;    Early Bad Block_13 (0x000d)Read Bad-RDT(P)")) << lines;
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:1,Die:0,Plane:0;    Early Bad Block_14 (0x000e)Program Bad-RDT")) << lines;
}

// A die with four planes has its own shorter texts, such as "Read-Run(P)" where one plane prints
// "Read Bad-Run(P)". The plane is the block number modulo 4, so 5, 6, 7 and 9 fall in planes 1, 2,
// 3 and 1. Three program entries stay below the limit of ten, so all three are relabelled. Block 9
// really failed on a read and carries no (P).
TEST_F(ScanTest, RelabelTextsOfFourPlanes) {
    Tool("ProgramtoRead=1\r\n", "ScanBB");
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=50\r\nLaterBad_Spec=40\r\n");
    auto device = Drive(Geometry(1, 1, 4, 128) + "Fault1 = BadBlocks blocks=0:5 category=later cause=program\n" +
                        "Fault2 = BadBlocks blocks=0:6 category=rdt cause=program\n" +
                        "Fault3 = BadBlocks blocks=0:7 category=early cause=program\n" +
                        "Fault4 = BadBlocks blocks=0:9 category=rdt cause=read\n");
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false, 0, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:0,Die:0,Plane:1;    Later Bad Block_5 (0x0005)Read-Run(P)")) << lines;
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:0,Die:0,Plane:2;    Early Bad Block_6 (0x0006)Read-RDT(P)")) << lines;
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:0,Die:0,Plane:3;    Early Bad Block_7 (0x0007)Read-OLB(P)")) << lines;
    // Index 8 in the plane-1 range of a four-plane die has five blanks.
    EXPECT_TRUE(Has(lines, "     Channel:0,CE:0,Die:0,Plane:1;     Early Bad Block_9 (0x0009)Read Bad-RDT")) << lines;
}

// ---- verdicts without auto capacity --------------------------------------------

class ScanVerdicts : public ScanTest {
protected:
    // A board flash map naming the flash part of each CE.
    void BoardMap(const std::string& entries, const std::string& tool = "") {
        // BoardType selects the file B1.ini and FlashNo the section in it. Both must match the
        // names written below, or the failure message would find no parts.
        Tool("BoardType=B1\r\nFlashNo=F1\r\n" + tool);
        WriteFile("Configuration/Flash Map Cfg/B1.ini", "[F1]\r\n" + entries);
    }
};

// CE 0 and CE 2 share part U1, which the message names once. CE 3 also fails but has no entry in
// the map, so it is listed in the report and adds no part. CE 1 is exactly at its limit, so U2 is
// missing from the message.
TEST_F(ScanVerdicts, OverLimitNamesTheCesAndTheirPartsOnce) {
    BoardMap("CE0=U1\r\nCE1=U2\r\nCE2=U1\r\n");
    // 64 x 10 / 100 = 6 per plane: 7 fails, 6 passes.
    auto device = Drive(Geometry(4, 1, 1, 64) + BadLine(1, 0, 0, 7) + BadLine(2, 1, 0, 6) + BadLine(3, 2, 0, 7) +
                        BadLine(4, 3, 0, 8));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_J10");
    EXPECT_EQ(device->m_ErrorMessage, "Flash Bad Block Too Much, Ref. CENo-CHNo to replace corresponding Flash.[U1]");
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "Following Flash Bad Block Over Spec. Replace it:")) << lines;
    // The leading number counts the failing CEs and is not the CE number: CE 2 is the second entry
    // because CE 1 passes.
    EXPECT_TRUE(Has(lines, "   1. CENo= 0"));
    EXPECT_TRUE(Has(lines, "   2. CENo= 2"));
    EXPECT_TRUE(Has(lines, "   3. CENo= 3"));
    EXPECT_FALSE(Has(lines, "   4. CENo= 1"));
    // The map is released after a failed verdict too.
    EXPECT_EQ(device->m_BbtMap, nullptr);
}

// Without a board map the scan still fails with its usual message, and the brackets that would
// hold the parts stay empty.
TEST_F(ScanVerdicts, UnconfiguredBoardGivesAnEmptyList) {
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 7));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorMessage, "Flash Bad Block Too Much, Ref. CENo-CHNo to replace corresponding Flash.[]");
}

TEST_F(ScanVerdicts, PassingDriveWritesOnlyTheDurationLine) {
    // Six blocks are exactly 64 x 10 / 100, the highest count that passes. Neither replacement
    // lines nor capacity lines may follow.
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 6));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, true));
    const std::string lines = ScanLines();
    EXPECT_EQ(lines.find("Following"), std::string::npos);
    EXPECT_EQ(lines.find("capacity"), std::string::npos);
}

// The later limit is held against the CE and not the plane: blocks 0 and 1 put one in each plane
// of CE 0, and the sum of 2 exceeds 1. CE 1 has nine early blocks, five in plane 0 and four in
// plane 1, both over the early limit of 3, so judging early counts here would list it as well.
TEST_F(ScanVerdicts, LaterLimitFailsTheQcScan) {
    BoardMap("CE0=U7\r\n", "");
    // The board lines are given again because this call also passes "QC", which BoardMap does not.
    Tool("BoardType=B1\r\nFlashNo=F1\r\n", "QC");
    auto device = Drive(Geometry(2, 1, 2, 64) + BadLine(1, 0, 0, 2, "category=later cause=erase") + BadLine(2, 1, 0, 9));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, false, 2));
    EXPECT_EQ(device->m_ErrorCode, "F_J27");
    EXPECT_EQ(device->m_ErrorMessage,
              "Flash Bad Block Too Much(Later), Ref. CENo-CHNo to replace corresponding Flash.[U7]");
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "     CENo_0/Die_0-> Later Bad Count: Plane0=1, Plane1=1")) << lines;
    EXPECT_TRUE(Has(lines, "     CENo_1/Die_0-> Later Bad Count: Plane0=0, Plane1=0")) << lines;
    EXPECT_TRUE(Has(lines, "   1. CENo= 0")) << "CE 1's early blocks are not judged in mode 2";
    EXPECT_FALSE(Has(lines, "   2. CENo= 1"));
    EXPECT_EQ(lines.find("EarlyBad"), std::string::npos);
}

// Both limits are exceeded: seven early blocks against 6 and three later ones against 1. The error
// code therefore shows which count was judged. This mode prints one early count per die line,
// without plane names.
TEST_F(ScanVerdicts, EarlyOnlyModeJudgesEarlyCounts) {
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 7) + BadLine(2, 0, 20, 3, "category=later cause=erase"));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, false, 3));
    EXPECT_EQ(device->m_ErrorCode, "F_J10") << "later blocks are not counted in mode 3";
    EXPECT_TRUE(Has(ScanLines(), "     CENo_0/Die_0-> Early Bad Count= 7")) << ScanLines();
}

// The bin label comes in addition to the failure: the error code stays the one of the bad-block
// limit.
TEST_F(ScanVerdicts, FailingDriveGetsItsBinLabel) {
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\nShowBinLevel=1\r\nSetBin1Cap=240\r\n");
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 7));
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    EXPECT_FALSE(Scan(*device, true, 0, false, &record));
    EXPECT_EQ(device->m_ErrorCode, "F_J10");
    EXPECT_EQ(device->m_FailLabelFlag, 1);
    // A result of 0 means that the text starts with this heading. What follows it is left open.
    EXPECT_EQ(device->m_FailLabelText.rfind("CE:Bin number", 0), 0u) << device->m_FailLabelText;

    // Without a record (the LaterBad Result page) there is nothing to grade.
    auto pageScan = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 7));
    WriteRunRecord(*pageScan, RunRecord{});
    // The same drive fails again, but no record is passed, so the label flag must stay 0.
    EXPECT_FALSE(Scan(*pageScan, true));
    EXPECT_EQ(pageScan->m_FailLabelFlag, 0);
}

// ---- auto capacity ---------------------------------------------------------------

struct AutoCase {
    // This becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string fdbOptions;  // paramFDB.ini [Options] lines besides AutoCapacity_Enable=1
    std::string param;       // param.ini [Options] lines besides Scan_MaxBadPercent
    int early;               // early-bad blocks of the one plane (1,000 blocks)
    uint32_t chosen;         // 0: the scan fails F_J10
    // These are complete report lines without the surrounding blanks, whereas the absent entries
    // are fragments that may not occur anywhere in the report.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

class ScanAutoCapacity : public ScanTest, public testing::WithParamInterface<AutoCase> {};

TEST_P(ScanAutoCapacity, ChoosesTheLargestPassingCandidate) {
    const AutoCase& c = GetParam();
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nAutoCapacity_Enable=1\r\n" + c.fdbOptions);
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=4\r\n" + c.param);
    // With 1,000 blocks in one plane, each percent is 10 blocks, which makes the limits easy to
    // read from the percentages. The ordinary limit of 4 percent is 40.
    auto device = Drive(Geometry(1, 1, 1, 1000) + BadLine(1, 0, 100, c.early));
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    // A scan that finds a candidate passes, and one that finds none must fail and leave the
    // selected capacity at 0.
    EXPECT_EQ(Scan(*device, true, 0, false, &record), c.chosen != 0) << device->m_ErrorMessage;
    EXPECT_EQ(device->GetSelectedCapacity(), c.chosen);
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "Enable auto capacity")) << lines;
    for (const std::string& line : c.present) EXPECT_TRUE(Has(lines, line)) << line << "\n" << lines;
    for (const std::string& line : c.absent) EXPECT_EQ(lines.find(line), std::string::npos) << line;
    if (c.chosen == 0) {
        EXPECT_EQ(device->m_ErrorCode, "F_J10");
    } else {
        // The record gets the limit of the chosen size and not the ordinary 40: 8 percent is 80
        // for 120, 4 percent is 40 for 240, and 2 percent is 20 for 480.
        EXPECT_EQ(record.Limit(), uint32_t(c.chosen == 120 ? 80 : c.chosen == 240 ? 40 : 20));
    }
}

// The percentages are out of order on purpose of the pairing: the largest size gets the smallest
// one, giving (480, 2), (240, 4) and (120, 8). The values may be separated by blanks or commas.
const std::string kPairs = "AutoCapacity_SizeArray=480 240 120\r\nAutoCapacity_MaxBadPercent=8,2,4\r\n";

// In the second case 60 is below every size, so the search starts at 480, where 10 blocks are
// under 20. In the third, two percentages leave 120 without a partner, and 50 blocks exceed both
// 20 and 40. In the fourth, 30 blocks fail 480 at 20 and pass 240 at 40; the general list of 1
// percent would have allowed 10. In the last there are no candidates, so even a drive without bad
// blocks fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanAutoCapacity,
    testing::Values(
        // (480, 2), (240, 4), (120, 8); 300 starts at 240. 40 reaches 240's
        // limit of 40 (at or above) though the per-plane limit of 40 passes it.
        AutoCase{"StartsBelowTheChosenSize", kPairs, "SetSSDSize=300\r\n", 40, 120,
                 {"Auto capacity size = 240, Max Bad Percent = 4, Max Bad = 40",
                  "Auto capacity size = 120, Max Bad Percent = 8, Max Bad = 80",
                  "Select capacity size = 120, Max Bad Percent = 8, Max Bad = 80"},
                 {"Auto capacity size = 480", "Following Flash"}},
        AutoCase{"ChosenBelowEverySizeStartsAtTheLargest", kPairs, "SetSSDSize=60\r\n", 10, 480,
                 {"Auto capacity size = 480, Max Bad Percent = 2, Max Bad = 20",
                  "Select capacity size = 480, Max Bad Percent = 2, Max Bad = 20"},
                 {}},
        AutoCase{"ShorterPercentListPairsFewer",
                 "AutoCapacity_SizeArray=480 240 120\r\nAutoCapacity_MaxBadPercent=2 4\r\n", "SetSSDSize=480\r\n", 50,
                 0, {"Auto capacity size = 240, Max Bad Percent = 4, Max Bad = 40"}, {"Auto capacity size = 120"}},
        AutoCase{"DynamicCePercentKey",
                 "AutoCapacity_DynamicCE_En=1\r\nAutoCapacity_SizeArray=480 240\r\nAutoCapacity_MaxBadPercent_1CE=2 4\r\n"
                 "AutoCapacity_MaxBadPercent=1 1\r\n",
                 "SetSSDSize=480\r\n", 30, 240,
                 {"Select AutoCapacity_MaxBadPercent_1CE", "Select capacity size = 240, Max Bad Percent = 4, Max Bad = 40"},
                 {}},
        AutoCase{"NoSizesFails", "", "SetSSDSize=480\r\n", 0, 0, {}, {"Auto capacity size"}}),
    [](const testing::TestParamInfo<AutoCase>& p) { return std::string(p.param.name); });

// Fifteen blocks are under the 20 of size 500. Twenty-five fail it but are under the 30 of size
// 480. Thirty-five fail both, and although size 300 at 4 percent would allow 40, the search stops
// at the default and the scan fails.
TEST_F(ScanTest, AutoCapacityToDefaultJudgesOnlyTheChosenAndDefaultSizes) {
    Tool("Capacity=MaxSize\r\n");
    // 1 percent: 10 per plane, so every case is over the plain limit.
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=1\r\nEnableAutoCapToDeft=1\r\n");
    Settings("paramFDB.ini",
             "[Flash Info]\r\nFlh_MPBinType=0311\r\nFlh_SingleCE_Capacity=524288\r\n[Options]\r\n"
             "AutoCapacity_SizeArray=500 480 300 240\r\nAutoCapacity_MaxBadPercent=2,3,4,8\r\n"
             "AutoCapacity_MaxBadPercent_1CE=2,3,4,8\r\n");  // the capacity choice reads the per-CE list
    struct Case {
        int early;
        uint32_t chosen;
    };
    // 512 GB: the chosen size is 500 (2 %), the default 480 (3 %), then 300
    // and 240 lie below the default.
    for (const Case& c : {Case{15, 500}, Case{25, 480}, Case{35, 0}}) {
        // Names the case by its block count when a check in the loop fails.
        SCOPED_TRACE(c.early);
        auto device = Drive(Geometry(1, 1, 1, 1000) + BadLine(1, 0, 100, c.early));
        // The size is set after the drive is opened and before the scan, which derives the chosen
        // and the default size from it.
        device->m_PhysicalSize = 512 * 1024;
        WriteRunRecord(*device, RunRecord{});
        EXPECT_EQ(Scan(*device, true), c.chosen != 0) << device->m_ErrorMessage;
        EXPECT_EQ(device->GetSelectedCapacity(), c.chosen);
        const std::string lines = ScanLines();
        EXPECT_TRUE(Has(lines, "Enable auto capacity to Default")) << lines;
        EXPECT_TRUE(Has(lines, "Auto capacity size = 500, Max Bad Percent = 2, Max Bad = 20")) << lines;
        // The default size is tried once the chosen one has failed, so its line is missing in the
        // first case.
        EXPECT_EQ(Has(lines, "Auto capacity size = 480, Max Bad Percent = 3, Max Bad = 30"), c.chosen != 500) << lines;
        EXPECT_EQ(lines.find("Auto capacity size = 300"), std::string::npos);
    }
}

TEST_F(ScanTest, AutoCapacityToDefaultNeedsTheDrivesOwnSize) {
    // "Capacity" names another size: the switch is off for the call, and the
    // over-limit drive fails with the replacement lines.
    Tool("Capacity=240\r\n");
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=1\r\nEnableAutoCapToDeft=1\r\n");
    // The same 15 blocks pass in the test above, where the drive may fall back on a size. Here the
    // limit of 1,000 x 1 / 100 = 10 decides.
    auto device = Drive(Geometry(1, 1, 1, 1000) + BadLine(1, 0, 100, 15));
    device->m_PhysicalSize = 512 * 1024;
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_TRUE(Has(ScanLines(), "Following Flash Bad Block Over Spec. Replace it:")) << ScanLines();
    EXPECT_EQ(ScanLines().find("Enable auto capacity"), std::string::npos);
}

// Nine blocks are over the limit of 6 and would normally fail. With auto capacity enabled the
// check pass lets them through, and no size list is needed because no size is selected.
TEST_F(ScanTest, CheckPassWithAutoCapacityDoesNotFailOnThePlaneLimit) {
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nAutoCapacity_Enable=1\r\n");
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(1, 0, 0, 9));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false)) << device->m_ErrorMessage;
    EXPECT_EQ(device->GetSelectedCapacity(), 0u) << "the check pass never chooses";
}

// ---- many slots ------------------------------------------------------------------

TEST_F(ScanTest, SlotsScanWhileThePageSetsItsLimit) {
    // The device letters below run from b for slot 1 to y for slot 24, so there is room for one
    // more slot before the alphabet ends.
    constexpr int kSlots = 24;
    std::string worldText;
    // Each slot gets its own bad blocks, n on CE 0 and n + 1 on CE 1. The highest is 25, well
    // inside the 64 blocks, and one block per CE stays within the limit of 64 x 10 / 100 / 2 = 3
    // per plane.
    for (int n = 1; n <= kSlots; ++n)
        worldText += "[Disk " + std::to_string(n) + "]\nKind = Bridge\nPort = 2-" + std::to_string(n) +
                     ".1\nDrive = 1\nRunningCode = Burner\n" + Geometry(2, 1, 2, 64) + "Fault1 = BadBlocks blocks=0:" +
                     std::to_string(n) + ",1:" + std::to_string(n + 1) + "\n";
    UseWorld(worldText);
    UsbBridgeMode = 1;
    std::vector<std::unique_ptr<CSsdDevice>> devices;
    for (int n = 1; n <= kSlots; ++n) {
        // Slots count from 1 and the mapping table from 0.
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[n - 1];
        // Clearing the entry first supplies the terminator, since the copy below takes the
        // characters of the link without one.
        std::memset(&entry, 0, sizeof entry);
        const std::string link = "/dev/sd" + std::string(1, char('a' + n));
        std::memcpy(entry.SymbolicLink, link.c_str(), link.size());
        devices.push_back(StationDevice(n));
        devices.back()->AddReportLine("START", 0);
        // All devices are set up before a thread starts, so this early return cannot leave a
        // running thread behind.
        ASSERT_TRUE(devices.back()->GetSystemInfo()) << n;
    }
    std::atomic<bool> done{false};
    // Stands in for the page: it keeps changing the limit text and the switch while the scans may
    // read them. The drives have no later-bad blocks, so the result must not depend on which of
    // the two texts a scan sees.
    std::thread page([&] {
        for (int i = 0; !done; ++i) {
            LaterBadLimitText.Set(i % 2 ? "10%" : "40");
            LaterBadResultActive = 1;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    std::atomic<int> passed{0};
    for (int n = 0; n < kSlots; ++n)
        workers.emplace_back([&, n] {
            // The position and the record belong to one worker. The threads share the device list,
            // which no longer changes, and the atomic counter.
            int32_t position = 0;
            bbt::BlockInfoRecord record;
            if (devices[n]->ScanBadBlock(false, 0, position, 50, true, &record, false)) ++passed;
        });
    // The workers are joined before the page is told to stop, so the limit keeps changing until
    // the last scan has finished.
    for (auto& w : workers) w.join();
    done = true;
    page.join();
    // Reset after the page thread has ended, or it could set the switch again. The settings are
    // global and would otherwise reach later tests.
    LaterBadResultActive = 0;
    LaterBadLimitText.Clear();
    EXPECT_EQ(passed.load(), kSlots);
    // Each slot's report is checked by itself, so a scan that wrote its lines into another slot's
    // report would leave one without them.
    for (int n = 1; n <= kSlots; ++n) {
        const std::string report = Report(n);
        EXPECT_NE(report.find("     CENo_0/Die_0-> Channel:0,EarlyBad:"), std::string::npos) << n;
        EXPECT_NE(report.find("Scan Bad Process OK"), std::string::npos) << n;
    }
}

}  // namespace
