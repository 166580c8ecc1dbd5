/*
 * Pins the exact text of the report, down to blanks, padding and line ends. The functions under
 * test turn plain values, INI files or raw byte blocks into strings, so no device is needed, and
 * only the settings tests use the disk. Lines and LabelOf cut the result into pieces for
 * comparison. The InfoBlock tests combine a block filled by hand with the ordered label table: one
 * test checks the sequence of lines, another the decoded values, and the last one how control
 * bytes are kept out.
 */
#include "device/ReportFormat.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// Month, day, hour, minute and second have one digit each, so the padding shows: the header fills
// with blanks, the record keys with zeros.
const qp::CalendarTime kTime{2024, 5, 7, 9, 3, 1, 0, 2};

TEST(ReportLines, HeaderIsSixLinesWithPaddedDate) {
    // The last value is the INI path. It is empty here, and the header then falls back to the name
    // paramFDB.ini.
    report::HeaderValues values{"V2.0a", "B17A", "B17A_RDT", "MP", ""};
    const std::string stars(60, '*');
    EXPECT_EQ(report::Header(kTime, 3, values),
              stars + "\r\n"
              "Day: (2024\\ 5\\ 7) Time: ( 9: 3: 1)  SlotNo:3\r\n"
              "MP ver:V2.0a    MPBinType:B17A    RDTBinType:B17A_RDT\r\n"
              "Test Station:MP \r\n"
              "INI file:paramFDB.ini\r\n" +
                  stars + "\r\n");
}

TEST(ReportLines, HeaderNamesTheIniFileWhenSet) {
    report::HeaderValues values{"", "", "", "", "D:\\x\\paramFDB_A.ini"};
    EXPECT_NE(report::Header(kTime, 1, values).find("INI file:D:\\x\\paramFDB_A.ini\r\n"), std::string::npos);
}

// The flag chooses the start of the line: false gives the [ Success ] mark, true gives three
// blanks. Both forms end with a blank before the line break.
TEST(ReportLines, StepAndEndLines) {
    EXPECT_EQ(report::StepLine("Check ICVer. OK", false), "[ Success ] Check ICVer. OK \r\n");
    EXPECT_EQ(report::StepLine("Check ICVer. OK", true), "   Check ICVer. OK \r\n");
    // A percent sign in a step text is text, not a format.
    EXPECT_EQ(report::StepLine("100% done", false), "[ Success ] 100% done \r\n");
    EXPECT_EQ(report::EndLine(kTime), "[ End ] Time: ( 9: 3: 1) \r\n");
    EXPECT_EQ(report::ErrorEndLine(qp::CalendarTime{2024, 1, 1, 23, 59, 10, 0, 0}),
              "[ Error End ] Time: (23:59:10) \r\n");
}

TEST(ReportLines, FailureHeadShowsTwelveCommandBytesInLowerHex) {
    // The last four bytes are FF, so they would stand out if more than twelve were printed. Values
    // below 0x10 have no leading zero: 08 appears as 8 and 0B as b. The system error, in contrast,
    // is decimal.
    const uint8_t cdb[16] = {0x08, 0xF2, 0x71, 0x00, 0xEC, 0x00, 0x01, 0x00,
                             0x00, 0x00, 0xA0, 0x0B, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(report::FailureHead("Identify Fail !!", "0x417", cdb, 1117),
              "[ Fail ]  Error Message : Identify Fail !! \r\n"
              "             Error Code : 0x417 \r\n"
              "             AP Command : [8]-[f2]-[71]-[0]-[ec]-[0]-[1]-[0]-[0]-[0]-[a0]-[b] \r\n"
              "             OS LastError : [ 1117 ] \r\n");
}

TEST(ReportLines, AtaRegisterLineTakesBytesTenToFifteen) {
    uint8_t record[16] = {};
    // Each byte holds its own index, so the output shows which positions were read. Byte 13 is
    // then changed to 50 to show that its content is printed and not its position.
    for (int i = 0; i < 16; ++i) record[i] = static_cast<uint8_t>(i);
    record[13] = 0x50;
    EXPECT_EQ(report::AtaRegisterLine(record), "             ATA Reg:[a][b][c][50][e][f]\r\n");
}

// `expected` is the complete text, so a line too many fails a case just as a missing one does.
struct DebugCase {
    const char* name;
    uint8_t testerType;
    const char* firmware;
    std::string expected;
};

void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }

class TesterDebugLinesTest : public ::testing::TestWithParam<DebugCase> {};

