// The bad-block steps of the device object against a simulated drive behind
// a USB bridge: what reached the drive, what came back, what the report says.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BbtRecords.h"
#include "tests/badblock/BbtStepsFixture.h"
#include "tests/support/BbtFixtures.h"
#include "transport/SsdCommand.h"

namespace {

using bbttest::BbtStepsTest;

// KeysAndReads writes K for a key step and R for a vendor read, so "KR" means the drive was
// unlocked once, directly before the single read. VendorReads gives pairs of sector count and
// start sector: {1, 0} is one sector from sector 0.
TEST_F(BbtStepsTest, FindBbtParameterReadsTheDrivesRecord) {
    auto device = Slot();
    uint8_t record[64] = {};
    ASSERT_TRUE(device->FindBbtParameter(record)) << device->m_ErrorMessage;
    EXPECT_EQ(std::memcmp(record, "DBTP", 4), 0);
    // The mark fills bytes 0 to 3 and the CE index map follows, so logical CE n is at byte 4 + n.
    EXPECT_EQ(record[4 + 2], 8);  // logical CE 2 is CE number 8
    EXPECT_EQ(KeysAndReads(0x7F), "KR");
    EXPECT_EQ(VendorReads(0x7F), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_NE(Report(1).find("   Find BBT parameter \r\n"), std::string::npos);
}

// The bytes are copied to the caller before the mark is judged, so a false result does not mean an
// untouched buffer. The read itself worked, which is why the old code and message stay and the
// report gets no line.
TEST_F(BbtStepsTest, FindBbtParameterWithoutTheMarkKeepsBytesAndSetsNoMessage) {
    auto device = Slot("BbtState = NoDBTP\n");
    device->m_ErrorCode = "OLD";
    device->m_ErrorMessage = "old";
    uint8_t record[64] = {};
    EXPECT_FALSE(device->FindBbtParameter(record));
    // The explicit length of 4 makes the zero in the fourth byte part of the comparison.
    EXPECT_EQ(std::memcmp(record, "DBT\0", 4), 0);
    EXPECT_EQ(record[45], 1);  // the rest was copied
    EXPECT_EQ(device->m_ErrorCode, "OLD");
    EXPECT_EQ(device->m_ErrorMessage, "old");
    EXPECT_EQ(Report(1).find("Find BBT parameter"), std::string::npos);
}

// A refused read and a refused unlock are told apart: the read leaves its message as a plain
// report line, while the unlock sets I_J01 and writes the "[ Fail ]" block. After a failed unlock
// the read is not sent at all.
TEST_F(BbtStepsTest, FindBbtParameterFailures) {
    {
        auto device = Slot("Fault1 = AtaStatus51 cmd=21/7F times=1\n");
        uint8_t record[64] = {};
        EXPECT_FALSE(device->FindBbtParameter(record));
        EXPECT_EQ(device->m_ErrorMessage, "Issue Read BBT Command Failed !!!");
        EXPECT_NE(Report(1).find("   Issue Read BBT Command Failed !!! \r\n"), std::string::npos);
        EXPECT_EQ(Report(1).find("[ Fail ]"), std::string::npos);
    }
    {
        auto device = Slot("Fault1 = AtaStatus51 cmd=E0\n");
        // Forgets the commands recorded so far, so that the empty read list below speaks for
        // FindBbtParameter alone.
        backend->Clear();
        uint8_t record[64] = {};
        EXPECT_FALSE(device->FindBbtParameter(record));
        EXPECT_EQ(device->m_ErrorCode, "I_J01");
        EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
        EXPECT_TRUE(VendorReads(0x7F).empty());
    }
}

TEST_F(BbtStepsTest, SystemInformationGivesTheTablesMembers) {
    auto device = Slot("ForeignBbt = 1\nChannelCeMask = 0F 05\nForeignBbtParam2 = 0x00000080\n");
    ASSERT_TRUE(device->GetSystemInfo()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_ChannelCount, 2u);
    // The two channel bytes form the low half, channel 0 lowest: 0F and 05 give 0x050F. The second
    // parameter, 0x80, lands in the upper 32 bits.
    EXPECT_EQ(device->m_CePresentMask, 0x000000800000050Full);
    EXPECT_EQ(device->m_SparseCeNumbering, 1u);
}

// One marked block is looked up under three channel counts. The count decides which column a CE
// number maps to, so a wrong one reads another CE's bytes without an error, and an unsupported one
// makes the CE count as absent.
TEST_F(BbtStepsTest, ListingsReadTheDevicesMapAndChannelCount) {
    auto device = Slot();
    // Two channels: CE numbers 0, 8 (logical 0, 1) in columns 0 and 1.
    qtest::BbtGeometry g = qtest::SimpleBbtGeometry(2, 1, 2, 8);
    g.channels = 2;
    g.ceIndex = {0, 8, '?'};
    g.rowsPerUnit = 100;
    const std::vector<uint8_t> param = qtest::MakeBbtParameter(g);
    // The trailing () zeroes the map, so the byte set below is the only one a listing can find.
    // Pointer and size have to be set together.
    device->m_BbtMap.reset(new uint8_t[g.MapBytes()]());
    device->m_BbtMapSize = g.MapBytes();
    const auto spot = qtest::BbtPosition(g, 1, 0, 3, 1);  // CE 1: column (8 AND 7) x 2 + 1 = 1
    device->m_BbtMap[spot->index] = 0x84;

    device->m_ChannelCount = 1;  // CE number 8 taken as column 8 mod 2 = 0: CE 0's column
    std::vector<uint32_t> list;
    device->CollectBbtBlocks(list, 1, 0, param.data(), 1, 0);
    EXPECT_TRUE(list.empty());
    device->m_ChannelCount = 3;  // no position rule: an absent CE
    list = {5};
    device->CollectBbtBlocks(list, 1, 0, param.data(), 1, 0);
    EXPECT_EQ(list, std::vector<uint32_t>{5});

    device->m_ChannelCount = 2;
    // The list still holds 5 here; a CE that is found replaces the old content instead of adding
    // to it.
    device->CollectBbtBlocks(list, 1, 0, param.data(), 1, 0);
    EXPECT_EQ(list, (std::vector<uint32_t>{spot->block}));
    EXPECT_EQ(spot->block, 3u * 2 + 1);
    EXPECT_EQ(device->GetBbtBlockByte(spot->block, 1, 0, param.data()), 0x84);
    int count = -1;
    device->CollectBbtBlocksForText(list, count, 1, 0, param.data(), 0x80, 0x04);
    EXPECT_EQ(count, 1);

    // An absent CE leaves the list and the count as they were.
    list = {42};
    count = 9;
    device->CollectBbtBlocks(list, 2, 0, param.data(), 1, 0);
    device->CollectBbtBlocksForText(list, count, 2, 0, param.data(), 0x80, 0);
    EXPECT_EQ(list, std::vector<uint32_t>{42});
    EXPECT_EQ(count, 9);
    EXPECT_EQ(device->GetBbtBlockByte(spot->block, 2, 0, param.data()), 0);

    // No map: nothing is read.
    device->m_BbtMap.reset();
    device->m_BbtMapSize = 0;
    EXPECT_EQ(device->GetBbtBlockByte(spot->block, 1, 0, param.data()), 0);
}

// Long reads are cut into commands of at most 128 sectors, each with its own unlock: 300 becomes
// 128 + 128 + 44, starting at 0, 128 and 256.
TEST_F(BbtStepsTest, DebugInfoOfOneAndOf300Sectors) {
    auto device = Slot();
    std::vector<uint8_t> one(512, 0xEE);
    ASSERT_TRUE(device->ReadDebugInfo(one.data(), 1, 0)) << device->m_ErrorMessage;
    EXPECT_EQ(VendorReads(0x83), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_NE(std::count(one.begin(), one.end(), 0), 512) << "the SMART information arrived";
    EXPECT_EQ(std::count(one.begin(), one.end(), 0xEE), 0) << "the buffer was cleared first";

    backend->Clear();
    std::vector<uint8_t> many(300 * 512, 0xEE);
    ASSERT_TRUE(device->ReadDebugInfo(many.data(), 300, 1));
    EXPECT_EQ(VendorReads(0x83), (std::vector<std::pair<int, int>>{{128, 0}, {128, 128}, {44, 256}}));
    EXPECT_EQ(KeysAndReads(0x83), "KRKRKR");

    backend->Clear();
    // An exact multiple of 128 is the edge case: the remainder is 0, and no third command may
    // follow.
    std::vector<uint8_t> two(256 * 512);
    ASSERT_TRUE(device->ReadDebugInfo(two.data(), 256, 1));
    EXPECT_EQ(VendorReads(0x83), (std::vector<std::pair<int, int>>{{128, 0}, {128, 128}})) << "no empty command";
}

struct DebugFailCase {
    const char* name;
    const char* fault;
    uint32_t sectors;
    // Whether the report must hold the "[ Fail ]" block; the error code is expected either way.
    bool failureBlock;
    const char* code;
};

class DebugInfoFailure : public BbtStepsTest, public testing::WithParamInterface<DebugFailCase> {};

// Both read failures give F_x50 and the message line, but only a full 128-sector command also
// writes the failure block. A failing remainder command does not.
TEST_P(DebugInfoFailure, LeavesItsCodeAndTheFailureBlockOnlyWhereDue) {
    const DebugFailCase& c = GetParam();
    auto device = Slot(c.fault);
    std::vector<uint8_t> buffer(c.sectors * 512);
    EXPECT_FALSE(device->ReadDebugInfo(buffer.data(), c.sectors, 0));
    EXPECT_EQ(device->m_ErrorCode, c.code);
    const std::string report = Report(1);
    EXPECT_EQ(report.find("[ Fail ]") != std::string::npos, c.failureBlock);
    if (std::string(c.code) == "F_x50") {
        EXPECT_NE(report.find("   Issue Read Debug Infomation Command Failed !!! \r\n"), std::string::npos);
    }
}

// With 300 sectors, after=2 lets both full commands pass and hits the last one of 44; after=1 hits
// the second full one. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugInfoFailure,
    testing::Values(DebugFailCase{"ShortLastCommand", "Fault1 = AtaStatus51 cmd=21/83 after=2 times=1\n", 300, false,
                                  "F_x50"},
                    DebugFailCase{"FullCommand", "Fault1 = AtaStatus51 cmd=21/83 after=1 times=1\n", 300, true,
                                  "F_x50"},
                    DebugFailCase{"Unlock", "Fault1 = AtaStatus51 cmd=E0\n", 1, true, "I_J01"}),
    [](const testing::TestParamInfo<DebugFailCase>& p) { return std::string(p.param.name); });

// The settings file changes between calls on one device, so each call has to see its current
// content. With limits 480 and 240, 300000 falls into bin 2, and "B2" takes the place of the first
// two characters.
TEST_F(BbtStepsTest, BinLabelFromTheSettings) {
    auto device = Slot();
    EXPECT_EQ(device->GetBinLabel("ABCD", 300000), "");
    WriteFile("param.ini", "[Options]\r\nShowBinLevel=1\r\n");
    EXPECT_EQ(device->GetBinLabel("ABCD", 300000), "") << "no bin capacity set";
    WriteFile("param.ini", "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=480\r\nSetBin2Cap=240\r\n");
    EXPECT_EQ(device->GetBinLabel("ABCD", 300000), "B2CD");
}

}  // namespace
