// The bad-block scan's limits and the checks of the table before anything
// is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "tests/badblock/ScanFixture.h"

namespace {

using scantest::Geometry;
using scantest::RunRecord;
using scantest::ScanTest;

// "BadBlocks blocks=ce:first,...": `count` blocks of one CE from `first`.
std::string BadLine(int ce, int first, int count, const std::string& mark = "") {
    // BadLine(1, 4, 2) gives "Fault9 = BadBlocks blocks=1:4,1:5". The key is Fault9 so that a test
    // can add a Fault1 line to the same drive text without a clash. The mark, when given, follows
    // the list and sets category and cause.
    std::string line = "Fault9 = BadBlocks blocks=";
    for (int i = 0; i < count; ++i) line += (i ? "," : "") + std::to_string(ce) + ":" + std::to_string(first + i);
    return line + (mark.empty() ? "" : " " + mark) + "\n";
}

// Looks for the line with its three leading blanks and its closing blank and line end. The ending
// matters: "Plane= 2" must not match "Plane= 25". An expected text that itself ends in a blank
// therefore needs two blanks in the report.
bool Has(const std::string& text, const std::string& line) { return text.find("   " + line + " \r\n") != std::string::npos; }

// ---- limits -------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::string param;        // param.ini [Options] lines
    // True runs the production pass, false the check pass; some settings count in one of them
    // only.
    bool production;
    uint32_t limit;           // the per-plane limit in the record
    std::vector<std::string> present;
    // Pieces of text, not whole lines, that must appear nowhere in the scan's lines.
    std::vector<std::string> absent;
};

class ScanLimits : public ScanTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(ScanLimits, PerPlaneLimitAndItsLines) {
    const LimitCase& c = GetParam();
    // Industrial Specification is set in every case, so the line with 2 percent of 1000 blocks,
    // 20, must be there whatever the other settings are.
    Settings("param.ini", "[Options]\r\n" + c.param + "[Device Info]\r\nIndustrial Specification=1\r\n");
    auto device = Drive(Geometry(1, 2, 2, 1000));
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    Scan(*device, c.production, 0, false, &record);
    const std::string lines = ScanLines();
    // The limit is read back from the record the scan fills. From the base of 25, an offset of 5
    // leaves 20 and an offset of 30 stops at 0 rather than wrapping. In the check pass
    // max_badblock_perplane=7 replaces the 25 before the offset 2 is taken off, giving 5, and
    // MaxBad_Spec_PerPlane is ignored there; in production that key sets the limit, even to 0.
    EXPECT_EQ(record.Limit(), c.limit) << lines;
    EXPECT_TRUE(Has(lines, "Set Industrial Specification, ScanBad Spec. 2 Percent. (20)")) << lines;
    for (const std::string& line : c.present) EXPECT_TRUE(Has(lines, line)) << line << "\n" << lines;
    // Uses a plain search instead of Has, so that even part of an unwanted line fails the case.
    for (const std::string& line : c.absent) EXPECT_EQ(lines.find(line), std::string::npos) << line;
}