TEST_P(TesterDebugLinesTest, TypeLineAndGenerationsByFirmware) {
    // The tester type is at offset 484, and bytes 256 to 258 feed the line with the generations
    // and the power state. Those three are the same in each case, so whether that line appears
    // depends on the firmware text alone.
    std::array<uint8_t, 528> page{};
    page[256] = 3;
    page[257] = 3;
    page[258] = 1;
    page[484] = GetParam().testerType;
    EXPECT_EQ(report::TesterDebugLines(page.data(), GetParam().firmware), GetParam().expected);
}

const std::string kGenLine = "     USB Gen_3, SATA Gen_3, SATA Power_On: 1  \r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TesterDebugLinesTest,
    ::testing::Values(
        DebugCase{"SataThreeNewFirmware", 4, "3.09",
                  "[ Debug Message ] \r\n     SATAIII V3.x, 5V+3.3V Tester \r\n" + kGenLine},
        DebugCase{"OldMajor", 4, "2.20", "[ Debug Message ] \r\n     SATAIII V3.x, 5V+3.3V Tester \r\n"},
        DebugCase{"MinorBelowThree", 4, "3.02", "[ Debug Message ] \r\n     SATAIII V3.x, 5V+3.3V Tester \r\n"},
        DebugCase{"TwoDigitMajor", 3, "10.05",
                  "[ Debug Message ] \r\n     SATA V2.5, 5V+3.3V Tester \r\n" + kGenLine},
        DebugCase{"TwoAndAHalfInch", 1, "", "[ Debug Message ] \r\n     2.5\" 5V Tester \r\n"},
        DebugCase{"OneEightInch", 2, "garbage", "[ Debug Message ] \r\n     1.8\" 3.3V Tester \r\n"},
        DebugCase{"UnknownType", 9, "3.09", "[ Debug Message ] \r\n" + kGenLine}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Slot numbers are filled to two digits, and an empty serial number still leaves its "SN:" label
// in the key. The value starts with a blank.
TEST(RunLogRecords, KeysAndValue) {
    EXPECT_EQ(report::RecordKey(kTime), "[2024-05-07 09:03:01]");
    EXPECT_EQ(report::ErrorLogKey(kTime, 3, "1234"), "[2024-05-07 09:03:01]   SlotNo:03   SN:1234");
    EXPECT_EQ(report::ErrorLogKey(kTime, 12, ""), "[2024-05-07 09:03:01]   SlotNo:12   SN:");
    EXPECT_EQ(report::ErrorLogValue("0x417", "Wait Ready Fail"), " 0x417:Wait Ready Fail");
}

// ---- settings

class SettingsReportTest : public qtest::TempFolderTest {};

// Splits at CR LF pairs only, so a lone CR or LF stays inside its line where a test can find it. A
// final line break adds no empty line, and text without one is still returned: "a\r\nb" gives "a"
// and "b", and an empty string gives nothing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Steps over both characters of the line break.
        start = end + 2;
    }
    return lines;
}

TEST_F(SettingsReportTest, EmptyFilesStillGiveEveryKeyLine) {
    WriteFile("param.ini", "");
    WriteFile("paramFDB.ini", "");
    // tool.ini is never written in this test, so a missing file must behave like an empty one:
    // each key is still listed, with an empty value.
    const auto sections = report::Settings(".\\tool.ini", ".\\param.ini", ".\\paramFDB.ini");
    const auto fdb = Lines(sections.paramFdb);
    // One line for the section title and 49 for the keys. Entries 15 to 30 are the sixteen
    // bad-block percentages, from 1CE to 16CE.
    ASSERT_EQ(fdb.size(), 1u + 49u);
    EXPECT_EQ(fdb[0], "[ParamFDB]");
    EXPECT_EQ(fdb[1], "Flh_Type= ");
    EXPECT_EQ(fdb[15], "AutoCapacity_MaxBadPercent_1CE= ");
    EXPECT_EQ(fdb[30], "AutoCapacity_MaxBadPercent_16CE= ");
    EXPECT_EQ(fdb[49], "SLC_ECC_threshold= ");
    EXPECT_EQ(Lines(sections.mpToolSetting).size(), 1u + 9u);
    EXPECT_EQ(sections.closing, std::string(60, '*') + " \r\n");
}

