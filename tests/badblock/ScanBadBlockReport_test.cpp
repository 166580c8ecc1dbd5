// Golden slot reports of the bad-block scan: both passes on small scenario
// drives, the lines written by hand from the report formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/badblock/ScanFixture.h"

namespace {

using scantest::Geometry;
using scantest::RunRecord;
using scantest::ScanTest;

// Lowercase digits with no prefix and no leading zeros, as the checksum lines print them. Eight
// digits and the terminator fit easily into the 16 characters.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The record's dump line: byte 0 and the bytes inside a row as " %02X",
// bytes 16, 32 and 48 on a new row indented by ten blanks.
std::string RawLine(const std::vector<uint8_t>& r) {
    // The heading ends in a blank and byte 0 brings its own, so two blanks stand before the first
    // byte. The caller must pass at least 64 bytes, because the index is not checked.
    std::string line = "RAW = ";
    for (int i = 0; i < 64; ++i) {
        // The longest piece is a row start: two line-break characters, ten blanks and two digits,
        // 14 characters and a terminator.
        char text[24];
        // Byte 0 also divides by 16, so it is excluded here to stay on the heading's row.
        if (i != 0 && i % 16 == 0)
            std::snprintf(text, sizeof text, "\r\n          %02X", r[i]);
        else
            std::snprintf(text, sizeof text, " %02X", r[i]);
        line += text;
    }
    return line;
}

// The expected text is the whole slot report, so an extra, missing or reordered line fails the
// test. The limit is 64 x 10 / 100 = 6 in whole numbers; CE 0 holds two bad blocks and CE 1 one,
// so the scan passes.
TEST_F(ScanTest, ProductionPassOnePlaneTwoCes) {
    // Each fault entry is CE:block, so CE 0 gets blocks 3 and 7 and CE 1 gets block 5.
    auto device = Drive(Geometry(2, 1, 1, 64) + "Fault1 = BadBlocks blocks=0:3,0:7,1:5\n");
    WriteRunRecord(*device, RunRecord{});
    // The checksum is taken from the drive itself, so the expected lines follow the table instead
    // of carrying a fixed number.
    const std::string sum = Hex(DriveChecksum(*device));
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, true, 0, false, &record)) << device->m_ErrorMessage;
    EXPECT_EQ(ScanLines(), Lines({"Start Scan Bad Block Progress ...",
                                  "Die Per Flash= 1;",
                                  "Plane Number = 1;",
                                  "Max Block Per CE= 64;",
                                  "Get Max Bad block number Percent= 10 ",
                                  "Get Max Bad block number per Plane= 6",
                                  "FlashNumber=2, MaxBad_perPlane/Die=6",
                                  "Get CE Map=0",
                                  "Find RDT Info",
                                  "BBT check sum from RDT:" + sum,
                                  "RDT_BuildBBT:1",
                                  "Find BBT parameter",
                                  "Read BBT checksum:" + sum,
                                  "     CENo_0/Die_0-> Early Bad Count: Plane0=2",
                                  "     CENo_1/Die_0-> Early Bad Count: Plane0=1"}) +
                               kPass);
    // The first four bytes tell which pass filled the record: "SCA1" here, "SCA2" after a check
    // pass. The length is given because the bytes are compared without relying on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Data()), 4), "SCA1");
    EXPECT_EQ(record.Limit(), 6u);
    // The indexes are CE, die and plane, in that order.
    EXPECT_EQ(record.EarlyBad(0, 0, 0), 2u);
    EXPECT_EQ(record.EarlyBad(1, 0, 0), 1u);
    EXPECT_EQ(device->m_BbtMap, nullptr) << "the map is released";
    EXPECT_EQ(progress, 5) << "two dies of a share of 10: the second step reaches the share";
}