// 1,000 blocks per CE, 2 dies, 2 planes: 10 percent is 25 per plane.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanLimits,
    testing::Values(
        LimitCase{"Percent", "Scan_MaxBadPercent=10\r\n", true, 25, {"Get Max Bad block number per Plane= 25"}, {}},
        LimitCase{"NoPercentAnywhere", "Scan_MaxBadPercent=0\r\nSetSSDSize=240\r\n", true, 0,
                  {"Get Max Bad block number Percent= 0 ", "Get Max Bad block number per Plane= 0"},
                  {"Get 1CE"}},
        LimitCase{"OffsetAboveTheLimit", "Scan_MaxBadPercent=10\r\nMaxBBOffset=30\r\n", true, 0,
                  {"Get Max Bad block number per Plane= 0"}, {}},
        LimitCase{"OffsetBelowTheLimit", "Scan_MaxBadPercent=10\r\nMaxBBOffset=5\r\n", false, 20,
                  {"Get Max Bad block number per Plane= 20"}, {}},
        LimitCase{"ProductionOverrideZero", "Scan_MaxBadPercent=10\r\nMaxBad_Spec_PerPlane=0\r\n", true, 0,
                  {"Set MaxBad Spec. per plane= 0"}, {}},
        LimitCase{"CheckOverrideMinusOffset",
                  "Scan_MaxBadPercent=10\r\nmax_badblock_perplane=7\r\nMaxBBOffset=2\r\nMaxBad_Spec_PerPlane=1\r\n", false,
                  5, {"Set Max Bad Block Perplane= 5"}, {"Set MaxBad Spec"}},
        LimitCase{"SpecsOfZeroAreIgnored", "Scan_MaxBadPercent=10\r\nEarlyBad_Spec=0\r\nLaterBad_Spec=0\r\n", false, 25,
                  {"FlashNumber=1, MaxBad_perPlane/Die=25, Max.Later Bad=1/CE"}, {"EarlyBad_Spec=", "LaterBad_Spec="}},
        LimitCase{"SpecsReported", "Scan_MaxBadPercent=10\r\nEarlyBad_Spec=7\r\nLaterBad_Spec=3\r\n", false, 25,
                  {"Set EarlyBad_Spec= 7 per CE", "Set LaterBad_Spec= 3 per CE",
                   "FlashNumber=1, MaxBad_perPlane/Die=25, Max.Later Bad=3/CE"},
                  {}},
        LimitCase{"LaterSpecOnlyInTheCheckPass", "Scan_MaxBadPercent=10\r\nLaterBad_Spec=3\r\n", true, 25, {},
                  {"LaterBad_Spec="}},
        // Negative settings never become "no limit": the default holds.
        LimitCase{"NegativeLaterSpecKeepsTheDefault", "Scan_MaxBadPercent=10\r\nLaterBad_Spec=-1\r\n", false, 25,
                  {"LaterBad_Spec= -1 is out of range, 1 per CE kept",
                   "FlashNumber=1, MaxBad_perPlane/Die=25, Max.Later Bad=1/CE"},
                  {"Set LaterBad_Spec="}},
        LimitCase{"NegativePercentIsUnset", "Scan_MaxBadPercent=-1\r\nSetSSDSize=240\r\n", true, 0,
                  {"Get Max Bad block number Percent= 0 ", "Get Max Bad block number per Plane= 0"}, {}},
        LimitCase{"NegativeOffsetIsNone", "Scan_MaxBadPercent=10\r\nMaxBBOffset=-1\r\n", true, 25,
                  {"Get Max Bad block number per Plane= 25"}, {}}),
    [](const testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

TEST_F(ScanTest, PercentFromTheCapacityTable) {
    // Scan_MaxBadPercent is left out here, so the percent has to come from the capacity table for
    // this drive size.
    Settings("param.ini", "[Options]\r\nSetSSDSize=240\r\n");
    Settings("paramFDB.ini",
             "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nAutoCapacity_SizeArray=480 240\r\n"
             "AutoCapacity_MaxBadPercent_1CE=4,2\r\n");
    auto device = Drive(Geometry(1, 2, 2, 1000));
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, true, 0, false, &record)) << device->m_ErrorMessage;
    EXPECT_TRUE(Has(ScanLines(), "Get 1CE 240 GB, Max Bad block number Percent= 4 ")) << ScanLines();
    // 4 percent of 1000 blocks is 40; divided by 2 dies and 2 planes that is 10.
    EXPECT_EQ(record.Limit(), 10u);
}

// `limitLines` tells whether the text counts as a limit and is reported. When it does not, `limit`
// is the value from the ordinary percent setting.
struct LaterResultCase {
    const char* text;
    uint32_t limit;
    bool limitLines;
};

class ScanLaterResult : public ScanTest, public testing::WithParamInterface<LaterResultCase> {};