TEST_F(SettingsReportTest, ValuesComeFromTheirOwnSections) {
    WriteFile("tool.ini", "[General Info]\r\nBuildVersion=V2.0a\r\nIL2B=1\r\n");
    // ModelName appears in two sections on purpose. Only the one in [General Info] may be used, so
    // "wrong section" must not reach the report.
    WriteFile("param.ini",
              "[Device Info]\r\nISP_MPBINCode=MP.BIN\r\nMP_BoardType=7\r\n"
              "[Options]\r\nSetSSDSize=120\r\nSetBin9Cap=50%\r\nModelName=wrong section\r\n"
              "[General Info]\r\nModelName=SSD 120GB\r\n[Other]\r\nSATA_SSC_Enable=1\r\n");
    WriteFile("paramFDB.ini", "[RDT]\r\nCycle=3\r\n[Options]\r\nAutoCapacity_MaxBadPercent_4CE=12\r\n");
    const auto s = report::Settings(".\\tool.ini", ".\\param.ini", ".\\paramFDB.ini");
    // Comparing the whole text fixes the order of the keys and the blank before each line end,
    // which stays even when the value is empty.
    EXPECT_EQ(s.mpToolSetting,
              "[MPToolSetting]\r\nBuildVersion=V2.0a \r\nMPVerProjectName= \r\nTestStation= \r\n"
              "Capacity= \r\nShort= \r\nRDTLimit= \r\nClass= \r\nSmartC4ReInit= \r\nIL2B=1 \r\n");
    const auto param = Lines(s.param);
    // The terms are the title followed by groups of keys, 39 lines in all. The groups give the
    // positions checked below: two keys at 1 and 2, one at 3, three at 4 to 6, six at 7 to 12 and
    // one at 13.
    ASSERT_EQ(param.size(), 1u + 2u + 1u + 3u + 6u + 1u + 16u + 9u);
    EXPECT_EQ(param[1], "ISP_MPBINCode=MP.BIN ");
    // None of the files written above contains this key, yet the line still has a value.
    EXPECT_EQ(param[3], "ControllerType=MV5180 ");
    EXPECT_EQ(param[5], "MP_BoardType=7 ");
    EXPECT_EQ(param[6], "ModelName=SSD 120GB ");
    EXPECT_EQ(param[8], "SetSSDSize=120 ");
    EXPECT_EQ(param[13], "SATA_SSC_Enable=1 ");
    EXPECT_EQ(param.back(), "SetBin9Cap=50% ");
    EXPECT_NE(s.paramFdb.find("AutoCapacity_MaxBadPercent_4CE=12 \r\n"), std::string::npos);
    EXPECT_NE(s.paramFdb.find("Cycle=3 \r\n"), std::string::npos);
}

// ---- SMART

TEST(SmartReport, EmptyBlockGivesNoLines) {
    std::array<uint8_t, 512> block{};
    const auto smart = report::Smart(block.data());
    EXPECT_EQ(smart.lines, "");
    EXPECT_EQ(smart.summary, "Smart ID*");
}

TEST(SmartReport, EntriesInHexMostSignificantFirst) {
    std::array<uint8_t, 512> block{};
    // An entry is nine bytes: the ID, then eight value bytes with the lowest first. For ID 09 the
    // bytes 10 27 therefore read as 2710. The lines print all sixteen digits in lower case. The
    // summary uses upper case without leading zeros and leaves out the top bytes, so the 10 and AB
    // of ID C2 are missing there.
    const uint8_t entries[] = {0x09, 0x10, 0x27, 0, 0, 0, 0, 0, 0,
                               0xC2, 0x21, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x10, 0xAB};
    std::memcpy(block.data(), entries, sizeof entries);
    const auto smart = report::Smart(block.data());
    EXPECT_EQ(smart.lines,
              "   Smart ID - 09 : 0000000000002710\r\n"
              "   Smart ID - C2 : ab100000001e0021\r\n");
    EXPECT_EQ(smart.summary, "Smart ID*09 : (2710)*C2 : (1E0021)*");
}

// 512 bytes hold 56 whole entries of nine bytes, which take up 504; the remaining eight are not
// enough for another and must not be read as one. Filling with 01 gives each entry a valid ID. The
// summary has its own, lower limit of 32.
TEST(SmartReport, FullBlockStopsAtTheLastWholeEntryAndSummaryKeeps32) {
    std::array<uint8_t, 512> block{};
    block.fill(0x01);
    const auto smart = report::Smart(block.data());
    EXPECT_EQ(Lines(smart.lines).size(), 56u);
    std::size_t summaryEntries = 0;
    // The pattern includes the colon and the bracket, so the digits 01 inside a value are not
    // counted as an entry.
    for (std::size_t at = smart.summary.find("01 : ("); at != std::string::npos;
         at = smart.summary.find("01 : (", at + 1)) {
        ++summaryEntries;
    }
    EXPECT_EQ(summaryEntries, 32u);
}

