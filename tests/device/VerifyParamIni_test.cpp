// Step D against simulated drives with the product settings of tests/data:
// the default drive passes, every mismatch fails with its code and message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Ini.h"
#include "tests/support/TestData.h"
#include "tests/device/FixtureWorld.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::FixtureWorldTest;

using qtest::DataFile;

// Gives each test its own copies of both settings files, so that Set can change keys there and
// leave the shared test data as it is.
class VerifyParamIniTest : public FixtureWorldTest {
protected:
    void SetUp() override {
        FixtureWorldTest::SetUp();
        WriteFile("param.ini", DataFile("param.ini"));
        WriteFile("paramFDB.ini", DataFile("paramFDB.ini"));
    }
    // "Section/Key=value;..." into the file.
    void Set(const char* file, const std::string& list) {
        // The key is cut out between the first slash and the first equals sign. In
        // "Options/DDRSize=64" these are at 7 and 15, so 15 - 7 - 1 = 7 characters from position 8
        // give DDRSize. The value is the rest of the item; it may hold spaces but no semicolon,
        // which starts the next item.
        std::istringstream in(list);
        std::string item;
        while (std::getline(in, item, ';')) {
            const auto slash = item.find('/');
            const auto eq = item.find('=');
            // A failed ASSERT returns from this helper alone, and it needs a function that returns
            // void.
            ASSERT_TRUE(qp::IniWriteString(item.substr(0, slash), item.substr(slash + 1, eq - slash - 1),
                                           item.substr(eq + 1), file));
        }
    }
    // What the station has learnt of the drive before step D: Identify, flash
    // IDs, the system information and the running code. Outside a production
    // run, so that step D does not read the flash IDs again itself.
    std::unique_ptr<CSsdDevice> Prepared(const std::string& profile = "") {
        auto device = TesterSlot(profile);
        device->AddReportLine("START", 0);
        // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal form.
        // A test goes on with the device even if the preparation failed.
        EXPECT_TRUE(device->IsRunningFlashCode());
        // Cleared after the running-code query and before the flash IDs are read; a test that
        // needs a production run sets it back to 1 itself.
        device->m_ProductionRun = 0;
        EXPECT_TRUE(device->CheckFlashID(false, true, false, false)) << device->m_ErrorMessage;
        return device;
    }
};