// "10%" is a share of the CE: 100 of 1000 blocks, or 25 in each of the four planes. "25" is
// already a per-plane number and is taken as it is. "0" and the empty text set no limit, so
// Scan_MaxBadPercent=1 holds: 10 blocks over four planes, cut to 2.
TEST_P(ScanLaterResult, PageLimitReplacesThePerPlaneLimitOnce) {
    const LaterResultCase& c = GetParam();
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=1\r\nLaterBad_Spec=4\r\n");
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nAutoCapacity_Enable=1\r\n");
    // Three later-bad blocks stay within LaterBad_Spec=4, so the scan can pass and the per-plane
    // limit can be read afterwards.
    auto device = Drive(Geometry(1, 2, 2, 1000) + BadLine(0, 0, 3, "category=later cause=erase"));
    WriteRunRecord(*device, RunRecord{});
    // The text and the flag are globals that the scan reads, so both must be set before it starts.
    LaterBadLimitText.Set(c.text);
    LaterBadResultActive = 1;
    bbt::BlockInfoRecord record;
    // Three later-bad blocks: the later-bad limit of the page's scan is 0
    // (LaterBad_Spec still counts), and its auto capacity is off.
    EXPECT_TRUE(Scan(*device, false, 0, true, &record)) << device->m_ErrorMessage;
    EXPECT_EQ(LaterBadResultActive.load(), 0) << "cleared once used";
    const std::string lines = ScanLines();
    EXPECT_EQ(Has(lines, std::string("Later Bad Result Bad Block limit = ") + c.text), c.limitLines) << lines;
    if (c.limitLines) {
        EXPECT_TRUE(Has(lines, "Later Bad Result max bad pre plane = " + std::to_string(c.limit))) << lines;
    }
    EXPECT_EQ(record.Limit(), c.limit);
    // The scan resets the flag but the text is the test's to clear, or it would stay for later
    // tests. The EXPECT checks above do not return, so this line is reached even when one of them
    // fails.
    LaterBadLimitText.Clear();
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanLaterResult,
                         testing::Values(LaterResultCase{"10%", 25, true}, LaterResultCase{"25", 25, true},
                                         LaterResultCase{"0", 2, false}, LaterResultCase{"", 2, false}));

// Shows that the flag changes the verdict and lasts for one scan: the same three later-bad blocks
// pass while it is set and fail once it has been used up.
TEST_F(ScanTest, LaterResultScanStartsWithoutLaterLimitOrAutoCapacity) {
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\n");
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nAutoCapacity_Enable=1\r\n");
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(0, 0, 3, "category=later cause=read"));
    WriteRunRecord(*device, RunRecord{});
    LaterBadLimitText.Set("0");
    LaterBadResultActive = 1;
    EXPECT_TRUE(Scan(*device, false)) << device->m_ErrorMessage;
    // 10 percent of 64 blocks is cut to 6. The later-bad limit of 0 does not fail the three blocks
    // in this kind of scan.
    EXPECT_TRUE(Has(ScanLines(), "FlashNumber=1, MaxBad_perPlane/Die=6, Max.Later Bad=0/CE"));
    EXPECT_EQ(LaterBadResultActive.load(), 0);

    // The same drive fails an ordinary check pass on its later-bad blocks.
    auto again = Drive(Geometry(1, 1, 1, 64) + BadLine(0, 0, 3, "category=later cause=read"));
    // A new drive gives this scan a clean device state, so the result depends on the blocks and
    // the cleared flag alone.
    WriteRunRecord(*again, RunRecord{});
    EXPECT_FALSE(Scan(*again, false));
    EXPECT_EQ(again->m_ErrorCode, "F_J27");
}

TEST_F(ScanTest, NoGeometryIsAClearFailure) {
    auto device = Slot(Geometry(1, 1, 1, 64));  // the system information was never read
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    // The failure must reach the slot's report as well as the error code, even though the scan
    // stops before it has a geometry to work with.
    EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
}

// ---- the table checks ------------------------------------------------------------

struct TableCase {
    const char* name;
    std::string drive;      // extra drive keys
    // What WriteRunRecord puts on the drive before the scan; the helpers below each spoil one
    // thing in it.
    RunRecord run;
    bool production;
    std::string station;
    std::string code;
    std::string message;
};

class ScanTableChecks : public ScanTest, public testing::WithParamInterface<TableCase> {};