TEST_F(ScanTest, ProductionPassFourPlanesTwoDiesWithListing) {
    // This setting adds the total and the address lines below each die's counts, although the call
    // itself leaves the listing argument at its default.
    Tool("Show_ScanBadBlkAddr=1\r\n");
    Settings("paramFDB.ini", "[Flash Info]\r\nFlh_MPBinType=0374\r\n");
    // 128 blocks per CE: 2 dies of 16 rows of 4 planes; block = (16 x die + row) x 4 + plane.
    auto device = Drive(Geometry(1, 2, 4, 128) + "Fault1 = BadBlocks blocks=0:1,0:6,0:7,0:70\n");
    RunRecord r;
    r.fwVersion = "RD4A";
    WriteRunRecord(*device, r);
    // Worked example for the expected lines: block 70 is past the 64 blocks of die 0, and 70 - 64
    // = 6 is row 1, plane 2 of die 1. Its address is printed as the number within the CE, 70 or
    // 0x0046, not as 6. The percentages also use the CE's 128 blocks and not the die's 64: 3 / 128
    // is 2.343750 and 1 / 128 is 0.781250.
    const std::string sum = Hex(DriveChecksum(*device));
    EXPECT_TRUE(Scan(*device, true)) << device->m_ErrorMessage;
    // 128 x 10 / 100 / 2 / 4 = 1: a plane with 2 would fail; these hold 1 each.
    EXPECT_EQ(ScanLines(), Lines({"Start Scan Bad Block Progress ...",
                                  "Die Per Flash= 2;",
                                  "Plane Number = 4;",
                                  "Max Block Per CE= 128;",
                                  "Get Max Bad block number Percent= 10 ",
                                  "Get Max Bad block number per Plane= 1",
                                  "FlashNumber=1, MaxBad_perPlane/Die=1",
                                  "Get CE Map=0",
                                  "Find RDT Info",
                                  "BBT check sum from RDT:" + sum,
                                  "RDT_BuildBBT:1",
                                  "Find BBT parameter",
                                  "Read BBT checksum:" + sum,
                                  "     CENo_0/Die_0-> Early Bad Count: Plane0=0, Plane1=1, Plane2=1, Plane3=1",
                                  "               All Early Bad Block Count= 3 (2.343750%)",
                                  "               Early  Bad Block_1 (0x0001)",
                                  "               Early  Bad Block_6 (0x0006)",
                                  "               Early  Bad Block_7 (0x0007)",
                                  "     CENo_0/Die_1-> Early Bad Count: Plane0=0, Plane1=0, Plane2=1, Plane3=0",
                                  "               All Early Bad Block Count= 1 (0.781250%)",
                                  "               Early  Bad Block_70 (0x0046)"}) +
                               kPass);
}