TEST_F(VerifyParamIniTest, DefaultDrivePasses) {
    auto device = Prepared();
    ASSERT_TRUE(device->VerifyParamIni(1, false, nullptr)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // The same figure that the Capacity case below finds in its message as the device's side of
    // the comparison.
    EXPECT_EQ(device->m_PhysicalSize, 262144u);
    EXPECT_NE(Report().find("[ Success ] Verify param.ini with Device Info OK- Total take"), std::string::npos);
}

TEST_F(VerifyParamIniTest, ProductionRunChecksTheFlashIdsAndPasses) {
    auto device = TesterSlot();
    ASSERT_EQ(device->m_ProductionRun, 1);
    device->AddReportLine("START", 0);
    // Takes the place of Prepared: Identify is known but the flash IDs are not, so step D has to
    // read them itself in a production run.
    ASSERT_TRUE(device->CheckIdentify(0, false));
    ASSERT_TRUE(device->VerifyParamIni(1, false, nullptr)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
}

struct StepDCase {
    const char* name;
    const char* profile;
    const char* param;   // "Section/Key=value;..."
    const char* fdb;
    // The station: 1 is MP, 4 is QC. Some checks run at one of them only.
    int mode;
    const char* code;    // "" passes
    const char* message; // "" any
};
void PrintTo(const StepDCase& c, std::ostream* os) { *os << c.name; }

class StepDVerdictTest : public VerifyParamIniTest, public ::testing::WithParamInterface<StepDCase> {};

// Settings are changed before the device is prepared, and an empty list leaves the file as copied.
TEST_P(StepDVerdictTest, Verdict) {
    const StepDCase& c = GetParam();
    if (*c.param) Set(".\\param.ini", c.param);
    if (*c.fdb) Set(".\\paramFDB.ini", c.fdb);
    auto device = Prepared(c.profile);
    const bool passed = device->VerifyParamIni(c.mode, false, nullptr);
    // Works in both directions: a case without a code must pass, a case with one must fail.
    EXPECT_EQ(passed, *c.code == '\0') << device->m_ErrorCode << " " << device->m_ErrorMessage;
    if (*c.code) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
        if (*c.message) {
            EXPECT_EQ(device->m_ErrorMessage, c.message);
        }
        EXPECT_NE(Report().find(device->m_ErrorMessage), std::string::npos) << "every failure writes the failure block";
    }
}

// Messages name the device's value first and the setting second, except for DDR and SATA speed,
// where the setting leads. In the fifth ID byte A5h against AAh fails, while BAh against AAh
// passes, since they differ in bit 4 alone, which is masked out. Maker and type names are
// case-sensitive: "micron" becomes maker 00h, "tlc_16k" falls outside the table. A DDR size of 5
// or a blank is reported as not set, whereas None switches the comparison off. ForceSATA2 skips
// the speed check at MP but not at QC; the dash version is compared at QC and not at MP.
INSTANTIATE_TEST_SUITE_P(
    Settings, StepDVerdictTest,
    ::testing::Values(
        StepDCase{"LastThreeIdBytes", "FlashId = 2C A4 64 32 A5 04 00 00\n", "", "", 1, "M_D06",
                  "Flash ID String Is Not Match param.ini Setting(2c a4 64 32 a5 04 00-2c a4 64 32 aa 04 00)"},
        StepDCase{"MaskedIdBitsDoNotCount", "FlashId = 2C A4 64 32 BA 04 00 00\n", "", "", 1, "", ""},
        StepDCase{"FewerCesThanTheSetting", "CeCount = 3\n", "", "", 1, "M_D09",
                  "Flash Number(3) < param.ini setting(4) have CE open or put number is uncorrectly!"},
        StepDCase{"MoreCesThanTheSetting", "", "", "Flash Info/Flh_Number=2", 1, "M_D09",
                  "Flash Number(4) > param.ini setting(2),check ini file setting & sample data."},
        StepDCase{"DynamicCeSkipsTheCount", "", "", "Flash Info/Flh_Number=2;Options/AutoCapacity_DynamicCE_En=1", 1,
                  "", ""},
        StepDCase{"TypeMlc", "", "", "Flash Info/Flh_Type=MLC", 1, "M_D10",
                  "Device Flash Type Is No Match Param.ini Setting (MLC)"},
        StepDCase{"TypeTlc8K", "", "", "Flash Info/Flh_Type=TLC_8K", 1, "M_D10",
                  "Device Flash Type Is No Match param.ini Setting (TLC_8K)"},
        StepDCase{"TypeOutsideTheTable", "", "", "Flash Info/Flh_Type=tlc_16k", 1, "S_D03",
                  "param.ini Flash Type Setting Is Incorrect, Not Belong To SLC,SLC_2K,SLC_4K,MLC,MLC_2K,MLC_4K"},
        StepDCase{"Maker", "", "", "Flash Info/Flh_MakeCode=Toshiba", 1, "M_D12",
                  "Flash MakeCode Is Not Match param.ini Setting(0x2c-0x98)"},
        StepDCase{"UnknownMakerIsZero", "", "", "Flash Info/Flh_MakeCode=micron", 1, "M_D12",
                  "Flash MakeCode Is Not Match param.ini Setting(0x2c-0x00)"},
        StepDCase{"Capacity", "", "", "Flash Info/Flh_Capacity=131072", 1, "M_D11",
                  "Device Physical Capacity Is Not Match param.ini Setting(262144-131072)"},
        StepDCase{"Ddr64", "", "Options/DDRSize=64", "", 1, "D_D01", "Wrong DDR Size.(Ini:64-Get:32)"},
        StepDCase{"DdrFiveIsNotSet", "", "Options/DDRSize=5", "", 1, "D_D01",
                  "Don't set DDRSize parameter on param.ini."},
        StepDCase{"DdrEmptyIsNotSet", "", "Options/DDRSize= ", "", 1, "D_D01",
                  "Don't set DDRSize parameter on param.ini."},
        StepDCase{"DdrNoneSkipsTheCompare", "", "Options/DDRSize=None", "", 1, "", ""},
        StepDCase{"SataSpeed", "", "Device Info/SATASpeed=2", "", 1, "M_D02",
                  "SATA Speed is un-corrected!!! ini:2, Device:3"},
        StepDCase{"SkipSataSpeed", "", "Device Info/SATASpeed=2;Options/SkipCheckSATASpeed=1", "", 1, "", ""},
        StepDCase{"ForceSata2SkipsAtMp", "", "Device Info/SATASpeed=2;Options/ForceSATA2=1", "", 1, "", ""},
        StepDCase{"ForceSata2ComparesAtQc", "", "Device Info/SATASpeed=2;Options/ForceSATA2=1", "", 4, "M_D02", ""},
        StepDCase{"DashVersionAtQc", "", "Options/DashVersion=3", "", 4, "M_D20",
                  "Use wrong F/W Bin, dash version mis-matched(3-0) !!!"},
        StepDCase{"DashVersionNotAtMp", "", "Options/DashVersion=3", "", 1, "", ""},
        StepDCase{"FlashNotSupported", "FlashNotSupported = 1\n", "", "", 1, "M_D14",
                  "Flash NOT Support by controller firmware !!!"}));

struct RoundCase {
    uint32_t size, rounded;
};
// The rounding is a static function of one number, so no simulated station is needed.
class RoundTest : public ::testing::TestWithParam<RoundCase> {};
TEST_P(RoundTest, PhysicalSize) {
    EXPECT_EQ(CSsdDevice::RoundPhysicalSize(GetParam().size), GetParam().rounded) << GetParam().size;
}
// Rounding is not to the nearest value. From 1024 up the results are multiples of 1024: 1800
// leaves a remainder of 776 and goes down to 1024, while 1900 leaves 876 and goes up to 2048.
// Below that, the sizes go to a power of two, such as 300 to 256 and 820 to 1024, except for the
// tiny 6, which stays as it is.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTest,
                         ::testing::Values(RoundCase{240, 256}, RoundCase{1900, 2048}, RoundCase{1800, 1024},
                                           RoundCase{500, 512}, RoundCase{300, 256}, RoundCase{820, 1024},
                                           RoundCase{821, 1024}, RoundCase{239 * 1024 + 256, 239 * 1024},
                                           RoundCase{239 * 1024 + 922, 240 * 1024}, RoundCase{6, 6}));