// ---- InfoBlock

constexpr const char* kLabelsInOrder[] = {
    "u8bMorvekInfoMark", "ubReserved1", "ubSetFlashDrive", "ubDrivingEnable", "ubALEPads",
    "ubCLEPads", "ubnREPads", "ubFRDYPads", "ubnWPPads", "ubDQSPads", "ubDataPads", "ubnCEPads",
    "ubSerialNumber", "ubModelNumber", "ubFWVersionEnable", "ubFWVersion", "ubCustomer",
    "ubWWNSupport", "ubCENumber", "uwWWN[0]", "uwWWN[1]", "uwWWN[2]", "uwWWN[3]", "ubFormFactor",
    "ubDisableEnableMicronSLCMode", "ulSSDSize_LBA", "ubILMode", "ubDisableEnableMultiPlaneMode",
    "ubDisableEnableA2Mode", "ubFlashInterface", "ubFlashClk", "ubThermalSensorMode",
    "ubDEVSLPSupport", "ubNCQSupport", "ub48BitCmdSupport", "ubXferModeEnable", "ubMultiDMAMode[0]",
    "ubMultiDMAMode[1]", "ubUltraDMAMode[0]", "ubUltraDMAMode[1]", "ubUltraMLCEnable",
    "ubWriteCacheSupport", "ulMaxPECycle_D3", "ubPMICSel", "ulSLCPoolSizeIn4KEntry", "uwIDW129_159",
    "ubIDW129_159Enable", "ubSLCPoolEnable", "ubSSC_Enable", "ubHIPMSupport", "ubDIPMSupport",
    "ubAPSSupport", "ulSmartStatusRuleMap", "ulSmartStatusRuleMap", "ulTimeToDoBG_Copy",
    "ubTimeToDoBGEnable", "ubSwiftFlushEnable", "uwPMASetting", "ubNoPWICEnable",
    "ubBGMLCCopyThreshold", "ubBGMLCCopyReleaseThreshold", "ubSetBGThreshouldEnable",
    "ulBGSLCPoolCopyThreshold", "ulBGSLCPoolReleaseThreshold", "ubSpecialDataEnable",
    "ubPadODTEnable", "ubPadODT", "ubSlewRateEnable", "ulTotalUserUnitNumber", "ubSlewRate",
    "ubDDRDriveEnable", "ubDDRDrive", "ubHBRetryEnable", "uwDIPM_AUTOP2S_THRESHOLD",
    "ubDIPM_THRESHOLD", "ubDIPM_P2S_THRESHOLD", "ubSetEnterBG_Time_Enable", "ubDCOSupport",
    "ubHPASupport", "ubAMAXSupport", "ulMaxPECycle_D1", "ubSanitizeSupport", "ubWUNCSupport",
    "ubZeroSupport", "ubSetFlashODT", "ubGuaranteeFlushEnable", "ubENABLE_FW_DIPM",
    "ubENABLE_HW_DIPM", "ubAP2SWaitIdle2Time", "uwDataInOutThreshold",
    "ubKLV_SerialNumber_Customer", "uwSLCPool_PE_Threshold", "ubSecuritySupport", "ubDLMCSupport",
    "ubTrimSupport", "ubDLMCReturnDummyAbort", "uwWearlevelingRange_D1", "uwWearlevelingRange_D3",
    "ubRSEL_Enable", "ubCustomersCustomerID", "ubKeepSMARTwhenKeepEC", "ubWLCheckRate",
    "ub_ENABLE_DPS", "ubDPSEnableUseTimeOut", "uwDPSWaitTimeOutMiliSec", "uwReadSDLLOffsetCH0",
    "uwReadSDLLOffsetCH1", "uwProgramSDLLOffsetCH0", "uwProgramSDLLOffsetCH1",
    "ubFlashInterface_Scan", "ubFlashClock_Scan", "ubACTimingTableEnable", "ubACTimingClock",
    "ubACTimingTable", "ubSMARTExecuteOfflineEnable", "ubWriteProtectWriteSupport",
    "ubCustomerGPIOSelectMode", "ubSMARTExtendScanAllEnable", "ubComWakeWorkaround",
    "ubWPVersionEnable", "uwWPVerTable", "uwWPModelTable", "ubREBDuty[0]", "ubREBDuty[1]",
    "ubFlushD1VerifyMode", "ubD3UnitReadCheckThreshold", "ubD3UnitForceReadMoveThreshold",
    "ubSMARTBufferTimeSecond", "ubSMARTShortSelfTestTimeMin", "ubSMARTConveyanceSelfTestTimeMin",
    "uwSMARTExtendedSelfTestTimeMin", "uwSMARTOfflineTimeSecond", "ubNoUse", "ubGPIOEdgeMode",
    "ubDunmir_forceactiveGRSLC", "MpInfo.Signature", "MpInfo.Result_Code", "MpInfo.Result_Code",
    "MpInfo.Version", "MpInfo.ErrPage_Number", "MpInfo.BadBlk_Number",
    "MpInfo.RunInfo.MP_EraseCheckStatus", "MpInfo.RunInfo.AutoCap_DynamicCE_En",
    "MpInfo.RunInfo.TwoPassProgramType", "MpInfo.RunInfo.bReserved",
    "MpInfo.RunInfo.FLH_EvenLoop_TestRule", "MpInfo.RunInfo.FLH_OddLoop_TestRule",
    "MpInfo.RunInfo.MP_FtlWriteClock", "MpInfo.RunInfo.MP_FtlClockEnable",
    "MpInfo.RunInfo.MP_BoardType", "MpInfo.RunInfo.MP_UserType", "MpInfo.RunInfo.MP_FlashBinType",
    "MpInfo.RunInfo.RDT_BuildDBT", "MpInfo.RunInfo.MP_SmartC7Reset",
    "MpInfo.RunInfo.MP_SmartC4Reset", "MpInfo.RunInfo.MP_Smart01Reset",
    "MpInfo.RunInfo.MP_Performance1_EN", "MpInfo.RunInfo.MP_Performance2_EN",
    "MpInfo.RunInfo.FLH_WriteSequence", "MpInfo.RunInfo.FLH_GenHeaderSetFeature",
    "MpInfo.RunInfo.RDT_ReTest", "MpInfo.RunInfo.FLH_CacheTest", "MpInfo.RunInfo.CEBitMap",
    "MpInfo.RunInfo.DBTCheckSum", "MpInfo.RunInfo.SkipFLH_SortCheck",
    "MpInfo.RunInfo.SkipFLH_EarlyBadTest", "MpInfo.RunInfo.SkipFLH_EraseTest",
    "MpInfo.RunInfo.SkipFLH_ProgramTest", "MpInfo.RunInfo.SkipFLH_ReadTest",
    "MpInfo.RunInfo.FLH_MultiPlaneTest", "MpInfo.RunInfo.FLH_ReadRetryTest",
    "MpInfo.RunInfo.RDT_Reverse_Test", "MpInfo.RunInfo.RUN_FixTemperature",
    "MpInfo.RunInfo.RUN_MaxTemperature", "MpInfo.RunInfo.SortBB_Source",
    "MpInfo.RunInfo.SortBB_Source", "MpInfo.RunInfo.RUN_BB_Threshold",
    "MpInfo.RunInfo.RUN_SLC_MarkBadLimit", "MpInfo.MaxEraseBadBlkNumLimit",
    "MpInfo.MaxProgBadBlkNumLimit", "MpInfo.MaxReadBadBlkNumLimit", "MpInfo.FLH_TestUnitNum",
    "MpInfo.CEBitMapForBBStatus", "MpInfo.FactoryCode", "MpInfo.MinTemperature",
    "MpInfo.MaxTemperature", "MpInfo.Temperature", "MpInfo.FW_Version",
    "MpInfo.MaxBadBlkRatio_PerPlane", "MpInfo.RDT_SLC_BLK_Ratio", "MpInfo.SLC_RDT_Loop",
    "MpInfo.TLC_RDT_Loop", "MpInfo.SLC_ECC_Threshold", "MpInfo.TLC_ECC_Threshold",
    "MpInfo.RDT_TotalTime", "ubAP_APVer1", "ubAP_APVer2", "ubAP_Reserved1", "ubAP_ScanMaxBad",
    "ubAP_WO", "ubAP_RDTFWVer", "ubAP_ToolID", "ubAP_APVer", "ubAP_CurrentDate", "ubAP_Reserved2",
    "ubAP_IndustrialSpecification", "ubAP_GoodMark",
};