// The limit per plane is 64 x 10 / 100 / 2 = 3, and each CE holds one later-bad block, which is
// exactly the later limit of 1 per CE and still passes. The record's fields get distinct values so
// that a swapped pair would show in the settings lines.
TEST_F(ScanTest, CheckPassTwoPlanesWithListsCausesAndSettings) {
    Tool("", "ScanBB");
    // 64 blocks per CE, 2 planes: block = row x 2 + plane.
    auto device = Drive(Geometry(2, 1, 2, 64) +
                        "Fault1 = BadBlocks blocks=0:4,1:2\n"
                        "Fault2 = BadBlocks blocks=0:9 category=later cause=program\n"
                        "Fault3 = BadBlocks blocks=1:3 category=later cause=read\n");
    RunRecord r;
    // The report shows the version without its first character, so "RD2A" is expected as "D2A".
    r.fwVersion = "RD2A";
    // The report puts the TLC value before the SLC value. With the loops doubled, 5 and 3 become
    // "10/6", while the ECC values 60 and 40 are printed as they are.
    r.loops[0] = 3;   // SLC loop
    r.loops[1] = 5;   // TLC loop
    r.loops[2] = 40;  // SLC ECC
    r.loops[3] = 60;  // TLC ECC
    r.byte23 = 0x84;  // erase test skipped, reverse test (loops doubled)
    r.word15Extra = 1u << 30;  // re-test
    // The two hex digits differ so that the even-loop value 1 and the odd-loop value 2 can be told
    // apart in the report.
    r.byte14 = 0x21;
    // The report prints the maximum first, so its order differs from the order of these entries.
    r.temperatures[0] = 25;  // min
    r.temperatures[1] = 70;  // max
    r.temperatures[2] = 45;
    r.testUnits = 12;
    // 3723 seconds are 3600 + 2 x 60 + 3, printed as 1:02:03 with minutes and seconds padded to
    // two digits.
    r.totalSeconds = 3723;
    // Bits 0 and 1 stand for the two CEs, and the settings line prints the map as four digits,
    // 0003.
    r.ceBitMap = 3;
    WriteRunRecord(*device, r);
    const std::string sum = Hex(DriveChecksum(*device));
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, false, 0, true, &record)) << device->m_ErrorMessage;
    // The drive has 2 x 64 = 128 blocks: 2 early, 2 later and 124 good. Blocks 4 and 2 are even
    // and fall in plane 0; 9 and 3 are odd and fall in plane 1. The comparison is exact down to
    // the blanks: the later read entry of plane 1 has five before "Later", the program entry four.
    EXPECT_EQ(ScanLines(),
              Lines({"Start Scan Bad Block Progress ...",
                     "Die Per Flash= 1;",
                     "Plane Number = 2;",
                     "Max Block Per CE= 64; ",
                     "Get Max Bad block number Percent= 10 ",
                     "Get Max Bad block number per Plane= 3",
                     "FlashNumber=2, MaxBad_perPlane/Die=3, Max.Later Bad=1/CE",
                     "Find RDT Info",
                     "BBT check sum from RDT:" + sum,
                     "RDT_BuildBBT:1",
                     "Find BBT parameter",
                     "OB + OLB     Count = 2",
                     "RDT      Bad Count = 0",
                     "Later    Bad Count = 2",
                     "All Good Blk Count = 124",
                     "[RDT Setting]",
                     "RDT Info_RDT Loop(XLC/SLC) = 10/6",
                     "RDT Info_RDT ECC (XLC/SLC) = 60/40",
                     "RDT Info_RDT Test Unit Num = 12",
                     "RDT Info_CE Map = 0003",
                     "RDT Info_Erase Mode   = Disable",
                     "RDT Info_Program Mode = Enable",
                     "RDT Info_Read Mode    = Enable",
                     "RDT Info_Read Retry   = Disable",
                     "RDT Info_ReTest       = Enable",
                     "RDT Info_MultiPlane   = Disable",
                     "RDT Info_CacheTest    = Disable",
                     "RDT Info_BBSource     = Orginal",
                     "RDT EvenLoop_Test  = 1",
                     "RDT OddLoop_Test   = 2",
                     "RDT_MaxTemperature = 70",
                     "RDT_MinTemperature = 25",
                     "RDT_Temperature    = 45",
                     "RDT_TotalTime      = 1:02:03",
                     "RDT_FWVersion      =D2A",
                     "RDT_FWDate         = 240315-01",
                     RawLine(lastRecord),
                     "     CENo_0/Die_0-> Channel:0,EarlyBad:Plane0=1,Plane1=0",
                     "     CENo_0/Die_0-> Channel:0,LaterBad:Plane0=0,Plane1=1",
                     "          <Plane0><Erase= 0; Program= 0; Read= 0>",
                     "          <Plane1><Erase= 0; Program= 1; Read= 0>",
                     "     CENo_0/Die_0-> All Bad Block Count= 2 (3.125000%)",
                     "     Channel:0,CE:0,Die:0,Plane:0;    Early Bad Block_4 (0x0004)",
                     "     Channel:0,CE:0,Die:0,Plane:1;    Later Bad Block_9 (0x0009)Program Bad-Run",
                     "     CENo_1/Die_0-> Channel:0,EarlyBad:Plane0=1,Plane1=0",
                     "     CENo_1/Die_0-> Channel:0,LaterBad:Plane0=0,Plane1=1",
                     "          <Plane0><Erase= 0; Program= 0; Read= 0>",
                     "          <Plane1><Erase= 0; Program= 0; Read= 1>",
                     "     CENo_1/Die_0-> All Bad Block Count= 2 (3.125000%)",
                     "     Channel:0,CE:1,Die:0,Plane:0;    Early Bad Block_2 (0x0002)",
                     "     Channel:0,CE:1,Die:0,Plane:1;     Later Bad Block_3 (0x0003)Read Bad-Run"}) +
                  kPass);
    // A check pass marks its record differently from a production pass, and it fills the later-bad
    // counts as well as the early ones.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Data()), 4), "SCA2");
    EXPECT_EQ(record.Limit(), 3u);
    EXPECT_EQ(record.EarlyBad(0, 0, 0), 1u);
    EXPECT_EQ(record.LaterBad(0, 0, 1), 1u);
    EXPECT_EQ(record.EarlyBad(1, 0, 0), 1u);
    EXPECT_EQ(record.LaterBad(1, 0, 1), 1u);
}

