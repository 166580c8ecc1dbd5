// Bin grading by the device object: its geometry from the simulated drive's
// system information, the bins from the settings files.
#include <gtest/gtest.h>

#include "badblock/BlockInfoRecord.h"
#include "tests/badblock/BbtStepsFixture.h"

namespace {

using bbttest::BbtStepsTest;

// Grades a bad-block record through the device object, with the inputs coming from files and from
// the simulated drive. SetUp writes the tool settings and the flash map that give the CE labels, a
// test adds the bin settings and fills a record, and GradeRdtBinLevel returns the text. The
// station held by the device decides whether capacity bins or plane bins apply.
class BinLevelTest : public BbtStepsTest {
protected:
    void SetUp() override {
        BbtStepsTest::SetUp();
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nBuildVersion= V2.0a \r\nTestStation=MP\r\nBoardType=B1\r\nFlashNo=F1\r\n");
        // The file is named after BoardType and the section after FlashNo. CEs 2 and 3 have no
        // entry, so their brackets come out empty; the blanks around U2 are trimmed.
        WriteFile("Configuration/Flash Map Cfg/B1.ini", "[F1]\r\nCE0=U1\r\nCE1= U2 \r\n");
    }
    // Four CEs of 4,096 blocks, one die, four planes.
    std::unique_ptr<CSsdDevice> FourPlaneDrive() { return GeometrySlot("Planes = 4\n"); }
};

TEST_F(BinLevelTest, CapacityBinsFromTheAutoCapacityPercents) {
    WriteFile("param.ini", "[Options]\r\nSetBin1Cap=240\r\nSetBin2Cap=120\r\nMaxBBOffset=0\r\n");
    // Sizes and percents pair up by position, not by bin number: 240 is second here and takes 2 %,
    // though it is bin 1. The 4CE key applies because the drive has four CEs.
    WriteFile("paramFDB.ini",
              "[Options]\r\nAutoCapacity_SizeArray=120,240\r\nAutoCapacity_MaxBadPercent_4CE=4,2\r\n");
    auto device = FourPlaneDrive();
    // Limits: 4,096 x 2 / 100 / 1 / 4 = 20 (bin 1) and 4,096 x 4 / 100 / 1 / 4 = 40 (bin 2).
    bbt::BlockInfoRecord record;
    record.SetEarlyBad(0, 0, 3, 10);
    record.SetLaterBad(0, 0, 3, 20);  // 30: bin 2
    record.SetEarlyBad(1, 0, 0, 41);  // NG
    record.SetEarlyBad(2, 0, 1, 20);  // bin 1
    EXPECT_EQ(device->GradeRdtBinLevel(record), "CE:Bin number*CE0:Bin 2[U1]*CE1:NG[U2]*CE2:Bin 1[]*CE3:Bin 1[]");
    const std::string report = Report(1);
    // The report must name the chosen key before the grades, so both positions are found first and
    // then compared.
    const std::size_t select = report.find("   Select AutoCapacity_MaxBadPercent_4CE \r\n");
    const std::size_t head = report.find("   CE:Bin number \r\n");
    ASSERT_NE(select, std::string::npos);
    ASSERT_NE(head, std::string::npos);
    EXPECT_LT(select, head);
    EXPECT_NE(report.find("   CE1:NG[U2] \r\n", head), std::string::npos);
}

TEST_F(BinLevelTest, PlaneBinsOnlyAtTheRdtResultStation) {
    WriteFile("paramFDB.ini",
              "[Options]\r\nRDTResult_4PBin1Percent=8\r\nRDTResult_2PBin1Percent=0\r\nRDTResult_4PBin2Percent=80\r\n"
              "RDTResult_2PBin2Percent=20\r\n");
    auto device = FourPlaneDrive();
    bbt::BlockInfoRecord record;
    record.SetEarlyBad(1, 0, 1, 100);  // over the 4-plane bin 1 (81), a plane pair over 0
    const std::string capacity = device->GradeRdtBinLevel(record);
    EXPECT_EQ(capacity, "CE:Bin number*CE0:x*CE1:x*CE2:x*CE3:x") << "MP station: capacity bins, none set";
    // The same record and files give plane bins once the station changes. CE 1 misses 81 and 0 but
    // meets bin 2: 4,096 x 80 / 100 / 1 / 4 = 819 and 4,096 x 20 / 100 / 1 / 2 = 409.
    device->m_TestStation = 2;
    EXPECT_EQ(device->GradeRdtBinLevel(record),
              "CE:Bin number*CE0[U1]:*4P:Bin1,    2P:Bin1*CE1[U2]:*4P:Bin2,    2P:Bin2"
              "*CE2[]:*4P:Bin1,    2P:Bin1*CE3[]:*4P:Bin1,    2P:Bin1");
}

}  // namespace