// An InfoBlock written by hand from the field table.
std::array<uint8_t, 512> HandMadeInfoBlock() {
    // Everything starts at zero, so fields not set below have a known value. Numbers wider than
    // one byte are stored with the lowest byte first.
    std::array<uint8_t, 512> b{};
    std::memcpy(&b[0], "Morvek", 6);
    b[14] = 0x5A;
    // "1234567890ABCDEFGHIJ" with the bytes of each pair swapped.
    const char* serial = "1234567890ABCDEFGHIJ";
    // Byte 18 receives '2' and byte 19 receives '1', and so on through byte 37.
    for (int i = 0; i < 20; i += 2) {
        b[18 + i] = static_cast<uint8_t>(serial[i + 1]);
        b[19 + i] = static_cast<uint8_t>(serial[i]);
    }
    // Reads as 0x0DF94BB0, which is 234441648 sectors.
    b[100] = 0xB0; b[101] = 0x4B; b[102] = 0xF9; b[103] = 0x0D;
    b[114] = 0x07;
    // Twelve different values show both the order and the hex output: the last three must print as
    // a, b and c.
    for (int i = 0; i < 12; ++i) b[124 + i] = static_cast<uint8_t>(i + 1);
    b[140] = 0x34; b[141] = 0x12;  // first word of uwIDW129_159
    // Two separate 32-bit values that the report prints under the same label. Different digits
    // show that both are read and in which order.
    b[208] = 0x44; b[209] = 0x33; b[210] = 0x22; b[211] = 0x11;
    b[212] = 0x88; b[213] = 0x77; b[214] = 0x66; b[215] = 0x55;
    // From here on fields start at odd offsets too, so their position cannot be derived from
    // normal alignment.
    std::memcpy(&b[401], "MVRT", 4);
    // The label MpInfo.Result_Code is printed twice: first for byte 405 alone, then for the pair
    // 56 34, which reads as 3456. Byte 408 is the version.
    b[405] = 0x12; b[406] = 0x56; b[407] = 0x34; b[408] = 0x01;
    // A number of three bytes: 0C 0B 0A reads as 0A0B0C and prints as a0b0c.
    b[410] = 0x0C; b[411] = 0x0B; b[412] = 0x0A;
    // 0x17 is 0001 0111 in binary. Bit 3 is clear, and it is bit 4 that gives bReserved its 1.
    b[413] = 0x17;                                           // bits 0, 1, 2 and bReserved 1
    // 0x0D is 1101 in binary: the low three bits are the clock, 5, and bit 3 is the enable flag.
    // In the last byte the sequence field starts at bit 3, so 0x10 reads as 2.
    b[416] = 0x0D; b[417] = 0x5A; b[418] = 0x00; b[419] = 0x10;  // clock 5, enable, user 5A, sequence 2
    b[420] = 0x0F;
    b[427] = 0x19;
    // Read from the low end: 10 is the second SortBB_Source value, 2; 011 is the threshold, 3; and
    // 101 is the limit, 5.
    b[428] = 0xAE;  // 101 011 10
    b[448] = 0x0A; b[449] = 0x50;
    b[465] = 0x05;
    // This byte is reported twice: as the decimal 200 in ubAP_ScanMaxBad, and as c8 within
    // ubAP_Reserved1. The eight bytes of that list run on into the text that follows, which is why
    // 57, 4f and 31 ("WO1") come after it.
    b[475] = 200;
    // The text fills all sixteen bytes, so no terminating zero is copied and a reader must go by
    // the length.
    std::memcpy(&b[476], "WO12345678901234", 16);
    std::memcpy(&b[501], "MVT", 3);
    b[504] = 1; b[505] = 0x0A;
    // The month is in the high four bits and the last digit of the year in the low four.
    b[506] = 0x59;                // May, year digit 9
    // Together the two bytes form 0x0D27. The low five bits are the day, 7; the next five are the
    // hour, 9; and the top six are the minute, 3.
    b[507] = 0x27; b[508] = 0x0D; // day 7, hour 9, minute 3
    b[511] = 0x03;
    return b;
}