TEST_F(ScanTest, CheckPassOnePlaneSparseCesPrintPhysicalNumbers) {
    // CE numbers 1 and 3 of channel 0, numbered densely: logical 0 and 1.
    // Index 0 lists the later-bad blocks without a cause; its count holds all.
    Settings("param.ini", "[Options]\r\nScan_MaxBadPercent=10\r\nLaterBad_Spec=5\r\n");
    // The mask 0A has bits 1 and 3 set. The faults name logical CE 1, which the report prints as
    // CE 3. Its two later-bad blocks need the raised later limit of 5, since the default of 1
    // would fail the scan.
    auto device = Drive(Geometry(2, 1, 1, 64, "0A") +
                        "Fault1 = BadBlocks blocks=1:5\n"
                        "Fault2 = BadBlocks blocks=1:6 category=later cause=erase\n"
                        "Fault3 = BadBlocks blocks=1:8 category=later cause=none\n");
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, false, 0, true, &record)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    // Blocks are listed by cause index and not by number: block 8, without a cause, belongs to
    // index 0 and comes before block 6 with its erase cause. The later count of 2 includes both,
    // while the erase count is 1. The total is 3 of 64 blocks, 4.687500 percent.
    const std::string expected = Lines({"     CENo_1/Die_0-> Channel:0,EarlyBad:Plane0=0",
                                        "     CENo_1/Die_0-> Channel:0,LaterBad:Plane0=0",
                                        "          <Erase= 0; Program= 0; Read= 0>",
                                        "     CENo_1/Die_0-> All Bad Block Count= 0 (0.000000%)",
                                        "     CENo_3/Die_0-> Channel:0,EarlyBad:Plane0=1",
                                        "     CENo_3/Die_0-> Channel:0,LaterBad:Plane0=2",
                                        "          <Erase= 1; Program= 0; Read= 0>",
                                        "     CENo_3/Die_0-> All Bad Block Count= 3 (4.687500%)",
                                        "     Channel:0,CE:3,Die:0,Plane:0;    Early Bad Block_5 (0x0005)",
                                        "     Channel:0,CE:3,Die:0,Plane:0;    Later Bad Block_8 (0x0008)Raid Read Bad",
                                        "     Channel:0,CE:3,Die:0,Plane:0;    Later Bad Block_6 (0x0006)Erase Bad-Run"}) +
                                 kPass;
    // A report shorter than the expected tail would make the subtraction below wrap around and
    // substr throw, so the test stops here instead.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(lines.substr(lines.size() - expected.size()), expected);
    EXPECT_EQ(record.EarlyBad(1, 0, 0), 1u) << "the record is indexed by the logical CE";
    EXPECT_EQ(record.LaterBad(1, 0, 0), 2u);
}

}  // namespace

