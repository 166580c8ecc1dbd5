// The burn-in log reader against a simulated drive that runs the burn-in
// firmware with fixture logs: the report, the CSV file, the records handed
// back, the status marks, the check form and the special-test verdicts.
#include <filesystem>

#include "badblock/BlockInfoRecord.h"
#include "tests/badblock/RdtLogFixture.h"

namespace {

using qtest::AddTemperatureRecord;
using rdttest::RdtLogTest;

// Compares the whole report of a burn-in without failures, so a changed space, heading or section
// order fails here. The limits agree with the keys below: 2 % of 2048 blocks is 40 for the CE,
// shared by 2 dies of 2 planes it is 10, and less the offset of 3 it is 7 per plane.
TEST_F(RdtLogTest, PassingDriveWritesTheGoldenReportAndFillsTheRecords) {
    WriteFile("param.ini", "[Options]\r\nScan_MaxBadPercent=2\r\nMaxBBOffset=3\r\nEarlyBad_Spec=10\r\n");
    // BurnInSlot leaves the special log off the drive while this vector is empty. An end marker
    // alone gets it read, so the four special and baking headings are expected without rows under
    // them.
    qtest::AddSpecialEnd(special);
    auto device = BurnInSlot("BlocksPerCe = 2048\nDiesPerCe = 2\nPlanes = 2\nDieSizeCode = 4\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // The first line has no indent because ReportFrom cuts the text where the searched words
    // begin. The times have two sources: 3725 s in the information record gives 1:2:5, while
    // 125000 ms in the last temperature row gives 125 s and 0:2:5. The row times are not added up.
    const std::string expected =
        "RDT Flash start mark ok. \r\n"
        "      RDT Flash end mark ok. \r\n"
        "   m_RDT_Loops= 0, m_RDTFastPageLoops= 0 \r\n"
        "   Temperature_Time Log: \r\n"
        "   Cycle,Step,Temp1,Temp2,Temp3,Temp4,Temp5,Temp6,Time(ms) \r\n"
        "   1,2,40,50,,,,,60000 \r\n"
        "   2,3,40,50,,60,,,125000 \r\n"
        "   Get CE Map=f, bIsDynamicCE=0 \r\n"
        "   RDT total time= 1:2:5 (h/m/s) \r\n"
        "   RDT Info_RDT ECC (XLC/SLC) = 0/0 \r\n"
        "   RDT Info_RDT Loop = 2/1 \r\n"
        "   RDT Info_RDT Test Unit Num = 0 \r\n"
        "   Two Pass Program Type = 0 \r\n"
        "   RDT Info_Erase Mode   = Enable \r\n"
        "   RDT Info_Program Mode = Enable \r\n"
        "   RDT Info_Read Mode    = Enable \r\n"
        "   RDT Info_Read Retry   = Disable \r\n"
        "   RDT Info_ReTest       = Disable \r\n"
        "   RDT Info_CacheTest    = Disable \r\n"
        "   RDT Info_CE Map    = 000F \r\n"
        "   RDT_MaxTemperature = 70 \r\n"
        "   RDT_MinTemperature = 30 \r\n"
        "   RDT_Temperature    = 45 \r\n"
        "   RDT_TotalTime      = 1:02:05 \r\n"
        "   RDT_FWVersion      =12x \r\n"
        "   RDT_FWDate         =240315-01 \r\n"
        "   2c a4 64 32 aa 04 00 \r\n"
        "   Die Size = 8 GB \r\n"
        "   Die Per Flash    = 2; \r\n"
        "   Plane Number     = 2; \r\n"
        "   Max Block Per CE = 2048;  \r\n"
        "   Get Max Bad block number Percent   = 2  \r\n"
        "   Get Max Bad block number per Plane = 7 \r\n"
        "   Max All Bad Block = 40, EarlyBad_Spec = 10 \r\n"
        "   Read RDT Log: \r\n"
        "   [start]Total CE Number = 4, Die per CE = 2 \r\n"
        "   TLC Special Test Log(STL): \r\n"
        "   Cycle,CE_No,Channel_No,Plane_No,Block_No,Page_No,Max_tProgram(ms),Raw_bit_Error,Retry_Count,Temp.,"
        "Failed_Type \r\n"
        "   SLC Special Test Log(STL): \r\n"
        "   Cycle,CE_No,Channel_No,Plane_No,Block_No,Page_No,Max_tProgram(ms),Raw_bit_Error,Retry_Count,Temp.,"
        "Failed_Type \r\n"
        "   TLC Baking Test Log(BTL): \r\n"
        "   CE_No,Channel_No,Plane_No,Block_No,Raw_bit_Error,Retry_Count,Temp.,Failed_Type \r\n"
        "   SLC Baking Test Log(BTL): \r\n"
        "   CE_No,Channel_No,Plane_No,Block_No,Raw_bit_Error,Retry_Count,Temp.,Failed_Type \r\n"
        "   Bad Block Log: \r\n"
        "   Fail Type,CE,Channel,die,plane,Physical block address,page number,Total Loop,Run Loop,Run Cycle,"
        "Step number,Stage number,Over threshold correctable bit,Time Stamp \r\n"
        "   [All Bad Spec] 40 \r\n"
        "   [Plane Bad Spec] 7 \r\n"
        "    \r\n"
        "        Flash testing time= 125 seconds \r\n"
        "    \r\n"
        "   RDT Total testing time= 0:2:5. \r\n"
        "[ Success ] [end]Read RDT Log ok. \r\n";
    EXPECT_EQ(ReportFrom("RDT Flash start mark ok."), expected);
    EXPECT_EQ(device->m_RdtResultCode, 0);
    // The caller's 64 bytes must equal the generated record byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(infoOut, infoOut + 64), qtest::MakeRdtInfo(info));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Data()), 3), "RDT");
    EXPECT_EQ(table.Limit(), 7u);
    EXPECT_EQ(table.MaxAllBad(), 40u);
    EXPECT_EQ(table.CeBitMap(), 0x000F);
    // Not the version from the information record: the fixture sets that one to "V12x", and it is
    // printed as 12x above.
    EXPECT_EQ(device->m_RdtFwVersion, "RDT10100");
}

// onlyDram goes straight to the reader and narrows the rows from six sensor columns to three; the
// heading line keeps its six temperature names either way.
struct CsvCase {
    const char* name;
    bool onlyDram;
};

class RdtCsvTest : public RdtLogTest, public testing::WithParamInterface<CsvCase> {};

// A slash in the serial would split the file name into a directory and a file. The name therefore
// carries AB_12, while the heading inside the file still shows AB/12.
TEST_P(RdtCsvTest, GoldenTemperatureFileWithTheSerialMadeSafe) {
    auto device = BurnInSlot("Serial = AB/12\n");
    ASSERT_TRUE(Read(*device, true, GetParam().onlyDram)) << device->m_ErrorMessage;
    const std::string csv = ReadFile("Report/04_MP/RDT/Temperature/Temperature_AB_12_1.csv");
    // Sensor codes 8, 9 and 10 stand for 40, 50 and 60 degrees. A row repeats the last value of
    // each sensor, so 40 and 50 return in the second row, and the 60 of sensor 4 drops out when
    // three columns are written.
    const std::string rows = GetParam().onlyDram ? "1,2,40,50,,60000\r\n2,3,40,50,,125000\r\n"
                                                 : "1,2,40,50,,,,,60000\r\n2,3,40,50,,60,,,125000\r\n";
    // The capacity is taken from the device, divided by 1024, so the expected text does not depend
    // on the simulated drive's size.
    EXPECT_EQ(csv,
              "Serial Number: AB/12   F/W Version: RDT10100   SSD Capacity: " +
                  std::to_string(device->m_PhysicalSize >> 10) +
                  " GB   AP Version: 2.0a    Flash Number: 4   FlashID: \r\n"
                  "Cycle,Step,Temp1,Temp2,Temp3,Temp4,Temp5,Temp6,Time(ms)\r\n" +
                  rows);
}

INSTANTIATE_TEST_SUITE_P(Columns, RdtCsvTest, testing::Values(CsvCase{"Six", false}, CsvCase{"Three", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// One status byte with what the reader must make of it. An empty code means that the error code is
// not compared.
struct StatusCase {
    const char* name;
    const char* status;
    const char* extraParam;
    bool result;
    const char* code;
    const char* lines;       // must appear in the report
    // Tells whether the reader went on to the temperature log, judged by that section's heading in
    // the report.
    bool readsTemperature;
};

class RdtStatusTest : public RdtLogTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(RdtStatusTest, MarksDecide) {
    const StatusCase& c = GetParam();
    // The file is written even when there are no extra keys, so the reader then finds an empty
    // [Options] section.
    WriteFile("param.ini", std::string("[Options]\r\n") + c.extraParam);
    auto device = BurnInSlot("", c.status);
    EXPECT_EQ(Read(*device), c.result);
    if (*c.code) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
    }
    EXPECT_NE(Report(1).find(c.lines), std::string::npos) << Report(1);
    EXPECT_EQ(Report(1).find("Temperature_Time Log:") != std::string::npos, c.readsTemperature);
}

// Bit 0x20 is the start mark and 0x10 the end mark, so 0x30 is a finished run. A start without an
// end is still read but fails; an end without a start stops before the temperature log. The skip
// key lets status 0x00 through as a pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, RdtStatusTest,
    testing::Values(StatusCase{"Both", "0x30", "", true, "", "RDT Flash end mark ok.", true},
                    StatusCase{"StartOnlyReadsOnWithTheCodeKept", "0x20", "", false, "M_T24",
                               "   RDT Flash start mark ok. \r\n      Don't got RDT Flash testing end mark. (20)", true},
                    StatusCase{"None", "0x00", "", false, "M_T18", "Don't got RDT Flash testing start mark. (00)",
                               false},
                    StatusCase{"EndOnly", "0x10", "", false, "M_T24", "RDT Testing not completed !!!", false},
                    StatusCase{"SkipKey", "0x00", "Skip_RDT_Status_Check=1\r\n", true, "", "Temperature_Time Log:",
                               true}),
    [](const auto& p) { return std::string(p.param.name); });

// The failure is decided at the marks, yet reading continues as far as the information record. The
// later steps must not replace the code or the message set at the start.
TEST_F(RdtLogTest, StartOnlyKeepsTheCodeWhileReading) {
    auto device = BurnInSlot("", "0x20");
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "M_T24");
    EXPECT_EQ(device->m_ErrorMessage, "RDT Testing not completed !!!");
    EXPECT_NE(Report(1).find("RDT_FWVersion"), std::string::npos);
}

TEST_F(RdtLogTest, NoInformationRecordLeavesTheCallersRecord) {
    // Has to be set before BurnInSlot, which builds the temperature file from it. The 0x5A is a
    // marker value: if the reader cleared or filled the caller's buffer without a record, it would
    // be gone.
    withInfo = false;
    infoOut[0] = 0x5A;
    auto device = BurnInSlot();
    EXPECT_TRUE(Read(*device)) << device->m_ErrorMessage;
    EXPECT_EQ(infoOut[0], 0x5A);
    EXPECT_EQ(Report(1).find("RDT Info_"), std::string::npos);
    EXPECT_EQ(device->m_RdtResultCode, 0);
}

// A nonzero result code in the record fails the read, but the caller still gets the record: byte 4
// of infoOut holds the same 0x12 that ends up in m_RdtResultCode.
TEST_F(RdtLogTest, ResultCodeFailsAfterTheRecordIsHandedBack) {
    info.resultCode = 0x12;
    info.badBlkNumber = 77;
    auto device = BurnInSlot();
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "I_T53");
    EXPECT_EQ(device->m_ErrorMessage, "e_RDT_RESULT_FLH_TEST_BB_OVER, Bad Block Number = 77");
    EXPECT_EQ(device->m_RdtResultCode, 0x12);
    EXPECT_EQ(infoOut[4], 0x12);
    EXPECT_NE(Report(1).find("[ Fail ]"), std::string::npos);
}

// With the dynamic CE key on, the map from the record, 0x0005, replaces the device's own, and bit
// 1 of byte 12 must be set in the record handed back.
TEST_F(RdtLogTest, DynamicCeSetsTheMapAndTheFlag) {
    WriteFile("paramFDB.ini", "[Options]\r\nAutoCapacity_DynamicCE_En=1\r\n");
    info.ceBitMap = 0x0005;
    auto device = BurnInSlot();
    EXPECT_TRUE(Read(*device)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_CEMap, 0x0005);
    EXPECT_EQ(infoOut[12] & 0x02, 0x02);
    EXPECT_NE(Report(1).find("Get CE Map=5, bIsDynamicCE=1"), std::string::npos);
}

TEST_F(RdtLogTest, FailingPieceAndOversizeLogFailWithTheLogNamed) {
    // These records land behind the end marker that SetUp added; they are there to lengthen the
    // log. The fault lets one temperature command pass, so it hits the second piece and shows that
    // a failure in mid-log is noticed.
    for (int i = 0; i < 8200; ++i) AddTemperatureRecord(temperature, 0, 0, 0, 0);   // a second piece
    auto device = BurnInSlot("Fault1 = AtaStatus51 cmd=21/51 after=1 times=1\n");
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "I_T51");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Get_RDT_Temperature_Time_Log command Failed !!");