TEST_F(VerifyParamIniTest, CeListNamesEachMismatchingCeOnce) {
    // CE 1 and 2 carry another flash; the message is the last CE's with the list.
    Set(".\\param.ini", "Options/CHCEMap=0");
    auto device = Prepared();
    // Changed after Prepared, because the flash ID check in there fills this list and would
    // overwrite the values.
    device->m_FlashIdList[1] = "2c a4 64 32 a5 04 00";
    device->m_FlashIdList[2] = "2c a4 64 32 a5 04 00";
    device->m_FlashIdList[3] = "FF FF FF FF FF FF FF";
    device->m_FlashIdList[5] = "2c a4 64 32 a5 04 00";
    EXPECT_FALSE(device->VerifyParamIni(1, false, nullptr));
    EXPECT_EQ(device->m_ErrorCode, "M_D06");
    // Searching backwards from position 0 makes this a test for the beginning of the message, so
    // the list behind it may follow freely. CE 5 is compared although the drive has four CEs,
    // because a map of 0 sets no limit.
    EXPECT_EQ(device->m_ErrorMessage.rfind("CE No-5: Flash ID String Is Not Match param.ini Setting(2c a4 64 32 a5 04 00)", 0),
              0u)
        << device->m_ErrorMessage;
}

TEST_F(VerifyParamIniTest, CeMapLimitsTheComparedCes) {
    // The map is read as hex with one bit per CE: 0003 stands for CE 0 and CE 1. The wrong ID on
    // CE 2 is therefore ignored, and the same ID on CE 1 fails the step.
    Set(".\\param.ini", "Options/CHCEMap=0003");
    auto device = Prepared();
    device->m_FlashIdList[2] = "2c a4 64 32 a5 04 00";
    EXPECT_TRUE(device->VerifyParamIni(1, false, nullptr)) << device->m_ErrorMessage;
    device->m_FlashIdList[1] = "2c a4 64 32 a5 04 00";
    EXPECT_FALSE(device->VerifyParamIni(1, false, nullptr));
    // Compared as a whole, unlike in the test above: with a single mismatching CE nothing follows
    // the ID.
    EXPECT_EQ(device->m_ErrorMessage, "CE No-1: Flash ID String Is Not Match param.ini Setting(2c a4 64 32 a5 04 00)");
}