// Each case must stop at a table check, with its code, its message and a fail line in the report,
// and leave no count behind.
TEST_P(ScanTableChecks, FailBeforeAnyCount) {
    const TableCase& c = GetParam();
    Tool("", c.station);
    // Two bad blocks on CE 1 give the scan something to count, so the missing count lines below
    // have meaning.
    auto device = Drive(Geometry(2, 1, 1, 64) + BadLine(1, 4, 2) + c.drive);
    WriteRunRecord(*device, c.run);
    EXPECT_FALSE(Scan(*device, c.production));
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    const std::string lines = ScanLines();
    // Count lines begin with "CENo_", so finding none shows that the scan stopped before counting.
    EXPECT_EQ(lines.find("CENo_"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[ Fail ]  Error Message : " + c.message), std::string::npos) << lines;
    // A failed check must not leave a table on the device that a later step could take for a good
    // one.
    EXPECT_EQ(device->m_BbtMap, nullptr);
}

// Everything in the record is at its default except the checksum, so a failure can be traced to
// it.
RunRecord WrongSum() {
    RunRecord r;
    r.rightChecksum = false;
    return r;
}
// The checksum stays right here; only the build flag is clear.
RunRecord NotBuilt() {
    RunRecord r;
    r.buildFlag = false;
    return r;
}
// `byte27` tells where the table came from: with 1 the checksum and plane checks do not apply,
// with 0 they do.
RunRecord Version(const char* v, uint8_t byte27 = 0) {
    RunRecord r;
    r.fwVersion = v;
    r.byte27 = byte27;
    return r;
}

// Reported for a wrong checksum or a clear build flag, and also for a table that the production
// pass at MP cannot read.
const char* kNotMatch = "Bad blocks map is not match!!!";
// Reported for an unreadable table at another station or in the check pass.
const char* kNotRead = "Issue Read BBT Command Failed !!!";
// The test's own three table reads and the scan's record read pass; the
// parameter sector and the map do not.
const std::string kUnreadable = "Fault1 = AtaStatus51 cmd=21/7F after=4\n";

// The three unreadable cases share one fault and differ only in pass and station, which decide the
// message. In the last case the record itself is sound: the 2 in "RD2A" is the plane number and
// disagrees with the bin type's 1, which has its own error code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanTableChecks,
    testing::Values(TableCase{"ChecksumMismatch", "", WrongSum(), true, "MP", "F_T34", kNotMatch},
                    TableCase{"BuildFlagClear", "", NotBuilt(), true, "MP", "F_T34", kNotMatch},
                    TableCase{"UnreadableAtMp", kUnreadable, RunRecord{}, true, "MP", "F_T34", kNotMatch},
                    TableCase{"UnreadableProduction", kUnreadable, RunRecord{}, true, "ScanBB", "F_T34", kNotRead},
                    TableCase{"UnreadableCheck", kUnreadable, RunRecord{}, false, "MP", "F_T34", kNotRead},
                    TableCase{"WrongPlaneOfTheBurnInFirmware", "", Version("RD2A"), true, "MP", "S_x28",
                              "RDT Plane num fail !!(Bin:1) (RDT:2)"}),
    [](const testing::TestParamInfo<TableCase>& p) { return std::string(p.param.name); });

// Runs once without a label and once with one. An existing label is kept and the new text is added
// after a "*"; an empty one takes the text alone, with no "*" in front.
TEST_F(ScanTest, ChecksumFailureLabelsTheSlot) {
    for (bool labelled : {false, true}) {
        auto device = Drive(Geometry(1, 1, 1, 64));
        WriteRunRecord(*device, WrongSum());
        device->m_FailLabelFlag = labelled;
        device->m_FailLabelText = labelled ? "CE0 Blk 0" : "";
        EXPECT_FALSE(Scan(*device, true));
        EXPECT_EQ(device->m_FailLabelFlag, 1);
        EXPECT_EQ(device->m_FailLabelText, labelled ? "CE0 Blk 0*RDT Fail" : "RDT Fail");
    }
}

TEST_F(ScanTest, ChecksumIsNotCheckedOutsideMpOrWithTheListOrAnotherSource) {
    struct Case {
        std::string station;
        bool list;
        uint8_t byte27;
        std::string param;
    };
    // The checksum is wrong in every case, and each case changes one of the four conditions for
    // checking it: station, list, source byte, or the CheckBBT key. One change is enough to let
    // the scan pass.
    for (const Case& c : {Case{"ScanBB", false, 0, ""}, Case{"MP", true, 0, ""}, Case{"MP", false, 1, ""},
                          Case{"MP", false, 0, "CheckBBT=0\r\n"}}) {
        SCOPED_TRACE(c.station + " " + std::to_string(c.list) + " " + std::to_string(c.byte27) + " " + c.param);
        Tool("", c.station);
        Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\n" + c.param);
        auto device = Drive(Geometry(1, 1, 1, 64));
        RunRecord r = WrongSum();
        // Set after WrongSum, so the record has both the wrong checksum and the source byte of the
        // case.
        r.byte27 = c.byte27;
        WriteRunRecord(*device, r);
        EXPECT_TRUE(Scan(*device, true, 0, c.list)) << device->m_ErrorMessage;
    }
}

TEST_F(ScanTest, PlaneCheckOfTheBinType) {
    struct Case {
        const char* binType;
        const char* version;
        uint8_t byte27;
        bool skipKey;
        bool passes;
        const char* message;
    };
    // The third character of the version is the plane number of the burn-in firmware: 4 in "RD4A".
    // It must equal the one named by the bin type, which is the digit after the dot in "MPB.2" or
    // the fourth character of a table code such as "0334". "B17A" fits neither form, so it fails
    // and is printed whole; an empty version leaves the number after "RDT:" blank. Source byte 1
    // lifts the check but 2 does not.
    const Case cases[] = {
        {"MPB.2", "RD4A", 0, false, false, "RDT Plane num fail !!(Bin:2) (RDT:4)"},
        {"MPB.2", "RD4A", 1, false, true, ""},   // the table came from elsewhere
        {"MPB.2", "RD4A", 2, false, false, "RDT Plane num fail !!(Bin:2) (RDT:4)"},
        {"MPB.2", "RD4A", 0, true, true, ""},    // SkipCheckRDTBinType
        {"MPB.2", "RD2A", 0, false, true, ""},
        {"0334", "RD4A", 0, false, true, ""},    // a table code names its planes in character 4
        {"0334", "RD2A", 0, false, false, "RDT Plane num fail !!(Bin:4) (RDT:2)"},
        {"B17A", "RD1A", 0, false, false, "RDT Plane num fail !!(Bin:B17A) (RDT:1)"},
        {"0311", "", 0, false, false, "RDT Plane num fail !!(Bin:1) (RDT:)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.binType) + " " + c.version + " " + std::to_string(c.byte27));
        Settings("paramFDB.ini", std::string("[Flash Info]\r\nFlh_MPBinType=") + c.binType + "\r\n");
        Settings("param.ini",
                 std::string("[Options]\r\nScan_MaxBadPercent=10\r\n") + (c.skipKey ? "SkipCheckRDTBinType=1\r\n" : ""));
        auto device = Drive(Geometry(1, 1, 1, 64));
        WriteRunRecord(*device, Version(c.version, c.byte27));
        EXPECT_EQ(Scan(*device, true), c.passes) << device->m_ErrorMessage;
        // The code and message are compared for failing cases only; the empty message of a passing
        // case is a filler.
        if (!c.passes) {
            EXPECT_EQ(device->m_ErrorCode, "S_x28");
            EXPECT_EQ(device->m_ErrorMessage, c.message);
        }
    }
}

TEST_F(ScanTest, SortMpSkipsThePlaneCheckAndTheSecondBinTypeAppliesAboveItsLimit) {
    Tool("", "SortMP");
    auto sortMp = Drive(Geometry(1, 1, 1, 64));
    // A version naming four planes, which the first drive may carry only because this station
    // leaves the plane check out.
    WriteRunRecord(*sortMp, Version("RD4A"));
    EXPECT_TRUE(Scan(*sortMp, true)) << sortMp->m_ErrorMessage;

    Tool("", "MP");
    // Two CEs are above the limit of 1, so the second bin type 0334 is used. Its 4 planes agree
    // with "RD4A"; the first type, 0311, names 1 plane and would fail.
    Settings("paramFDB.ini",
             "[Flash Info]\r\nFlh_MPBinType=0311\r\nFlash2ndBinCELimit=1\r\nFlash2ndMPBinType=0334\r\n");
    auto twoCes = Drive(Geometry(2, 1, 1, 64));
    WriteRunRecord(*twoCes, Version("RD4A"));
    EXPECT_TRUE(Scan(*twoCes, true)) << twoCes->m_ErrorMessage;
}

// With ChkLBBIncreasing on, one later-bad block is enough to fail the scan.
TEST_F(ScanTest, LaterBadBlocksFailWhenIncreasingIsChecked) {
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\nChkLBBIncreasing=1\r\n");
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(0, 9, 1, "category=later cause=erase"));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_x15");
    EXPECT_EQ(device->m_ErrorMessage, "LBB Increasing !!!");

    // The same block, now without the later-bad category, passes. It is the category that fails
    // the first drive, not the block's position or the number of bad blocks.
    auto clean = Drive(Geometry(1, 1, 1, 64) + BadLine(0, 9, 1));
    WriteRunRecord(*clean, RunRecord{});
    EXPECT_TRUE(Scan(*clean, true)) << clean->m_ErrorMessage;
}

TEST_F(ScanTest, FirstBlocksCheckFailsWithOneFailureBlock) {
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\nChkFirst4Blk=1\r\n");
    // Block 0 of CE 0 is among the first blocks, so it fails the scan although one bad block is
    // well within the 10 percent limit.
    auto device = Drive(Geometry(1, 1, 1, 64) + BadLine(0, 0, 1));
    WriteRunRecord(*device, RunRecord{});
    const uint32_t before = device->m_FailureBlocks;
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    EXPECT_EQ(device->m_ErrorMessage, "CE0 Blk 0 is bad!!");
    // Compared with the value from before the scan, so that one failed scan adds exactly one.
    EXPECT_EQ(device->m_FailureBlocks, before + 1);
}

// ---- the kept table on the plane-transform path --------------------------------

class ScanTransform : public ScanTest {
protected:
    // A drive of two planes whose kept table (one plane) holds CE 0 block 5.
    std::unique_ptr<CSsdDevice> KeptDrive(const std::string& keys, const char* version = "RD1A") {
        // The fourth character sets the bin type to 2 planes, matching the drive below but not the
        // one-plane table that is kept.
        Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0312\r\n");
        auto device = Drive(Geometry(1, 1, 2, 64) + keys);
        // One plane on purpose, while the drive has two: this difference is what the transform has
        // to bridge.
        const qtest::BbtGeometry g = qtest::SimpleBbtGeometry(1, 1, 1, 64);
        const std::vector<uint8_t> kept = qtest::MakeBbtParameter(g);
        std::memcpy(device->m_SavedBbtParam, kept.data(), 64);
        std::vector<uint8_t> map(g.MapBytes(), 0);
        // Marks the block bad in the kept map. BbtPosition turns CE, die, block and plane into an
        // index; its result is used unchecked, which holds because block 5 lies inside this
        // geometry.
        map[qtest::BbtPosition(g, 0, 0, 5, 0)->index] = 0x80;
        // The device owns the copy, so it gets a buffer of its own; `map` ends with this function.
        device->m_BbtMapCopy.reset(new uint8_t[map.size()]);
        std::memcpy(device->m_BbtMapCopy.get(), map.data(), map.size());
        // Has to match the buffer just allocated, since the pointer carries no length.
        device->m_BbtMapCopySize = map.size();
        qtest::MpInfoFields f;
        const std::vector<uint8_t> record = qtest::MakeMpInfo(f);
        std::memcpy(device->m_SavedMpInfo, record.data(), 64);
        // Overwrites the version inside the kept record, so it must follow the copy above. Exactly
        // four bytes are taken, so `version` needs at least four characters.
        std::memcpy(device->m_SavedMpInfo + 50, version, 4);
        // Set last, once parameter, map and record are all in place: it declares the kept copy
        // usable.
        device->m_BbtCopyValid = 1;
        return device;
    }
};

TEST_F(ScanTransform, KeptTableIsTransformedAndCounted) {
    Tool("Show_ScanBadBlkAddr=1\r\n");
    auto device = KeptDrive("");
    EXPECT_TRUE(Scan(*device, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_TRUE(Has(lines, "Plane Transformed OK!")) << lines;
    // Block 5 is odd, so in the two-plane layout it falls to plane 1; in the kept table it was in
    // the only plane there was.
    EXPECT_TRUE(Has(lines, "     CENo_0/Die_0-> Early Bad Count: Plane0=0, Plane1=1")) << lines;
    // The address line appears because Show_ScanBadBlkAddr is on. It shows that the block keeps
    // its number through the transform.
    EXPECT_TRUE(Has(lines, "               Early  Bad Block_5 (0x0005)")) << lines;
}

TEST_F(ScanTransform, NothingToTransformCountsTheDrivesOwnTable) {
    // The kept table is already laid out for two planes: the map made for
    // the transform is only filler, so the drive's table is read and counted.
    auto device = KeptDrive("Fault1 = BadBlocks blocks=0:9\n", "RD2A");
    EXPECT_TRUE(Scan(*device, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_EQ(lines.find("Plane Transformed OK!"), std::string::npos) << lines;
    // The one count is the drive's block 9, odd and so in plane 1. Had the kept block 5 been added
    // to it, the count would be 2.
    EXPECT_TRUE(Has(lines, "     CENo_0/Die_0-> Early Bad Count: Plane0=0, Plane1=1")) << lines;
}

// A valid kept copy does not make up for a drive whose own parameter lacks the right mark; the
// scan ends as for an unreadable table.
TEST_F(ScanTransform, WrongParameterMarkEndsWithReadFailure) {
    auto device = KeptDrive("BbtState = NoDBTP\n");
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Read BBT Command Failed !!!");
    EXPECT_NE(ScanLines().find("[ Fail ]"), std::string::npos);
}

TEST_F(ScanTransform, FailedTableWriteFailsTheScan) {
    // Makes the table write command fail, so the transform is stopped when its result goes to the
    // drive.
    auto device = KeptDrive("Fault1 = AtaStatus51 cmd=31/81\n");
    const uint32_t before = device->m_FailureBlocks;
    EXPECT_FALSE(Scan(*device, true));
    EXPECT_EQ(device->m_ErrorCode, "F_T32");
    EXPECT_EQ(device->m_FailureBlocks, before + 1);
    // The transformed map must not stay in memory as the current table when the drive never took
    // it.
    EXPECT_EQ(device->m_BbtMap, nullptr);
}

TEST_F(ScanTest, ForcedBadBlocksAreCountedAndAFailedWriteFailsTheScan) {
    // The blanks around the value are part of the test: the hexadecimal number must still be read
    // as block 16.
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0311\r\n[Options]\r\nMP_ForceBB= 0x10 \r\n");
    auto device = Drive(Geometry(2, 1, 1, 64));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, true)) << device->m_ErrorMessage;
    // The drive has no bad blocks of its own, so this count on CE 1 comes from the forced block.
    EXPECT_TRUE(Has(ScanLines(), "     CENo_1/Die_0-> Early Bad Count: Plane0=1")) << ScanLines();

    // after=1 lets the first matching write through and fails the next one, so the drive can be
    // prepared before the fault strikes.
    auto failing = Drive(Geometry(2, 1, 1, 64) + "Fault1 = AtaStatus51 cmd=31/81 after=1\n");
    WriteRunRecord(*failing, RunRecord{});
    EXPECT_FALSE(Scan(*failing, true));
    EXPECT_EQ(failing->m_ErrorCode, "F_T32");
}

}  // namespace