    // 65,536 units of 16 KiB make 1 GiB, which the reader must refuse with an error that names the
    // log concerned.
    auto big = BurnInSlot("SystemInfoBytes = 370:01\n");   // 65,536 units of 16 KiB
    EXPECT_FALSE(Read(*big));
    EXPECT_EQ(big->m_ErrorCode, "I_T51");
    EXPECT_NE(big->m_ErrorMessage.find("BadBlock SpecialLog"), std::string::npos);
}

TEST_F(RdtLogTest, NotOnTheBurnInFirmware) {
    auto device = RdtSlot();
    // BurnInSlot makes this call itself; with RdtSlot the test has to. Without keys the drive runs
    // the normal firmware, which the full read rejects.
    ASSERT_TRUE(device->ChkRC(3, false, false, "", nullptr));
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "M_T35");
}

// ---- check form

TEST_F(RdtLogTest, CheckFormOnTheBurnInFirmwareAnswersAtOnce) {
    auto device = BurnInSlot();
    const std::string before = Report(1);
    // Drops the commands sent while the slot was set up, so that Sent() shows just what the check
    // form sends.
    backend->Clear();
    // The fifth argument selects the check form. It fills no records, so both output pointers may
    // be null here.
    EXPECT_TRUE(device->ReadRdtLog(false, false, 0, false, true, nullptr, nullptr, false));
    EXPECT_EQ(Report(1), before);
    EXPECT_TRUE(Sent().empty());
}