// Returns the part before the value separator. The line must contain something other than blanks
// and tabs, because substr throws when no such character is found.
std::string LabelOf(std::string line) {
    const std::size_t first = line.find_first_not_of(" \t");
    line = line.substr(first);
    // The report writes both "name: value" and "name : value". Whichever separator comes first
    // ends the label, so colons later in the line, as in a time of day, do no harm, and a blank
    // before the colon is not taken as part of the name.
    const std::size_t colon = line.find(" :") != std::string::npos && line.find(" :") < line.find(':')
                                  ? line.find(" :")
                                  : line.find(':');
    return line.substr(0, colon);
}

TEST(InfoBlockReport, OneLinePerFieldInTheFieldOrder) {
    const auto block = HandMadeInfoBlock();
    const auto lines = Lines(report::InfoBlock(block.data()));
    // Stops the test on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), std::size(kLabelsInOrder));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(LabelOf(lines[i]), kLabelsInOrder[i]) << "line " << i;
    }
}

TEST(InfoBlockReport, ValuesOfAHandMadeBlock) {
    const auto block = HandMadeInfoBlock();
    const std::string text = report::InfoBlock(block.data());
    // Most parts include the line end, so extra digits after a value would be noticed. Parts that
    // span several lines also check that those fields follow each other directly. The list for
    // uwIDW129_159 is left open and covers only its first three words.
    const char* expected[] = {
        "   u8bMorvekInfoMark : Morvek\r\n",
        "   ubnWPPads: 5a\r\n",
        "   ubSerialNumber : 1234567890ABCDEFGHIJ\r\n",
        "   ulSSDSize_LBA : df94bb0\r\n",
        "   ubMultiDMAMode[0]: 7\r\n",
        "   ubMultiDMAMode[1] : 0\r\n",
        "   ubPMICSel : 1,2,3,4,5,6,7,8,9,a,b,c,\r\n",
        "   uwIDW129_159 : 1234,0,0,",
        "   ulSmartStatusRuleMap : 11223344\r\n   ulSmartStatusRuleMap : 55667788\r\n",
        "   ubWPVersionEnable: 0\r\n",
        "   MpInfo.Signature : MVRT\r\n",
        "   MpInfo.Result_Code : 12\r\n   MpInfo.Result_Code : 3456\r\n   MpInfo.Version : 1\r\n",
        "   MpInfo.BadBlk_Number : a0b0c\r\n",
        "   MpInfo.RunInfo.MP_EraseCheckStatus : 1\r\n   MpInfo.RunInfo.AutoCap_DynamicCE_En : 1\r\n"
        "   MpInfo.RunInfo.TwoPassProgramType : 1\r\n   MpInfo.RunInfo.bReserved : 1\r\n",
        "   MpInfo.RunInfo.MP_FtlWriteClock : 5\r\n   MpInfo.RunInfo.MP_FtlClockEnable : 1\r\n"
        "   MpInfo.RunInfo.MP_BoardType : 0\r\n   MpInfo.RunInfo.MP_UserType : 5a\r\n",
        "\t MpInfo.RunInfo.FLH_WriteSequence : 2\r\n",
        "   MpInfo.RunInfo.CEBitMap : 000f\r\n",
        "   MpInfo.RunInfo.SortBB_Source : 19\r\n   MpInfo.RunInfo.SortBB_Source : 2\r\n"
        "   MpInfo.RunInfo.RUN_BB_Threshold : 3\r\n   MpInfo.RunInfo.RUN_SLC_MarkBadLimit : 5\r\n",
        "   MpInfo.MinTemperature :a\r\n   MpInfo.MaxTemperature :50\r\n",
        "   ubAP_APVer1 : 05\r\n   ubAP_APVer2 : 00\r\n",
        "   ubAP_Reserved1 : 0,0,0,0,c8,57,4f,31,\r\n",
        "   ubAP_ScanMaxBad : 200\r\n",
        "   ubAP_WO : W,O,1,2,3,4,5,6,7,8,9,0,1,2,3,4,\r\n",
        "   ubAP_APVer : MVT1.A\r\n",
        "   ubAP_CurrentDate : 2019/5/7 09:03\r\n",
        "   ubAP_GoodMark : MP: OK   QC: OK   BurnIn: none\r\n",
    };
    for (const char* part : expected) {
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
    }
}