namespace {

using scantest::Geometry;
using scantest::RunRecord;
using scantest::ScanTest;

// Report lines start with three blanks and end in a blank and a line break. Including that ending
// stops "Plane0=1" from matching "Plane0=10".
bool HasLine(const std::string& text, const std::string& line) {
    return text.find("   " + line + " \r\n") != std::string::npos;
}

// Each mask of 03 gives its channel two CEs, and the numbers of channel 1 start at 8. The faults
// name logical CEs 2 and 3, so a report that printed logical numbers, or took the channel from
// them, would not match.
TEST_F(ScanTest, CheckPassTwoChannelsPrintsChannelOfThePhysicalCe) {
    // Logical CEs 0..3 are CE numbers 0, 1, 8 and 9.
    auto device = Drive("CeCount = 4\nChannels = 2\nChannelCeMask = 03 03\nDiesPerCe = 1\nPlanes = 1\n"
                        "BlocksPerCe = 64\nBlocksPerPlane = 64\n"
                        "Fault1 = BadBlocks blocks=2:5\nFault2 = BadBlocks blocks=3:6 category=later cause=none\n");
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false, 0, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    const std::string expected =
        Lines({"     CENo_8/Die_0-> Channel:1,EarlyBad:Plane0=1",
               "     CENo_8/Die_0-> Channel:1,LaterBad:Plane0=0",
               "          <Erase= 0; Program= 0; Read= 0>",
               "     CENo_8/Die_0-> All Bad Block Count= 1 (1.562500%)",
               "     Channel:1,CE:8,Die:0,Plane:0;    Early Bad Block_5 (0x0005)",
               "     CENo_9/Die_0-> Channel:1,EarlyBad:Plane0=0",
               "     CENo_9/Die_0-> Channel:1,LaterBad:Plane0=1",
               "          <Erase= 0; Program= 0; Read= 0>",
               "     CENo_9/Die_0-> All Bad Block Count= 1 (1.562500%)",
               "     Channel:1,CE:9,Die:0,Plane:0;    Later Bad Block_6 (0x0006)Raid Read Bad"}) +
        kPass;
    ASSERT_GE(lines.size(), expected.size()) << lines;
    EXPECT_EQ(lines.substr(lines.size() - expected.size()), expected);
    // The compared tail covers channel 1, so one line of channel 0 is looked up separately.
    EXPECT_TRUE(HasLine(lines, "     CENo_1/Die_0-> Channel:0,EarlyBad:Plane0=0")) << lines;
}

// In contrast to the dense numbering of the check pass above, the fault list, the report and the
// record all use CE number 3 here.
TEST_F(ScanTest, ProductionPassSparseNumberingWalksCeNumbers) {
    Tool("", "ScanBB");
    // CE indexes are CE numbers: 1 and 3 exist.
    auto device = Drive(Geometry(2, 1, 1, 64, "0A") + "ForeignBbt = 1\nFault1 = BadBlocks blocks=3:5,3:9\n");
    // This is a precondition: with dense numbering the drive would have CEs 0 and 1, and the
    // faults on CE 3 would mean something else.
    ASSERT_NE(device->m_SparseCeNumbering, 0u);
    WriteRunRecord(*device, RunRecord{});
    bbt::BlockInfoRecord record;
    EXPECT_TRUE(Scan(*device, true, 0, false, &record)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    const std::string expected = Lines({"     CENo_1/Die_0-> Early Bad Count: Plane0=0",
                                        "     CENo_3/Die_0-> Early Bad Count: Plane0=2"}) +
                                 kPass;
    ASSERT_GE(lines.size(), expected.size()) << lines;
    EXPECT_EQ(lines.substr(lines.size() - expected.size()), expected);
    // The index is the CE number 3. With dense numbering the same mask puts that CE at index 1.
    EXPECT_EQ(record.EarlyBad(3, 0, 0), 2u);
}

// Both CEs have a bad block, but the record's map has bit 0 set alone. With the dynamic flag on,
// the scan takes that map over, reports CE 0 and leaves CE 1 out altogether.
TEST_F(ScanTest, DynamicCeMapOfTheBurnInRecordLimitsTheCes) {
    Tool("", "ScanBB");
    auto device = Drive(Geometry(2, 1, 1, 64) + "Fault1 = BadBlocks blocks=0:5,1:5\n");
    RunRecord r;
    r.dynamicCe = true;
    r.ceBitMap = 0x1;
    WriteRunRecord(*device, r);
    EXPECT_TRUE(Scan(*device, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    EXPECT_TRUE(HasLine(lines, "Set CE Map=1")) << lines;
    EXPECT_TRUE(HasLine(lines, "     CENo_0/Die_0-> Early Bad Count: Plane0=1")) << lines;
    EXPECT_EQ(lines.find("CENo_1"), std::string::npos) << lines;
    // The map taken from the record stays in the device after the scan.
    EXPECT_EQ(device->m_CEMap, 1);
}

TEST_F(ScanTest, DriveInformationBeforeTheTable) {
    Tool("", "ScanBB");
    auto device = Drive(Geometry(1, 1, 1, 64));
    WriteRunRecord(*device, RunRecord{});
    EXPECT_TRUE(Scan(*device, false, 0, true, nullptr, true)) << device->m_ErrorMessage;
    const std::string lines = ScanLines();
    // The two lines are searched as one string, so the firmware version must follow the limits
    // line directly.
    const std::size_t head = lines.find("   FlashNumber=1, MaxBad_perPlane/Die=6, Max.Later Bad=1/CE \r\n   Identify_FW Version = SBB10100 \r\n");
    EXPECT_NE(head, std::string::npos) << lines;
    const std::size_t info = lines.find("   Info Block_Max Bad Percent = ");
    // A missing line gives npos, so presence is checked before the order.
    EXPECT_NE(info, std::string::npos) << lines;
    EXPECT_LT(info, lines.find("Find RDT Info")) << "the drive's information comes before the table";

    // The same geometry without the request. The check needs ScanLines to give the lines of this
    // second scan.
    auto plain = Drive(Geometry(1, 1, 1, 64));
    WriteRunRecord(*plain, RunRecord{});
    EXPECT_TRUE(Scan(*plain, false, 0, true, nullptr, false));
    EXPECT_EQ(ScanLines().find("Identify_FW Version"), std::string::npos) << "only when asked";
}

TEST_F(ScanTest, DriveInformationIdentifyFailure) {
    Tool("", "ScanBB");
    // EC is the ATA command IDENTIFY DEVICE. No run record is written, because the drive
    // information is read before the table and the scan ends there, without a CE line.
    auto device = Drive(Geometry(1, 1, 1, 64) + "Fault1 = AtaStatus51 cmd=EC\n");
    EXPECT_FALSE(Scan(*device, false, 0, true, nullptr, true));
    EXPECT_EQ(device->m_ErrorCode, "I_T06");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Identify Command Fail.");
    EXPECT_EQ(ScanLines().find("CENo_"), std::string::npos);
}

TEST_F(ScanTest, SettingsDumpSystemInformationFailure) {
    Tool("", "ScanBB");
    auto device = Drive(Geometry(1, 1, 1, 64) + "Fault1 = AtaStatus51 cmd=21/13 after=1\n");
    WriteRunRecord(*device, RunRecord{});
    EXPECT_FALSE(Scan(*device, false));
    EXPECT_EQ(device->m_ErrorCode, "I_T08");
    EXPECT_EQ(device->m_ErrorMessage, "Issue GetSystemInfo Command Failed.");
    // The map must be released when the scan ends early, just as after a pass.
    EXPECT_EQ(device->m_BbtMap, nullptr);
}

}  // namespace