// Two mark bytes of the information block and the error code they lead to.
struct MarkCase {
    uint8_t byte511;
    uint8_t byte255;
    const char* code;
};

class RdtCheckFormTest : public RdtLogTest, public testing::WithParamInterface<MarkCase> {};

TEST_P(RdtCheckFormTest, MpFirmwareFailsByTheGoodMarks) {
    auto device = RdtSlot();
    ASSERT_TRUE(device->ChkRC(3, false, false, "", nullptr));
    uint8_t block[512] = {};
    std::memcpy(block, "Morvek", 6);
    block[255] = GetParam().byte255;
    block[511] = GetParam().byte511;
    // The key has to be set before the block is written, and the block must be in place before the
    // check form looks at it.
    ASSERT_TRUE(device->SetApKey(false, 300));
    ASSERT_TRUE(device->Command().WriteInfoBlock(block, 0));
    EXPECT_FALSE(device->ReadRdtLog(false, false, 0, false, true, nullptr, nullptr, false));
    EXPECT_EQ(device->m_ErrorCode, GetParam().code);
}

// Byte 511 settles the last two cases, which share 0x05 in byte 255: a 0x01 gives M_T23 and a 0x00
// gives M_T29.
INSTANTIATE_TEST_SUITE_P(Marks, RdtCheckFormTest,
                         testing::Values(MarkCase{0x05, 0x00, "M_T49"}, MarkCase{0x01, 0x05, "M_T23"},
                                         MarkCase{0x00, 0x05, "M_T29"}));