// The five bytes are either a three-letter tag with two version numbers, or a packed form in which
// the first byte combines three fields.
struct VersionCase {
    const char* name;
    std::array<uint8_t, 5> bytes;  // 501..505
    const char* expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class ApVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ApVersionTest, DecodesTagOrPackedForm) {
    // The rest of the block stays zero, so the text can depend only on these five bytes.
    std::array<uint8_t, 512> block{};
    std::memcpy(&block[501], GetParam().bytes.data(), 5);
    EXPECT_EQ(report::ApVersionText(block.data()), GetParam().expected);
}

// In the packed form the low two bits of the first byte select the controller, the next three the
// stage and the top three the kind. 0x25 is 001 001 01, giving MV5180L, S1 and IM. In 0x18 the
// stage is 6, which has no name and prints as 00. The next two bytes are the version in decimal.
// The fourth adds a _T part unless it is zero, so 0x1B becomes _T27, and the last one ends the
// firmware text with two digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApVersionTest,
    ::testing::Values(
        VersionCase{"MvtTag", {'M', 'V', 'T', 1, 0x0A}, "MVT1.A"},
        VersionCase{"ApvTag", {'A', 'P', 'V', 0x12, 0x3}, "APV12.3"},
        VersionCase{"PackedVariantOneStageOneKindOne", {0x25, 2, 3, 0, 7}, "MP:MV5180L V0203 FW:S1IM07"},
        VersionCase{"PackedKindTwoWithTestNumber", {0x4B, 10, 1, 0x1B, 5}, "MP:KR3370 V1001_T27 FW:S2H1B05"},
        VersionCase{"PackedUnknownStage", {0x18, 1, 2, 0, 3}, "MP:MV5180 V0102 FW:00ST03"},
        VersionCase{"PackedStageFiveOtherKind", {0x76, 1, 2, 3, 4}, "MP:MV5180 V0102_T3 FW:S5S304"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Only the last digit of the year is stored, so the decade has to be inferred: 9 is taken as 2019
// and 3 as 2023.
TEST(InfoBlockReport, YearDigitPicksTheDecade) {
    std::array<uint8_t, 512> block{};
    block[506] = 0x19;  // January, digit 9
    block[507] = 0x01;
    EXPECT_EQ(report::CurrentDateLine(block.data()), "   ubAP_CurrentDate : 2019/1/1 00:00\r\n");
    block[506] = 0xC3;  // December, digit 3
    block[507] = 0xFF;  // day 31, hour 31, minute 63: shown as stored
    block[508] = 0xFF;
    EXPECT_EQ(report::CurrentDateLine(block.data()), "   ubAP_CurrentDate : 2023/12/31 31:63\r\n");
}

// The first three marks are always listed, as OK or none. The other three appear only when their
// bits are set, so neither 0x03 nor 0x00 mentions them.
TEST(InfoBlockReport, GoodMarkTexts) {
    EXPECT_EQ(report::GoodMarkText(0x03), "MP: OK   QC: OK   BurnIn: none");
    EXPECT_EQ(report::GoodMarkText(0x00), "MP: none   QC: none   BurnIn: none");
    EXPECT_EQ(report::GoodMarkText(0xB7), "MP: OK   QC: OK   BurnIn: OK   PC BurnIn: OK   NTFS: OKUpLoad: OK");
}

}  // namespace

// A blank block (NUL-padded texts) and a garbled one (line ends inside the
// text fields) still give one clean text line per field.
TEST(InfoBlockReport, ControlBytesInTextFieldsStayOutOfTheReport) {
    // Each value fills the whole block, so the text fields and the numeric fields around them are
    // hit at the same time.
    for (const uint8_t fill : {uint8_t{0x00}, uint8_t{'\n'}, uint8_t{'\r'}, uint8_t{0x7F}}) {
        std::array<uint8_t, 512> block{};
        block.fill(fill);
        const std::string text = report::InfoBlock(block.data());
        const auto lines = Lines(text);
        // A line feed or carriage return copied straight into a field could break a line apart;
        // the count must stay the same for each fill.
        ASSERT_EQ(lines.size(), std::size(kLabelsInOrder)) << int(fill);
        for (const auto& line : lines) {
            for (const char c : line) {
                // Tabs are allowed because the report itself starts a line with one. The cast
                // matters where char is signed: bytes from 0x80 up would be negative and count as
                // control characters. 7F lies above this range and so has its own check.
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << int(fill) << ": " << line;
                EXPECT_NE(c, '\x7F') << line;
            }
        }
    }
    std::array<uint8_t, 512> block = HandMadeInfoBlock();
    // The zeros are written out because the literal's length counts here: four letters and twelve
    // zeros make sixteen bytes. Each zero must become a blank between commas, so the list still
    // has sixteen places.
    std::memcpy(&block[476], "WO12\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    block[18] = '\r';  // the serial's second character
    const std::string text = report::InfoBlock(block.data());
    EXPECT_NE(text.find("   ubAP_WO : W,O,1,2, , , , , , , , , , , , ,\r\n"), std::string::npos);
    // The control byte is replaced by a blank and not removed, so the characters after it stay in
    // their positions.
    EXPECT_NE(text.find("   ubSerialNumber : 1 34567890ABCDEFGHIJ\r\n"), std::string::npos);
}