TEST_F(VerifyParamIniTest, FewerCesPrintTheScanTable) {
    auto device = Prepared("CeCount = 3\n");
    EXPECT_FALSE(device->VerifyParamIni(1, false, nullptr));
    const std::string report = Report();
    // The search for the table starts at the failure text, so that a "CE_" printed earlier in the
    // report cannot satisfy the check.
    const auto failure = report.find(device->m_ErrorMessage);
    ASSERT_NE(failure, std::string::npos) << report;
    EXPECT_NE(report.find("CE_", failure), std::string::npos) << "the scan table follows the failure block";
}

// The burn-in record of the MP station: from the second info block when it
// carries "MVRT", otherwise from the bad-block table.
class RdtInfoTest : public VerifyParamIniTest {
protected:
    // Writes an InfoBlock with the burn-in record (or without its mark) to the drive.
    void WriteInfoBlock(CSsdDevice& device, bool mark, uint16_t ceMap) {
        uint8_t block[512] = {};
        std::memcpy(block, "Morvek", 6);
        // The record starts at byte 401 of the block, and its mark is what step D looks for.
        // Without it the CE map below is still written but must not be used.
        if (mark) std::memcpy(block + 401, "MVRT", 4);
        // The map is stored low byte first at bytes 19 and 20 of the record: 0005h becomes 05 at
        // byte 420 and 00 at byte 421.
        block[401 + 19] = uint8_t(ceMap);
        block[401 + 20] = uint8_t(ceMap >> 8);
        // The AP key goes before the write in each place where these tests change the drive's
        // blocks.
        ASSERT_EQ(device.Command().SetApKey(false), 1);
        ASSERT_TRUE(device.Command().WriteInfoBlock(block, 0));
    }
};

TEST_F(RdtInfoTest, MarkInTheSecondInfoSetsTheCeMap) {
    auto device = Prepared();
    WriteInfoBlock(*device, true, 0x0005);
    uint8_t record[64];
    // Filled with EEh so that bytes the step did not write can be told from zeros it did write.
    std::memset(record, 0xEE, sizeof record);
    ASSERT_TRUE(device->VerifyParamIni(1, false, record)) << device->m_ErrorMessage;
    EXPECT_EQ(std::memcmp(record, "MVRT", 4), 0);
    EXPECT_EQ(device->m_CEMap, 0x0005);
    // 0005h has bits 0 and 2 set, so the CE count drops from the four found on the drive to two.
    EXPECT_EQ(device->m_CENumber, 2);
    const std::string report = Report();
    EXPECT_NE(report.find("   Copy Temperature log 64 bytes \r\n"), std::string::npos);
    EXPECT_NE(report.find("   Get CE Map=5 \r\n"), std::string::npos);
    EXPECT_EQ(report.find("Read RDT Info from BBT"), std::string::npos);
    // With the mark found, the bad-block table is not read at all.
    EXPECT_EQ(CountSent("ATA/21/7F"), 0);
}

