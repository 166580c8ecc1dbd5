// The first-blocks check against the simulated drive's table and flash IDs.
#include <gtest/gtest.h>

#include "tests/badblock/BbtStepsFixture.h"

namespace {

using bbttest::BbtStepsTest;

// Runs the check of block 0 on drives that differ in bad blocks, CE mask and fitted flash. A
// parameterised case reads the bad-block table first, which leaves the map in the device and the
// record in param, and then passes the record to CheckFirstBlocks. The single tests cover the
// other ways in: a record without a map, no record, and a drive command that fails. Failures are
// told apart by error code and message and by whether the report gets a [ Fail ] line.
struct FirstBlocksCase {
    const char* name;
    std::string keys;        // profile keys and fault lines of the drive
    std::string chCeMap;     // param.ini [Options] CHCEMap; empty: no key
    bool passes;
};

class FirstBlocks : public bbttest::BbtStepsTest, public testing::WithParamInterface<FirstBlocksCase> {};

TEST_P(FirstBlocks, JudgesBlockZeroOfTheChosenCe) {
    const FirstBlocksCase& c = GetParam();
    // An empty mask writes no file, so the case runs without the key and not with a blank value.
    // The spaces around the mask must be tolerated.
    if (!c.chCeMap.empty()) WriteFile("param.ini", "[Options]\r\nCHCEMap= " + c.chCeMap + " \r\n");
    auto device = GeometrySlot(c.keys);
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr)) << device->m_ErrorMessage;
    // 7 is a value the check does not set, so finding 1 afterwards proves that the check wrote the
    // flag.
    device->m_FailLabelFlag = 7;
    EXPECT_EQ(device->CheckFirstBlocks(param), c.passes) << device->m_ErrorMessage;
    // The image's first byte belongs to CE 0, and the NoFlashCes lists used here include CE 0, so
    // it is zero in just those cases.
    EXPECT_EQ(device->m_ScanAllIdImage[0] != 0, c.keys.find("NoFlashCes") == std::string::npos)
        << "the scan-all reply is kept";
    if (c.passes) return;
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    // The text reads CE0 in each failing case, even where the CE judged is 4 or 2.
    EXPECT_EQ(device->m_ErrorMessage, "CE0 Blk 0 is bad!!");
    EXPECT_EQ(device->m_FailLabelFlag, 1);
    EXPECT_EQ(device->m_FailLabelText, "CE0 Blk 0");
    EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
}

// Eight CEs: CE numbers 0..3 and 8..11 on two channels.
const std::string kEight = "CeCount = 8\nChannelCeMask = 0F 0F\n";
// Sixteen CEs, no flash on the first eight.
const std::string kLateFlash = "CeCount = 16\nChannelCeMask = FF FF\nNoFlashCes = 0,1,2,3,4,5,6,7\n";

// Mask F0 has bits 4 to 7, so CE 4 is the first one chosen and a bad block on CE 0 is ignored.
// Without a mask the first CE with flash is judged, which is CE 2 once 0 and 1 are empty. A drive
// with flash from CE 8 on passes even with block 0 of CE 8 bad, and so does a block that went bad
// later.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstBlocks,
    testing::Values(
        FirstBlocksCase{"EarlyBadBlockZero", "Fault1 = BadBlocks blocks=0:0\n", "", false},
        FirstBlocksCase{"LaterBadBlockZero", "Fault1 = BadBlocks blocks=0:0 category=later cause=erase\n", "", true},
        FirstBlocksCase{"BadBlockOneOnly", "Fault1 = BadBlocks blocks=0:1\n", "", true},
        FirstBlocksCase{"MaskSkipsCeZero", kEight + "Fault1 = BadBlocks blocks=0:0\n", "F0", true},
        FirstBlocksCase{"MaskChoosesCeFour", kEight + "Fault1 = BadBlocks blocks=4:0\n", "F0", false},
        FirstBlocksCase{"FirstCeWithFlash", kEight + "NoFlashCes = 0,1\nFault1 = BadBlocks blocks=2:0\n", "", false},
        FirstBlocksCase{"FlashOnlyFromCeEight", kLateFlash + "Fault1 = BadBlocks blocks=0:0,8:0\n", "", true}),
    [](const testing::TestParamInfo<FirstBlocksCase>& p) { return std::string(p.param.name); });

TEST_F(BbtStepsTest, FirstBlocksWithoutAMapOrRecordFail) {
    auto device = GeometrySlot("Fault1 = BadBlocks blocks=0:0\n");
    uint8_t param[64] = {};
    // This fetches the record without loading the map, which ReadBbt would do as well.
    ASSERT_TRUE(device->FindBbtParameter(param));
    EXPECT_FALSE(device->CheckFirstBlocks(param)) << "no map read: nothing to judge";
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    EXPECT_EQ(device->m_ErrorMessage, "Bad blocks map is not exist!!!");
}

TEST_F(BbtStepsTest, FirstBlocksWithoutARecordReadTheTableThemselves) {
    auto device = GeometrySlot("Fault1 = BadBlocks blocks=0:0\n");
    // A null record makes the check read the table for itself; the verdict is the same as with a
    // record.
    EXPECT_FALSE(device->CheckFirstBlocks(nullptr));
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    EXPECT_EQ(device->m_ErrorMessage, "CE0 Blk 0 is bad!!");
    EXPECT_NE(device->m_BbtMap, nullptr) << "the map read stays with the device";

    auto healthy = GeometrySlot("");
    EXPECT_TRUE(healthy->CheckFirstBlocks(nullptr)) << healthy->m_ErrorMessage;
}

TEST_F(BbtStepsTest, FirstBlocksWithoutARecordFailWhenTheTableCannotBeRead) {
    // The fault hits the table read, so the check has no map and ends as if none existed.
    auto device = GeometrySlot("Fault1 = AtaStatus51 cmd=21/7F\n");
    EXPECT_FALSE(device->CheckFirstBlocks(nullptr));
    EXPECT_EQ(device->m_ErrorCode, "F_T34");
    EXPECT_EQ(device->m_ErrorMessage, "Bad blocks map is not exist!!!");
    EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
}

TEST_F(BbtStepsTest, FirstBlocksScanAllFailure) {
    // This fault leaves the table readable and stops the flash ID scan instead. That ends with its
    // own code and, unlike a bad block, without a [ Fail ] line.
    auto device = GeometrySlot("Fault1 = AtaStatus51 cmd=21/15\n");
    uint8_t param[64] = {};
    ASSERT_TRUE(device->ReadBbt(param, nullptr));
    EXPECT_FALSE(device->CheckFirstBlocks(param));
    EXPECT_EQ(device->m_ErrorCode, "I_x07");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Scan all Flash ID command Failed!!!");
    EXPECT_EQ(Report(1).find("[ Fail ]"), std::string::npos);
}

}  // namespace