// ---- special-test logs on the drive

TEST_F(RdtLogTest, SpecialTestFailuresListTheFlashAndCes) {
    // BoardType names the map file, B1.ini, and FlashNo the section in it, F4. There CE2 and CE6
    // lead to U3 and U5, the names in the final message.
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=MP\r\nBoardType=B1\r\nFlashNo=F4\r\n");
    WriteFile("Configuration/Flash Map Cfg/B1.ini", "[F4]\r\nCE2=U3\r\nCE6=U5\r\n");
    qtest::AddSpecialRecord(special, {.type = 2, .ce = 2, .channel = 1, .block = 10, .kind = 0x1B, .cycle = 5});
    // For type 3 the cycle is counted in thousands, so 3 is printed as 3000; the type 2 record
    // above prints its 5 unchanged.
    qtest::AddSpecialRecord(special, {.type = 3, .ce = 6, .channel = 0, .block = 11, .kind = 0x1D, .cycle = 3});
    qtest::AddSpecialEnd(special);
    auto device = BurnInSlot();
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "F_T36");
    EXPECT_EQ(device->m_ErrorMessage, "RDT STL Testing failed!!! Replace above abnormal Flash.[U3,U5] CE2 CE6");
    const std::string report = Report(1);
    EXPECT_NE(report.find("TLC Special Test Log(STL): \r\n   Cycle,CE_No,Channel_No,Plane_No,Block_No,Page_No,"
                          "Max_tProgram(ms),Raw_bit_Error,Retry_Count,Temp.,Failed_Type \r\n"
                          "   5,2,1,0,10,0,0.000,0,0,0,Erase fail \r\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("   3000,6,0,0,11,0,0.000,0,0,0,Program fail \r\n"), std::string::npos);
    // No STL_LaterBad_Spec is set in this test, so the limit is 0 and a single failure is over it.
    EXPECT_NE(report.find("[Error] (CENo_6,CHNo_0)STL Later Bad Number(1) over Spec(0)"), std::string::npos);
    // The remainder piece's key goes unchecked: one read of 32 sectors.
    EXPECT_EQ(VendorReads(0x54), (std::vector<std::pair<int, int>>{{32, 0}}));
}

TEST_F(RdtLogTest, OverEccAndCriteriaVerdicts) {
    // The limit of 5 leaves room for the one failure record, so the verdict comes from the
    // error-bit check with its 26 bits and not from the count.
    WriteFile("param.ini", "[Options]\r\nSpecialTest_CheckECC=1\r\nSTL_LaterBad_Spec=5\r\n");
    qtest::AddSpecialRecord(special, {.type = 6, .ce = 1, .plane = 1, .block = 9, .rawBits = 26, .kind = 0x1B,
                                      .cycle = 150});
    qtest::AddSpecialEnd(special);
    auto device = BurnInSlot();
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "F_T40");
    EXPECT_NE(Report(1).find("[Error] Max Error Bit Over Criteria On CE_1, Die_0 Plane_1, Block_9 (PE Cycle = 150,"
                             "Error Bit = 26)  \r\n"),
              std::string::npos);

    // The vector outlives the first slot. Without clearing it, the second drive would carry the
    // criteria failure again ahead of the baking record.
    special.clear();
    qtest::AddSpecialRecord(special, {.type = 5, .ce = 1, .btlPart = 1, .kind = 0x1C});
    qtest::AddSpecialEnd(special);
    auto btl = BurnInSlot();
    EXPECT_FALSE(Read(*btl));
    EXPECT_EQ(btl->m_ErrorCode, "F_T37");
    EXPECT_EQ(btl->m_ErrorMessage, "Have found Over ECC in BTL log !!!");
}

}  // namespace

namespace {

// With the key set, the serial that the drive reports must reach both the burn-in field and the
// device's general serial number.
TEST_F(RdtLogTest, SerialNumberFromTheBurnInIdentify) {
    WriteFile("param.ini", "[BardCode Setting]\r\nGetSN_From_SelfBNLog=1\r\n");
    auto device = BurnInSlot("Serial = SN0042\n");
    ASSERT_TRUE(Read(*device)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SelfBnSerial, "SN0042");
    EXPECT_EQ(device->m_SerialNumber, "SN0042");
}

}  // namespace