// On burner code there is no flash firmware to read the second info from:
// the record comes from the bad-block table.
TEST_F(RdtInfoTest, BurnerCodeReadsTheRecordFromTheTable) {
    // Prepared cannot be used here, since it expects the drive to run its flash code; the steps
    // are repeated without that check.
    auto device = TesterSlot("RunningCode = Burner\n");
    device->AddReportLine("START", 0);
    device->m_ProductionRun = 0;
    ASSERT_TRUE(device->CheckFlashID(false, true, false, false)) << device->m_ErrorMessage;
    uint8_t sector[512] = {};
    std::memcpy(sector, "MVRT", 4);
    // Byte 17 of the record is the third byte of the word, which holds bits 16 to 23, and 10h is
    // bit 4 of it: 16 + 4 = 20.
    sector[15 + 2] = 0x10;  // bit 20 of the word at byte 15: the table was built in burn-in
    sector[19] = 0x0E;      // CE map 000Eh
    // The checksum, low byte first: 34h and 12h are reported as 1234.
    sector[21] = 0x34;
    sector[22] = 0x12;
    ASSERT_EQ(device->Command().SetApKey(false), 1);
    // The drive keeps the record in the sector behind its map, rounded up to
    // whole pages (16 KiB: 32 sectors); the map's length is in the table's
    // parameter sector.
    uint8_t parameter[512] = {};
    ASSERT_TRUE(device->Command().ReadBbt(parameter, 1, 1, 0));
    const uint32_t mapSectors = uint32_t(parameter[46]) | uint32_t(parameter[47]) << 8;
    // Rounds up to a multiple of 32 by integer division: 1 and 32 sectors both give 32, and 33
    // give 64. A map that fills its pages exactly gets no extra page.
    const uint32_t recordSector = (mapSectors + 31) / 32 * 32;
    // The offset is given in bytes, hence the factor of 512.
    ASSERT_TRUE(device->Command().WriteBbt(sector, 1, 0, recordSector * 512));
    uint8_t record[64];
    std::memset(record, 0xEE, sizeof record);
    ASSERT_TRUE(device->VerifyParamIni(1, false, record)) << device->m_ErrorMessage;
    EXPECT_EQ(std::memcmp(record, sector, 64), 0);
    EXPECT_EQ(device->m_CEMap, 0x000E);
    // 000Eh has bits 1, 2 and 3 set, so three CEs count.
    EXPECT_EQ(device->m_CENumber, 3);
    const std::string report = Report();
    EXPECT_NE(report.find("   Read RDT Info from BBT \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("   Find RDT Info \r\n"), std::string::npos);
    EXPECT_NE(report.find("   BBT check sum from RDT:1234 \r\n"), std::string::npos);
    EXPECT_NE(report.find("   RDT_BuildBBT:1 \r\n"), std::string::npos);
    EXPECT_NE(report.find("   Get CE Map=e \r\n"), std::string::npos);
    EXPECT_EQ(report.find("Reset Temperature log"), std::string::npos);
    uint16_t checksum = 0;
    // Read once more directly, because VerifyParamIni shows the checksum in the report but does
    // not hand it back.
    EXPECT_TRUE(device->ReadRdtInfo(record, &checksum));
    EXPECT_EQ(checksum, 0x1234);
}

TEST_F(RdtInfoTest, FailedTableReadClearsTheRecord) {
    // The info block below has no mark, and the table read fails, so neither source yields a
    // record. Step D passes all the same, reports the failed read and zeroes the buffer, so the
    // caller does not take old bytes for a temperature log.
    auto device = Prepared("Fault1 = AtaStatus51 cmd=21/7F\n");
    WriteInfoBlock(*device, false, 0x0005);
    uint8_t record[64];
    std::memset(record, 0xEE, sizeof record);
    ASSERT_TRUE(device->VerifyParamIni(1, false, record)) << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_NE(report.find("   Issue ReadRDTInfo Command Failed !!! \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("   Reset Temperature log 64 bytes \r\n"), std::string::npos);
    // The first and the last byte stand for the whole buffer; both held EEh before.
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[63], 0);
    EXPECT_EQ(device->m_CENumber, 4) << "the count stays without a record";
}

TEST_F(RdtInfoTest, BurnInFirmwareLeavesTheBuffer) {
    auto device = Prepared();
    // With this flag step D leaves out the record altogether: it neither reads the second info nor
    // clears the caller's buffer, which keeps its EEh.
    device->m_RdtFirmware = 1;
    uint8_t record[64];
    std::memset(record, 0xEE, sizeof record);
    ASSERT_TRUE(device->VerifyParamIni(1, false, record)) << device->m_ErrorMessage;
    EXPECT_EQ(record[0], 0xEE);
    EXPECT_EQ(record[63], 0xEE);
    EXPECT_EQ(CountSent("ATA/21/28"), 0) << "no second info read";
}

TEST_F(RdtInfoTest, SecondInfoVersionFromItsSwappedPairs) {
    auto device = Prepared();
    uint8_t block[512] = {};
    std::memcpy(block, "Morvek", 6);
    // The text is stored with the two bytes of each pair swapped: BS 1F 10 00 reads as SB F1 01
    // 00.
    std::memcpy(block + 492, "BS1F1000", 8);
    ASSERT_EQ(device->Command().SetApKey(false), 1);
    ASSERT_TRUE(device->Command().WriteInfoBlock(block, 0));
    ASSERT_TRUE(device->VerifyParamIni(1, false, nullptr)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SecondInfoVersion, "SBF10100");
    // The block itself is kept unswapped, so its own text still starts the buffer.
    EXPECT_EQ(std::memcmp(device->m_SecondInfo.get(), "Morvek", 6), 0);
}

TEST_F(RdtInfoTest, QcChecksTheGoodMarksOfTheSecondInfo) {
    auto device = Prepared();
    uint8_t block[512] = {};
    std::memcpy(block, "Morvek", 6);
    ASSERT_EQ(device->Command().SetApKey(false), 1);
    ASSERT_TRUE(device->Command().WriteInfoBlock(block, 0));
    device->m_ProductionRun = 1;  // the running-code check of the QC path needs it
    // The slash would split the name of the record file into a folder and a file; the name checked
    // below has an underscore in its place.
    device->m_SerialNumber = "SN/01";
    EXPECT_FALSE(device->VerifyParamIni(4, true, nullptr));
    EXPECT_EQ(device->m_ErrorCode, "P_D02");
    EXPECT_EQ(device->m_ErrorMessage, "Good Card Mark NOT enable(00), NOT pass PreTest-Init stage!!");
    // The block is saved to the file even though the step fails on it.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "RecordSystemInfoBlock_SN_01.Bin"));

    // The last byte of the block is the good mark. It was 00 above, which the message shows in
    // brackets; with 01 the same call passes.
    block[511] = 0x01;
    ASSERT_EQ(device->Command().SetApKey(false), 1);
    ASSERT_TRUE(device->Command().WriteInfoBlock(block, 0));
    EXPECT_TRUE(device->VerifyParamIni(4, true, nullptr)) << device->m_ErrorCode << device->m_ErrorMessage;
}

TEST_F(RdtInfoTest, FailedSecondInfoReadWithoutTheMarkFails) {
    // The fault hits the read of the second info itself. Unlike a failed read of the bad-block
    // table, which costs only the record, this one fails the step when the good marks are to be
    // checked at QC.
    auto device = Prepared("Fault1 = VendorReadMark cmd=21/28\n");
    EXPECT_FALSE(device->VerifyParamIni(4, true, nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_D45");
    EXPECT_EQ(device->m_ErrorMessage, "Issue DirectReadInfoBlock Command Failed!!!");
}

}  // namespace
