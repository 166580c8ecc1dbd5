// The one-line bad-block summary from a burn-in result record and from the
// drive's own table.
#include <gtest/gtest.h>

#include <cstring>

#include "badblock/BlockInfoRecord.h"
#include "tests/badblock/BbtStepsFixture.h"

namespace {

// A test writes the settings file, fills the record or marks blocks on the simulated drive, then
// compares the text built from them.
class BbtSummaryTest : public bbttest::BbtStepsTest {
protected:
    void SetUp() override {
        BbtStepsTest::SetUp();
        std::memcpy(mpInfo, "MVRT", 4);
        mpInfo[49] = 41;
        std::memcpy(mpInfo + 50, "RD2A", 4);
        mpInfo[56] = 3;   // SLC loops
        mpInfo[57] = 10;  // TLC loops
        mpInfo[58] = 20;  // SLC ECC
        mpInfo[59] = 60;  // TLC ECC
        // 3,725 seconds is 1 x 3600 + 2 x 60 + 5, so the summary must end in 01:02:05.
        const uint32_t seconds = 3725;
        std::memcpy(mpInfo + 60, &seconds, 4);
    }
    void Settings(const std::string& keys) {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n" + keys);
    }
    uint8_t mpInfo[64] = {};
    bbt::BlockInfoRecord record;
};

std::string PerCe(int c, int ob, int rb, int p) {
    return (c < 10 ? "0" : "") + std::to_string(c) + ": " + std::to_string(ob) + "/ " + std::to_string(rb) +
           " (P: " + std::to_string(p) + ")*";
}

TEST_F(BbtSummaryTest, RecordSourceFieldsInOrder) {
    Settings("");
    record.SetEarlyBad(0, 0, 1, 4);
    record.SetEarlyBad(9, 1, 0, 2);
    record.SetEarlyBad(9, 0, 0, 50);  // channel 0 of a CE of channel 1: not counted
    // The last argument picks the count: 0 is the later-bad number shown under RB (5 here), 2 the
    // program fails (3), 3 the read fails, which leaves 1 for the erase fails.
    record.SetLaterBad(3, 0, 2, 5, 0);
    record.SetLaterBad(3, 0, 2, 1, 1);
    record.SetLaterBad(3, 0, 2, 3, 2);
    record.SetLaterBad(3, 0, 2, 1, 3);
    auto device = Slot();
    const std::string text = device->BuildBadBlockSummary(0x0B, true, &record, mpInfo);
    std::string expected;
    for (int c = 0; c < 16; ++c) expected += PerCe(c, c == 0 ? 4 : c == 9 ? 2 : 0, c == 3 ? 5 : 0, c == 3 ? 3 : 0);
    // The literal is split before the C because a hexadecimal escape takes as many hex digits as
    // follow, and C is one. OB is 4 + 2 = 6, without the 50.
    expected += "OB/RB:6/5*P OLB+RB:3*E OLB+RB:1*R OLB+RB:1*T(\xA2\x58" "C):41*FW:D2A*ECC(T/S):60/20*Loop(T/S):10/3*Time:01:02:05";
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(backend->ScsiCalls().empty());
}

TEST_F(BbtSummaryTest, ProgramToReadAndReversedLoops) {
    Settings("ProgramtoRead=1\r\n");
    mpInfo[23] = 0x80;
    struct Case {
        uint32_t program, read;
        const char* fields;
    };
    // Up to ten program fails move to the read count: 12 and 3 become 2 and 13, while 7 and 3
    // become 0 and 10.
    for (const Case& c : std::vector<Case>{{12, 3, "P OLB/RB:0/2*E OLB/RB:0/0*R OLB/RB:0/13*"},
                                           {7, 3, "P OLB/RB:0/0*E OLB/RB:0/0*R OLB/RB:0/10*"}}) {
        record.Clear();
        record.SetLaterBad(1, 0, 0, c.program, 2);
        record.SetLaterBad(1, 0, 0, c.read, 3);
        auto device = Slot();
        const std::string text = device->BuildBadBlockSummary(0x0C, true, &record, mpInfo);
        EXPECT_NE(text.find(c.fields), std::string::npos) << text;
        EXPECT_NE(text.find("Loop(T/S):20/6*"), std::string::npos) << text;
    }
}

TEST_F(BbtSummaryTest, TableSourceAndRefusals) {
    Settings("ShowAllBBCount=1\r\n");
    auto device = GeometrySlot("Fault1 = BadBlocks blocks=0:5,1:6\nFault2 = BadBlocks blocks=2:7 category=rdt cause=erase\n");
    const std::string text = device->BuildBadBlockSummary(0x05, false, nullptr, mpInfo);
    // Thirteen characters reach into the next CE's number, which proves that nothing follows the
    // three counts of CE 0.
    EXPECT_EQ(text.substr(0, 13), "00: 1/ 1/ 0*0");
    EXPECT_NE(text.find("02: 1/ 0/ 1*"), std::string::npos) << text;
    EXPECT_NE(text.find("OB+OLB/RB:2+0/1*P OLB/RB:0/0*E OLB/RB:0/1*R OLB/RB:0/0*T("), std::string::npos) << text;
    // The summary reads the table itself and must leave no map behind in the device.
    EXPECT_FALSE(device->m_BbtMap);
    backend->Clear();
    // Without the result bytes, or with the record source but no record, the text is empty and no
    // command goes out.
    EXPECT_EQ(device->BuildBadBlockSummary(0x0B, false, nullptr, nullptr), "");
    EXPECT_EQ(device->BuildBadBlockSummary(0x0B, true, nullptr, mpInfo), "");
    EXPECT_TRUE(backend->ScsiCalls().empty());
}

}  // namespace
