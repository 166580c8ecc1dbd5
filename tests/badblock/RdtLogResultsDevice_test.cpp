// The burn-in log reader's last sections against a simulated drive with
// fixture logs: the bad-block log with its CSV files, the judgement and the
// record, the SDR log and the end of the read with its verdict.
#include <gtest/gtest.h>

#include "badblock/BlockInfoRecord.h"
#include "foundation/Globals.h"
#include "foundation/Station.h"
#include "platform/Format.h"
#include "tests/badblock/RdtLogFixture.h"

namespace {

using qtest::AddTemperatureRecord;
using qtest::BadBlockRecord;

// Gives 1024 blocks per die, and with the limits from SetUp 40 bad blocks per CE and 7 per plane.
// A page of 32 sectors is 16 KiB, the unit in which the bad-block log is read.
constexpr const char* kGeometry = "BlocksPerCe = 2048\nDiesPerCe = 2\nPlanes = 2\nPageSectors = 32\n";
// Heading shared by the CSV files of a drive with serial SN0042. Head() fills in the capacity,
// which is known once the device is open.
constexpr const char* kCsvHead = "Serial Number: SN0042   F/W Version: RDT10100   SSD Capacity: %u GB   AP Version: 2.0a "
                                 "   Flash Number: 4   FlashID: 2ch a4h 64h 32h aah 04h 00h\r\n";

class RdtResultsTest : public rdttest::RdtLogTest {
protected:
    // The base class must run first, as it builds the temperature log and the information record.
    // A test that needs other [Options] keys writes param.ini anew and repeats these two, or the
    // limit of 7 per plane is lost.
    void SetUp() override {
        RdtLogTest::SetUp();
        WriteFile("param.ini", "[Options]\r\nScan_MaxBadPercent=2\r\nMaxBBOffset=3\r\n");
    }
    // Appends in log order. The vector is written to disk by BurnInSlot, so records added after
    // that call do not reach the drive.
    void AddRecords(std::initializer_list<BadBlockRecord> records) {
        for (const BadBlockRecord& r : records) qtest::AddBadBlockRecord(badBlock, r);
    }
    // A passing drive's logs: a factory-bad block, an erase failure, an SLC
    // read failure, a loop mark, the end, the error-bit section; two SDR rows.
    void PassingLogs() {
        // The die is not stored but follows from the block: 0x405 is 1029, past the 1024 blocks of
        // die 0, so the report puts it on die 1. The blocks 0x40 and 3 stay on die 0. The type 255
        // record ends the list.
        AddRecords({{.type = 1, .totalLoop = 4, .block = 0x405, .timeStamp = 100, .plane = 1},
                    {.type = 2, .ce = 1, .channel = 1, .totalLoop = 4, .block = 0x40, .runLoop = 1, .step = 1,
                     .stage = 1, .overBits = 25, .timeStamp = 200},
                    {.type = 4, .ce = 1, .channel = 1, .totalLoop = 4, .block = 3, .page = 12, .runLoop = 2,
                     .runCycle = 1, .step = 2, .stage = 3, .overBits = 12, .timeStamp = 300, .slc = 1, .plane = 1},
                    {.type = 15, .totalLoop = 4, .runLoop = 4},
                    {.type = 255}});
        // The padding has to come between the end record and the error-bit section, so that the
        // section begins in the log's second 16 KiB unit.
        qtest::AddBadBlockPadding(badBlock);
        // Each entry is CE, error bits, block: {1, 25, 0x40} becomes the row 1,0x40,25 in the
        // ECCBit file.
        qtest::AddErrorBitSection(badBlock, 16384, {{1, 25, 0x40}, {1, 12, 3}});
        // The arguments after the vector are result, cycle, step, temperature code and time in ms.
        // Code 8 is 40 degrees and 9 is 50, the same scale as in the temperature log.
        qtest::AddSdrRecord(sdr, 0, 1, 1, 8, 1500);
        qtest::AddSdrRecord(sdr, 0, 2, 1, 9, 2600);
        qtest::AddSdrEnd(sdr);
    }
    // Same division by 1024 as in the temperature file test, so the expected heading follows the
    // simulated drive's size.
    std::string Head(const CSsdDevice& device) const { return qp::Format(kCsvHead, device.m_PhysicalSize >> 10); }
    std::string TempReport() { return ReadFile("Report/04_MP/D_Reports/PC01_1_Report_Temp.txt"); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// Follows one set of logs through each output: the report, the short report, four CSV files and
// the record. The SDR times are added up, 1500 + 2600 ms giving 4 s, whereas the flash time is the
// last row's 125 s; together they make 129 s, or 0:2:9.
TEST_F(RdtResultsTest, PassingDriveGoldenReportFilesAndRecord) {
    PassingLogs();
    auto device = BurnInSlot(std::string(kGeometry) + "Serial = SN0042\n");
    ASSERT_TRUE(Read(*device, true)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // The 12 and 25 error bits appear as 20 and 30 in the ECC lines, SLC apart from normal. Blocks
    // 0x40 and 3 both fall into the range 0 ~ 99, hence the 2 there; the factory-bad block is not
    // among them.
    const std::string expected =
        "Bad Block Log: \r\n"
        "   Fail Type,CE,Channel,die,plane,Physical block address,page number,Total Loop,Run Loop,Run Cycle,"
        "Step number,Stage number,Over threshold correctable bit,Time Stamp \r\n"
        "   Factory bad block,0,0,1,1,0x405,0,4,0,0,NA,NA,NA,100 \r\n"
        "   Erase fail,1,1,0,0,0x40,0,4,1,0,1,Erase,25,200 \r\n"
        "   Read uncorrectable fail(SLC Mode),1,1,0,1,0x3,12,4,2,1,2,Post Read,12,300 \r\n"
        "   Loop Mark,0,0,NA,NA,4,4,NA,NA,NA,NA \r\n"
        "   SLC ECC  Mode       = 20 \r\n"
        "   SLC ECC  Mean       = 20 \r\n"
        "   SLC ECC  Median     = 20 \r\n"
        "   ECC  Mode       = 30 \r\n"
        "   ECC  Mean       = 30 \r\n"
        "   ECC  Median     = 30 \r\n"
        "   CE:01 LBB Addr.: \r\n"
        "         0 ~ 99= 2   \r\n"
        "   [All Bad Spec] 40 \r\n"
        "   [Plane Bad Spec] 7 \r\n"
        "   [OB]   CE: 0, CH: 0, Die: 0, Plane0=0, Plane1=0 \r\n"
        "   [RB]   CE: 0, CH: 0, Die: 0, Plane0=1, Plane1=0 \r\n"
        "   [RB_SLC] CE: 0, CH: 0, Die: 0, Plane0=0, Plane1=0 \r\n"
        "   [total] CE_0, CH_0, Die_0: All Bad = 1, OB = 0, RB = 1(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/un:1) \r\n"
        "   [OB]   CE: 0, CH: 0, Die: 1, Plane0=0, Plane1=1 \r\n"
        "   [RB]   CE: 0, CH: 0, Die: 1, Plane0=0, Plane1=0 \r\n"
        "   [RB_SLC] CE: 0, CH: 0, Die: 1, Plane0=0, Plane1=0 \r\n"
        "   [total] CE_0, CH_0, Die_1: All Bad = 1, OB = 1, RB = 0(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/un:0) \r\n"
        "   [OB]   CE: 1, CH: 1, Die: 0, Plane0=0, Plane1=0 \r\n"
        "   [RB]   CE: 1, CH: 1, Die: 0, Plane0=1, Plane1=0 \r\n"
        "   [RB_SLC] CE: 1, CH: 1, Die: 0, Plane0=0, Plane1=1 \r\n"
        "   [total] CE_1, CH_1, Die_0: All Bad = 2, OB = 0, RB = 2(SLCEB:0/SLCPB:0/SLCRB:1/E:1/P:0/R:0/un:1) \r\n"
        "   [OB]   CE: 1, CH: 1, Die: 1, Plane0=0, Plane1=0 \r\n"
        "   [RB]   CE: 1, CH: 1, Die: 1, Plane0=0, Plane1=0 \r\n"
        "   [RB_SLC] CE: 1, CH: 1, Die: 1, Plane0=0, Plane1=0 \r\n"
        "   [total] CE_1, CH_1, Die_1: All Bad = 0, OB = 0, RB = 0(SLCEB:0/SLCPB:0/SLCRB:0/E:0/P:0/R:0/un:0) \r\n"
        "    \r\n"
        "   DDR Log: \r\n"
        "   Cycle,Step,Temp,Results,Time(ms) \r\n"
        "   1,1,40,SDR Test PASS,1500 \r\n"
        "   2,1,50,SDR Test PASS,2600 \r\n"
        "        SDR testing time= 4 seconds \r\n"
        "        Flash testing time= 125 seconds \r\n"
        "    \r\n"
        "   RDT Total testing time= 0:2:9. \r\n"
        "[ Success ] [end]Read RDT Log ok. \r\n";
    EXPECT_EQ(ReportFrom("Bad Block Log:"), expected);
    // The short report writes the same totals in a tighter form, so both spellings have to be
    // changed together.
    EXPECT_TRUE(Has(TempReport(), "   [total]CE1,CH1,Die0:AllB=2,OB=0,RB=2(SLCEB:0/SLCPB:0/SLCRB:1/E:1/P:0/R:0/un:1) \r\n"));
    EXPECT_EQ(device->m_RdtTotalSeconds, 129u);

    const std::string head = Head(*device);
    EXPECT_EQ(ReadFile("Report/04_MP/RDT/BadBlock/BadBlock_SN0042_1.csv"),
              head +
                  "Fail Type,CE,Channel,die,plane,Physical block address,page number,Total Loop,Run Loop,Run Cycle,"
                  "Step number,Stage number,Over threshold correctable bit,Time Stamp\r\n"
                  "Factory bad block,0,0,1,1,0x405,0,4,0,0,NA,NA,NA,100\r\n"
                  "Erase fail,1,1,0,0,0x40,0,4,1,0,1,Erase,25,200\r\n"
                  "Read uncorrectable fail(SLC Mode),1,1,0,1,0x3,12,4,2,1,2,Post Read,12,300\r\n"
                  "Loop Mark,0,0,NA,NA,4,4,NA,NA,NA,NA\r\n");
    // The error bits are listed as they were logged, 25 and 12, not in the steps of ten used by
    // the report.
    EXPECT_EQ(ReadFile("Report/04_MP/RDT/ECCBit/ECCBit_SN0042_1.csv"),
              head + "CE,Physical block address,Max Error bit per block\r\n1,0x40,25\r\n1,0x3,12\r\n");
    EXPECT_EQ(ReadFile("Report/04_MP/RDT/DDR/DDR_SN0042_1.csv"),
              head + "Cycle,Step,Temp,Results,Time(ms)\r\n1,1,40,SDR Test PASS,1500\r\n2,1,50,SDR Test PASS,2600\r\n");
    EXPECT_TRUE(Has(ReadFile("Report/04_MP/RDT/Temperature/Temperature_SN0042_1.csv"), "2,3,40,50,,60,,,125000\r\n"));

    // The record: counts summed over the dies, normal and SLC together.
    EXPECT_EQ(table.EarlyBad(0, 0, 1), 1u);
    // The arguments are CE, channel, plane and kind. An erase failure, type 2, counts under kind 1
    // and a read failure, type 4, under kind 3. The read failure here was in SLC mode, which the
    // report keeps apart but the record does not.
    EXPECT_EQ(table.LaterBad(0, 0, 0, 0), 1u);
    EXPECT_EQ(table.LaterBad(1, 1, 0, 0), 1u);
    EXPECT_EQ(table.LaterBad(1, 1, 0, 1), 1u);
    EXPECT_EQ(table.LaterBad(1, 1, 1, 0), 1u);
    EXPECT_EQ(table.LaterBad(1, 1, 1, 3), 1u);
    EXPECT_EQ(table.LaterBad(1, 1, 1, 2), 0u);
    EXPECT_EQ(table.Limit(), 7u);
    // Logs are read in 16 KiB units: two of them, one piece.
    EXPECT_EQ(VendorReads(0x50), (std::vector<std::pair<int, int>>{{64, 0}}));
    // Sixty-four SDR records fill a sector, so two rows and the end marker need one.
    EXPECT_EQ(VendorReads(0x52), (std::vector<std::pair<int, int>>{{1, 0}}));
}

// Two independent failures in one read: the bad-block judgement sets F_T31, then the SDR log sets
// D_T07 over it. The caller sees the last code, while the report keeps both.
TEST_F(RdtResultsTest, PlaneOverTheLimitAndFailedSdrBothFailTheLastCodeStays) {
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nTestStation=RDTResult\r\nBoardType=B1\r\nFlashNo=F4\r\n");
    WriteFile("Configuration/Flash Map Cfg/B1.ini", "[F4]\r\nCE1=U7\r\n");
    WriteFile("param.ini", "[Options]\r\nScan_MaxBadPercent=2\r\nMaxBBOffset=3\r\nShowBinLevel=1\r\nSetBin1Cap=1\r\n");
    // Eight read failures on plane 0 of CE 1, one more than the limit of 7. The even block numbers
    // agree with plane 0 of two.
    for (int i = 0; i < 8; ++i) AddRecords({{.type = 4, .ce = 1, .block = uint16_t(2 * i)}});
    qtest::AddSdrRecord(sdr, 1, 1, 0, 8, 1000);
    qtest::AddSdrEnd(sdr);
    auto device = BurnInSlot(kGeometry);
    // The station is set on the device as well as in the settings file above.
    device->SetTestStation(int(Station::RDTResult));
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "D_T07");
    EXPECT_EQ(device->m_ErrorMessage, "[end]SDR Testing Failed, replace it.");
    const std::string report = Report(1);
    EXPECT_TRUE(Has(report, "   [Error] CE: 1, CH: 0, Die: 0, P0, All Bad PrePlane Number(8) over Spec(7) \r\n"));
    EXPECT_TRUE(Has(report, "[end]RDT Testing failed!!! Replace above abnormal Flash.[U7] CE1"));
    // "F_T31" does not stop the read: the SDR log is still listed.
    EXPECT_TRUE(Has(report, "   1,0,40,SDR Test Failed,1000 \r\n"));
    // Both texts are known to be present from the checks above; this one fixes their order,
    // judgement before SDR rows.
    EXPECT_LT(report.find("Replace above abnormal Flash."), report.find("SDR Test Failed"));
    EXPECT_FALSE(Has(report, "[end]Read RDT Log ok."));
    EXPECT_EQ(device->m_FailLabelFlag, 1);
    EXPECT_FALSE(device->m_FailLabelText.empty());
    EXPECT_EQ(table.LaterBad(1, 0, 0, 3), 8u);
}

// ignore is the last argument of ReadRdtLog, with which a caller waives the plane limit. The code
// is compared even when it is empty, so a waived failure must leave no code behind.
struct VerdictCase {
    const char* name;
    const char* param;   // param.ini [Options]
    bool ignore;
    bool result;
    const char* code;
};

class BadBlockVerdictTest : public RdtResultsTest, public testing::WithParamInterface<VerdictCase> {};

TEST_P(BadBlockVerdictTest, OverThePlaneLimit) {
    const VerdictCase& c = GetParam();
    // Replaces the file from SetUp, so the two limit keys are repeated in front of the case's own.
    WriteFile("param.ini", std::string("[Options]\r\nScan_MaxBadPercent=2\r\nMaxBBOffset=3\r\n") + c.param);
    for (int i = 0; i < 8; ++i) AddRecords({{.type = 2, .block = uint16_t(2 * i)}});
    auto device = BurnInSlot(kGeometry);
    // Called directly because the fixture's Read() fixes the last argument to false.
    EXPECT_EQ(device->ReadRdtLog(false, false, 70, false, false, infoOut, &table, c.ignore), c.result);
    EXPECT_EQ(device->m_ErrorCode, c.code);
    // The error line is written whatever the verdict.
    EXPECT_TRUE(Has(Report(1), "All Bad PrePlane Number(8) over Spec(7)"));
}

// Each case has the same eight erase failures against a plane limit of 7. The total later-bad
// limit is passed at 8 and exceeded at 7, and it still fails the read when the caller waives the
// plane limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBlockVerdictTest,
    testing::Values(VerdictCase{"Fails", "", false, false, "F_T31"},
                    VerdictCase{"IgnoredByTheCaller", "", true, true, ""},
                    VerdictCase{"SortSetting", "BBTtoSortBBT=1\r\n", false, true, ""},
                    VerdictCase{"TotalLaterBadAtTheLimitPasses", "Total_LaterBad_Spec=8\r\n", true, true, ""},
                    VerdictCase{"TotalLaterBadAboveTheLimit", "Total_LaterBad_Spec=7\r\n", true, false, "F_T27"}),
    [](const auto& p) { return std::string(p.param.name); });

// Eight failures on one plane would break the usual limit of 7; they pass because the limit of 20
// from the global text takes its place. The read resets the active flag, so the next read is
// judged by the settings again.
TEST_F(RdtResultsTest, RdtResultPageLimitIsTakenOnceAndCleared) {
    for (int i = 0; i < 8; ++i) AddRecords({{.type = 2, .block = uint16_t(2 * i)}});
    RdtBadLimitText.Set("20");
    RdtResultActive.store(1);
    auto device = BurnInSlot(kGeometry);
    EXPECT_TRUE(Read(*device)) << device->m_ErrorCode << device->m_ErrorMessage;
    EXPECT_EQ(RdtResultActive.load(), 0);
    EXPECT_TRUE(Has(Report(1), "   RDT Result Bad Block limit = 20 \r\n   RDT Result max bad per plane = 20 \r\n"));
    // The text is a global that the read does not clear for us; left at 20 it could reach later
    // tests in the same process.
    RdtBadLimitText.Set("");
}

// One SDR log with its verdict. The log function fills the fixture's vector; if it adds nothing,
// BurnInSlot gives the drive no SDR log at all.
struct SdrCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> log;
    bool skipDram;
    bool result;
    const char* code;
    // Texts the report must contain, and below those it must not.
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

class SdrVerdictTest : public RdtResultsTest, public testing::WithParamInterface<SdrCase> {};

TEST_P(SdrVerdictTest, Verdict) {
    const SdrCase& c = GetParam();
    if (c.skipDram) WriteFile("paramFDB.ini", "[RDT]\r\nskip_DRAM=1\r\n");
    // Has to run before BurnInSlot, which writes the vector to disk.
    c.log(sdr);
    auto device = BurnInSlot(kGeometry);
    EXPECT_EQ(Read(*device), c.result);
    EXPECT_EQ(device->m_ErrorCode, c.code);
    const std::string report = Report(1);
    for (const char* text : c.present) EXPECT_TRUE(Has(report, text)) << text << "\n" << report;
    for (const char* text : c.absent) EXPECT_FALSE(Has(report, text)) << text;
}

// Having no log passes without a DDR section, but a log that starts with its end marker fails,
// with skip_DRAM too. For an unknown result skip_DRAM turns the verdict into a pass, yet D_T07
// stays in the error code, so a caller must go by the return value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdrVerdictTest,
    testing::Values(
        SdrCase{"NoLog", [](std::vector<uint8_t>&) {}, false, true, "", {"[end]Read RDT Log ok."}, {"DDR Log:"}},
        SdrCase{"StartsWithTheEndMarker", [](std::vector<uint8_t>& l) { qtest::AddSdrEnd(l, true); }, false, false,
                "D_T07", {"[ Fail ]  Error Message : [end] SDR Log is empty!!!",
                          "[ Fail ]  Error Message : [end]Don't do SDR Testing !!!"},
                {"SDR testing time="}},
        SdrCase{"StartsWithTheEndMarkerSkipDram", [](std::vector<uint8_t>& l) { qtest::AddSdrEnd(l); }, true, false,
                "D_T07", {"[ Fail ]  Error Message : [end] SDR Log is empty!!!"},
                {"Error Message : [end]Don't do SDR Testing !!!"}},
        SdrCase{"UnknownResult",
                [](std::vector<uint8_t>& l) {
                    // Result 2 is neither the pass, 0, nor the failure, 1. Temperature code 4 is
                    // printed as 0 degrees.
                    qtest::AddSdrRecord(l, 2, 1, 0, 4, 10);
                    qtest::AddSdrEnd(l);
                },
                false, false, "D_T07", {"   1,0,0,SDR Test UnKnown results,10 \r\n", "SDR Testing Failed, replace it."},
                {}},
        SdrCase{"UnknownResultSkipDram",
                [](std::vector<uint8_t>& l) {
                    qtest::AddSdrRecord(l, 2, 1, 0, 4, 10);
                    qtest::AddSdrEnd(l);
                },
                true, true, "D_T07", {"[end]Read RDT Log ok."}, {"Error Message : [end]SDR Testing Failed"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RdtResultsTest, LongSdrLogIsReadInPiecesAndTheTotalTimeIsNotPadded) {
    // Removes the rows from SetUp, whose 125 s would otherwise be in the log next to the new time.
    temperature.clear();
    // 15 ms short of two hours: the total has to come out as 7200 s and not be cut to 7199.
    AddTemperatureRecord(temperature, 1, 0, 15, 0, 7199985);
    qtest::AddTemperatureEnd(temperature);
    // 12,799 records and the end marker make 12,800, which is 200 sectors of 64.
    for (int i = 0; i < 200 * 64 - 1; ++i) qtest::AddSdrRecord(sdr, 0, 1, 0, 4, 0);   // 200 sectors
    qtest::AddSdrEnd(sdr);
    auto device = BurnInSlot(kGeometry);
    backend->Clear();
    ASSERT_TRUE(Read(*device)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // Pairs of sector count and start sector: 128 from 0, then the remaining 72 from 128.
    EXPECT_EQ(VendorReads(0x52), (std::vector<std::pair<int, int>>{{128, 0}, {72, 128}}));
    // Each piece after its own AP key.
    const std::string sequence = KeysAndReads(0x52);
    // K is a key and R a read. Starting one character before the first R drops keys set earlier,
    // so that KRKR shows one key directly ahead of each piece.
    EXPECT_EQ(sequence.substr(sequence.find('R') - 1), "KRKR");
    EXPECT_EQ(device->m_RdtTotalSeconds, 7200u);
    EXPECT_TRUE(Has(Report(1), "   RDT Total testing time= 2:0:0. \r\n"));
}

TEST_F(RdtResultsTest, FaaHitFailsAfterEverythingElsePassed) {
    WriteFile("paramFDB.ini", "[Options]\r\nChk_FAA_SLC_Cycle=1\r\n");
    // Two SLC erase failures stay below the plane limit, so the judgement passes and the FAA check
    // is what fails. The message names block 0x12A and not 0x12C.
    AddRecords({{.type = 2, .block = 0x12A, .slc = 1}, {.type = 2, .block = 0x12C, .slc = 1}});
    auto device = BurnInSlot(kGeometry);
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "F_x14");
    EXPECT_EQ(device->m_ErrorMessage, "FAA error! SLC fail(0x12A) ");
    // The total time is already in the report, which places the FAA check after the other
    // sections.
    EXPECT_TRUE(Has(Report(1), "RDT Total testing time="));
}

TEST_F(RdtResultsTest, NotCompletedListsTheLastLoopsMarksAndFails) {
    // Both marks are for the same CE, channel and loop and differ in the total loop. The text
    // checked below runs from the row with total loop 0 straight into the fail line, so the mark
    // with 9 does not follow it.
    AddRecords({{.type = 15, .ce = 2, .channel = 1, .totalLoop = 0, .runLoop = 3},
                {.type = 15, .ce = 2, .channel = 1, .totalLoop = 9, .runLoop = 3},
                {.type = 2, .block = 4}});
    auto device = BurnInSlot(kGeometry, "0x20");
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "M_T24");
    EXPECT_EQ(device->m_ErrorMessage, "RDT Testing not completed !!!");
    const std::string report = Report(1);
    EXPECT_TRUE(Has(report, "   Loop Mark,CE,Channel,Total_loop,Loop \r\n   Loop Mark,2,1,0,3 \r\n"
                            "[ Fail ]  Error Message : RDT Testing not completed !!!"));
    // With the end mark missing, the bad-block listing, its judgement and the SDR section are all
    // left out, even though the log holds an erase failure.
    EXPECT_FALSE(Has(report, "Bad Block Log:"));
    EXPECT_FALSE(Has(report, "[All Bad Spec]"));
    EXPECT_FALSE(Has(report, "DDR Log:"));
}

// The logs hold bad-block records, so the missing commands and headings come from the DRAM-only
// argument and not from an empty log.
TEST_F(RdtResultsTest, DramOnlyReadSkipsTheBadBlockLog) {
    PassingLogs();
    auto device = BurnInSlot(kGeometry);
    backend->Clear();
    EXPECT_TRUE(Read(*device, false, true)) << device->m_ErrorMessage;
    EXPECT_TRUE(VendorReads(0x50).empty());
    EXPECT_FALSE(Has(Report(1), "[All Bad Spec]"));
    EXPECT_TRUE(Has(Report(1), "   2,1,50,SDR Test PASS,2600 \r\n"));

    // An unfinished burn-in does not pass a DRAM-only read either.
    auto unfinished = BurnInSlot(kGeometry, "0x20");
    EXPECT_FALSE(Read(*unfinished, false, true));
    EXPECT_EQ(unfinished->m_ErrorCode, "M_T24");
}

// The fault hits the first command of one log at a time. When the bad-block read fails, its
// heading is not written either, and the error message names the command that failed.
TEST_F(RdtResultsTest, LogReadFailuresStopAtOnce) {
    PassingLogs();
    auto device = BurnInSlot(std::string(kGeometry) + "Fault1 = AtaStatus51 cmd=21/50 times=1\n");
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "I_T51");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Get_RDT_BadBlock_Log command Failed !!");
    EXPECT_FALSE(Has(Report(1), "Bad Block Log:"));

    // The same vectors serve a second drive; here the bad-block log reads well and the fault waits
    // for the SDR command.
    auto sdrFails = BurnInSlot(std::string(kGeometry) + "Fault1 = AtaStatus51 cmd=21/52 times=1\n");
    EXPECT_FALSE(Read(*sdrFails));
    EXPECT_EQ(sdrFails->m_ErrorCode, "I_T51");
    EXPECT_EQ(sdrFails->m_ErrorMessage, "Issue Get_RDT_SDR_Log command Failed !!");
}

// An end marker without rows is found out but reported at the end of the read, as the [end] in the
// message shows.
TEST_F(RdtResultsTest, EmptyTemperatureLogFailsAtTheEnd) {
    temperature.clear();
    qtest::AddTemperatureEnd(temperature);
    auto device = BurnInSlot(kGeometry);
    EXPECT_FALSE(Read(*device));
    EXPECT_EQ(device->m_ErrorCode, "S_T13");
    EXPECT_EQ(device->m_ErrorMessage, "[end]CE_0, Temperature_Time Log is empty!!!");
}

}  // namespace
