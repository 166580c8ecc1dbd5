/*
 * Builds CSsdDevice objects in a prepared folder and compares the state, reports, logs and INI
 * records they leave with exact expected values. Settings are written before a device is built,
 * since the station constructor reads them. Report lines count once "START" has opened the report,
 * and WriteErrorReport uses the error code, message and serial number as they stand at the call,
 * so tests set those fields first. Times in the expected texts come from the fixture's clock, 7
 * May 2024 09:03:01, which a test can move through `now`.
 */
#include "device/SsdDevice.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::DeviceTest;
using devtest::kRunFolder;

// Day and time are padded with blanks to two places, so 09:03:01 appears as ( 9: 3: 1). The slot
// number is fixed at 3, so the text fits devices built with the default slot. Blanks before a line
// end belong to the format.
const std::string kHeader =
    std::string(60, '*') + "\r\n"
    "Day: (2024\\ 5\\ 7) Time: ( 9: 3: 1)  SlotNo:3\r\n"
    "MP ver:V2.0a    MPBinType:B17A    RDTBinType:B17A_RDT\r\n"
    "Test Station:MP \r\n"
    "INI file:paramFDB.ini\r\n" +
    std::string(60, '*') + "\r\n";

// ---- construction

struct LogNameCase {
    // The run mode handed to the constructor; `total` and `error` are the file names with their
    // leading backslash, to be joined to the run folder.
    int runMode;
    const char* total;
    const char* error;
};

// GoogleTest finds this by the argument type and shows the run mode of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const LogNameCase& c, std::ostream* os) { *os << c.runMode; }

class LogNamesTest : public DeviceTest, public ::testing::WithParamInterface<LogNameCase> {};

TEST_P(LogNamesTest, RunModeChoosesInitOrDebugLogs) {
    auto device = StationDevice(3, GetParam().runMode);
    EXPECT_EQ(device->m_TotalLogFile, std::string(kRunFolder) + GetParam().total);
    EXPECT_EQ(device->m_ErrorLogFile, std::string(kRunFolder) + GetParam().error);
}

// Modes 1 and 4 log to the Init files, 10 and 0 to the Debug files.
INSTANTIATE_TEST_SUITE_P(Modes, LogNamesTest,
                         ::testing::Values(LogNameCase{1, "\\Total_Init.log", "\\Error_Init.log"},
                                           LogNameCase{4, "\\Total_Init.log", "\\Error_Init.log"},
                                           LogNameCase{10, "\\Total_Debug.log", "\\Error_Debug.log"},
                                           LogNameCase{0, "\\Total_Debug.log", "\\Error_Debug.log"}));

TEST_F(DeviceTest, StationConstructorNamesTheRunFilesAndReadsItsSettings) {
    // Replaces the fixture's param.ini as a whole, so keys it held, such as the current limit, are
    // no longer there when the constructor looks for them.
    WriteFile("param.ini",
              "[Options]\r\nDEVSLP_Control=1\r\nPowerOnDelayTime=25\r\n"
              "[Current Check]\r\nStatistics_StandBy=1\r\n");
    auto device = StationDevice(5, 1);
    EXPECT_EQ(device->m_SlotNo, 5);
    EXPECT_EQ(device->GetSlotDeviceIndex(), 5);
    EXPECT_EQ(device->m_ReportDir, std::string(kRunFolder) + "\\D_Reports\\");
    EXPECT_EQ(device->m_RecordSnFile, std::string(kRunFolder) + "\\SATA_RecordSN.ini");
    EXPECT_EQ(device->m_BinInfoDir, std::string(kRunFolder) + "\\BINInfo\\");
    EXPECT_EQ(device->m_SnSettingFile, "D:\\SATA_Setting.ini");
    EXPECT_EQ(device->m_PcName, "PC01");
    EXPECT_EQ(device->m_MaxCurrent, 400);  // the key is gone from this param.ini
    EXPECT_EQ(device->m_DevSlpControl, 1);
    EXPECT_EQ(device->m_PowerOnDelayCode, 2u);
    EXPECT_EQ(device->m_StandbyCurrentText, "0000");
    EXPECT_EQ(device->m_WRCurrentText, "NoRecord");
    EXPECT_EQ(device->m_ProductionRun, 1);
    EXPECT_EQ(device->m_SwitchBoard, 1);
    EXPECT_EQ(device->m_FwVersion, "0.0");
    EXPECT_EQ(device->m_CodeModeText, "NA");
    EXPECT_EQ(device->m_RegisterBufferSize, 1024u);
    EXPECT_EQ(device->m_PageBuffer1.Size(), CSsdDevice::kPageBuffer1Size);
    EXPECT_EQ(device->m_PageBuffer3.Size(), CSsdDevice::kPageBuffer3Size);
    // A remainder of 0 means that the buffer starts on a 4096-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(device->m_PageBuffer2.Data()) % 4096, 0u);
    EXPECT_EQ(device->Command().DriveNumber(), 5);
}

TEST_F(DeviceTest, MaxCurrentAndSwitchOffDefaults) {
    auto device = StationDevice();
    // The fixture's param.ini sets the limit to 450. The test above gets 400 because its file
    // lacks the key, so the two values tell a setting that was read from the built-in default.
    EXPECT_EQ(device->m_MaxCurrent, 450);
    EXPECT_EQ(device->m_DevSlpControl, 0);
    EXPECT_EQ(device->m_PowerOnDelayCode, 0u);
}

// Four blanks count as no address and lead to the same fallback as a file that does not exist. A
// new device is built for each check because the name is determined during construction.
TEST_F(DeviceTest, BlankMacFallsBackToTheComputerName) {
    WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=    \r\n");
    EXPECT_EQ(StationDevice()->m_PcName, qp::ComputerName());
    std::filesystem::remove(Folder() / "PC_MAC_Address.txt");
    EXPECT_EQ(StationDevice()->m_PcName, qp::ComputerName());
}

TEST_F(DeviceTest, SetTestStationRenamesTheLogs) {
    // Built in mode 10, the device starts with the Debug names. Setting m_RunMode alone renames
    // nothing; SetTestStation derives the names again from the mode valid at that time, which
    // gives Error_Init.log.
    auto device = StationDevice(3, 10);
    device->m_RunMode = 1;
    device->SetTestStation(5);
    EXPECT_EQ(device->m_TestStation, 5);
    EXPECT_EQ(device->m_ErrorLogFile, std::string(kRunFolder) + "\\Error_Init.log");
}

// A current limit of 0 is neither the 450 of param.ini nor the default 400, which shows that no
// settings were read. The page buffers are allocated all the same, and the register buffer is 512
// bytes instead of the station's 1024.
TEST_F(DeviceTest, InterfaceConstructorReadsNothingAndBuildsNoPaths) {
    CSsdDevice production(2, 11, ".\\MP.BIN", 1);
    EXPECT_EQ(production.m_ProductionRun, 1);
    EXPECT_EQ(production.m_SwitchBoard, 1);
    EXPECT_EQ(production.m_BinFilePath, ".\\MP.BIN");
    EXPECT_EQ(production.m_RegisterBufferSize, 512u);
    EXPECT_TRUE(production.m_ReportFolder.empty());
    EXPECT_TRUE(production.m_PcName.empty());
    EXPECT_EQ(production.m_MaxCurrent, 0);

    CSsdDevice page(2, 4, "", 0);
    EXPECT_EQ(page.m_ProductionRun, 0);
    EXPECT_EQ(page.m_SwitchBoard, 0);
    EXPECT_TRUE(page.m_PageBuffer1);
}

// A device without a report folder has no proper place for its reports. Lines, failure blocks and
// temporary lines without a file name must then be dropped instead of ending up as "_Report" files
// in the working folder.
TEST_F(DeviceTest, InterfaceDeviceLeavesNoStrayReportFiles) {
    CSsdDevice page(2, 4, "", 0);
    page.AddReportLine("START", 0);
    page.AddReportLine("step", 0);
    page.m_ErrorCode = "I_x01";
    page.WriteErrorReport();
    page.AddTempReportLine("START", 0, "");
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        EXPECT_EQ(entry.path().filename().string().find("_Report"), std::string::npos)
            << entry.path().filename();
    }
    // A named file is still written.
    page.AddTempReportLine("START", 0, ".\\named.txt");
    EXPECT_TRUE(std::filesystem::exists(Folder() / "named.txt"));
}

TEST_F(DeviceTest, FailedPageBufferIsReportedAndRefusedNotUsed) {
    // Has to exist before the device, because the message comes up while the constructor runs.
    qtest::ScriptedAnswerer answers;
    // One allocation fails, and it is that of m_PageBuffer1; the next buffer is allocated
    // normally. The constructor still completes, so later code meets a device with an empty
    // buffer.
    PageBuffer::FailNextAllocationsForTesting(1);
    auto device = StationDevice();
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Cannot allocate page memory !");
    EXPECT_FALSE(device->m_PageBuffer1);
    EXPECT_EQ(device->m_PageBuffer1.Size(), 0u);
    EXPECT_TRUE(device->m_PageBuffer2);

    // Steps that need a buffer ask here first. An empty one sets the caller's error code and
    // returns false, so the step can stop before it touches the memory.
    EXPECT_FALSE(device->RequirePageBuffer(device->m_PageBuffer1, "I_x59"));
    EXPECT_EQ(device->m_ErrorCode, "I_x59");
    EXPECT_EQ(device->m_ErrorMessage, "Cannot allocate page memory !");
    // Cleared so that an empty code after the next call shows that a usable buffer sets no error.
    device->m_ErrorCode.clear();
    EXPECT_TRUE(device->RequirePageBuffer(device->m_PageBuffer2, "I_x59"));
    EXPECT_TRUE(device->m_ErrorCode.empty());
}

// ---- the report

TEST_F(DeviceTest, PassingRunReportAndPassRecord) {
    // The second argument chooses the form of a line: 0 gives "[ Success ]" before the text, 1
    // indents it by three blanks.
    auto device = StationDevice();
    device->AddReportLine("lost before START", 0);
    device->AddReportLine("START", 0);
    device->AddReportLine("Check ICVer. OK", 0);
    device->AddReportLine("eFuse Info", 1);
    device->m_SerialNumber = "SN0001";
    // Moves the clock between start and end. The header keeps 9 o'clock, while the end line and
    // the key of the pass record carry 10, so both take the time at "END".
    now.hour = 10;
    device->AddReportLine("END", 0);

    EXPECT_EQ(Report(), kHeader +
                            "[ Success ] Check ICVer. OK \r\n"
                            "   eFuse Info \r\n"
                            "[ End ] Time: (10: 3: 1) \r\n");
    EXPECT_EQ(qp::IniReadString("Port-3 PASS", "[2024-05-07 10:03:01]", "", 100,
                                std::string(kRunFolder) + "\\SATA_RecordSN.ini"),
              "SN0001");
    EXPECT_EQ(device->m_LastReportPath, std::string(kRunFolder) + "\\D_Reports\\PC01_3_Report.txt");
}

TEST_F(DeviceTest, StartTruncatesAndForgetsTheSerialNumber) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    device->AddReportLine("first run", 0);
    device->m_SerialNumber = "OLD";
    device->AddReportLine("START", 0);
    // The number belongs to the drive of the last run. If it survived "START", the next drive
    // could be recorded under it.
    EXPECT_TRUE(device->m_SerialNumber.empty());
    EXPECT_EQ(Report(), kHeader);
    device->AddReportLine("END", 0);
    // With no serial number "END" writes no pass record, and as nothing else was recorded the file
    // is not even created.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "Report/04_MP/SATA_RecordSN.ini"));
}

TEST_F(DeviceTest, TemporaryReportDefaultAndNamedFile) {
    auto device = StationDevice();
    device->m_SerialNumber = "KEEP";
    device->AddTempReportLine("START", 0, "");
    device->AddTempReportLine("Read RDT Info from BBT", 0, "");
    // "START" of the temporary report leaves the serial number alone, since the run it belongs to
    // is still going on.
    EXPECT_EQ(device->m_SerialNumber, "KEEP");
    EXPECT_EQ(ReadFile("Report/04_MP/D_Reports/PC01_3_Report_Temp.txt"),
              kHeader + "[ Success ] Read RDT Info from BBT \r\n");

    WriteFile("other.txt", "");
    // A named file is appended to as it is: there was no "START" for it, so the line stands
    // without a header.
    device->AddTempReportLine("x", 1, ".\\other.txt");
    EXPECT_EQ(ReadFile("other.txt"), "   x \r\n");
    EXPECT_EQ(device->m_LastReportPath, ".\\other.txt");
}

TEST_F(DeviceTest, FailureBlockCarriesTheLastCommandOfTheCommandObject) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    device->AddReportLine("Check IO State OK", 0);
    device->m_SerialNumber = "1234";

    // One command that the drive refuses with an I/O fault.
    uint8_t* cdb = device->Command().BeginCdb();
    // The bytes left unset appear as [0] in the expected line, which prints all twelve in
    // hexadecimal without leading zeros.
    cdb[0] = 0x08; cdb[1] = 0xF2; cdb[2] = 0x71; cdb[4] = 0xEC; cdb[10] = 0xA0;
    qtest::ScsiReply fault;
    fault.osError = qp::kErrorIoDevice;
    // The reply must be queued before the command is sent, as it is what the command will receive.
    backend->QueueScsi(fault);
    // The failed command leaves its bytes, the system error 1117 and the registers in the command
    // object, and WriteErrorReport takes them from there. A further command before the report
    // would replace them.
    EXPECT_FALSE(device->Command().SendByClass(CSsdCommand::PathClass::Raw, CSsdCommand::DataPhase::None()));

    device->m_ErrorCode = "I_A24";
    device->m_ErrorMessage = "Wait Device Ready Fail !!";
    device->WriteErrorReport();

    const std::string expected = kHeader +
        "[ Success ] Check IO State OK \r\n"
        "[ Fail ]  Error Message : Wait Device Ready Fail !! \r\n"
        "             Error Code : 0x417 \r\n"
        "             AP Command : [8]-[f2]-[71]-[0]-[ec]-[0]-[0]-[0]-[0]-[0]-[a0]-[0] \r\n"
        "             OS LastError : [ 1117 ] \r\n"
        "             ATA Reg:[0][0][0][0][0][0]\r\n"
        "[ Error End ] Time: ( 9: 3: 1) \r\n";
    EXPECT_EQ(Report(), expected);
    // The copy in Fail_Log is named after the serial number and slot and contains the whole
    // report, including the failure block just written.
    EXPECT_EQ(ReadFile("Report/04_MP/Fail_Log/1234(fail)_3.txt"), expected);
    EXPECT_EQ(qp::IniReadString("Error List", "[2024-05-07 09:03:01]   SlotNo:03   SN:1234", "", 200,
                                device->m_ErrorLogFile),
              "0x417:Wait Device Ready Fail !!");
    // The error log also holds a sample entry that explains the form of the others. Tests that
    // count its keys therefore expect one more than the number of failures.
    EXPECT_EQ(qp::IniReadString("Error List", "[Year-Month-Day Hour:Min:Sec]   SlotNo:No   SN:xxxxx", "",
                                200, device->m_ErrorLogFile),
              "--Error_Code:Error_Msg");
    EXPECT_EQ(qp::IniReadString("Port-3 Error", "[2024-05-07 09:03:01]", "", 100, device->m_RecordSnFile),
              "1234");
}

TEST_F(DeviceTest, TimedOutCommandHasNoRegisterLineAndUnknownCodeIsFFF) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    uint8_t* cdb = device->Command().BeginCdb();
    cdb[0] = 0x08; cdb[1] = 0xF2; cdb[2] = 0xA0;
    qtest::ScsiReply timeout;
    // Error 121 is a timeout: the drive gave no answer, so there are no registers to print and the
    // report leaves that line out.
    timeout.osError = qp::kErrorSemTimeout;
    backend->QueueScsi(timeout);
    device->Command().SendByClass(CSsdCommand::PathClass::Raw, CSsdCommand::DataPhase::None());
    device->m_ErrorCode = "Q_Z99";
    device->m_ErrorMessage = "odd";
    device->WriteErrorReport();
    const std::string report = Report();
    EXPECT_NE(report.find("             Error Code : 0xFFF \r\n"), std::string::npos);
    EXPECT_NE(report.find("             OS LastError : [ 121 ] \r\n"), std::string::npos);
    EXPECT_EQ(report.find("ATA Reg"), std::string::npos);
    // An empty serial number: the copy's name begins with "(fail)_", the record is empty.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "Report/04_MP/Fail_Log/(fail)_3.txt"));
    // The default "x" tells an entry with an empty value from no entry at all: an empty result
    // means that the key was written.
    EXPECT_EQ(qp::IniReadString("Port-3 Error", "[2024-05-07 09:03:01]", "x", 100, device->m_RecordSnFile), "");
}

TEST_F(DeviceTest, TwoFailuresInOneSecondKeepBothRecords) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    device->m_SerialNumber = "1234";
    device->m_ErrorCode = "I_x05";
    device->m_ErrorMessage = "first";
    device->WriteErrorReport();
    device->m_ErrorCode = "I_x06";
    device->m_ErrorMessage = "second";
    device->WriteErrorReport();

    // Both failures have the same second, slot and serial number and thus the same key. The later
    // one gets " (2)" appended; otherwise it would overwrite the first.
    const std::string key = "[2024-05-07 09:03:01]   SlotNo:03   SN:1234";
    EXPECT_EQ(qp::IniReadString("Error List", key, "", 200, device->m_ErrorLogFile), "0x404:first");
    EXPECT_EQ(qp::IniReadString("Error List", key + " (2)", "", 200, device->m_ErrorLogFile), "0x405:second");
    EXPECT_EQ(qp::IniKeyNames("Port-3 Error", device->m_RecordSnFile).size(), 2u);
}

TEST_F(DeviceTest, SerialNumberFromTheDriveCannotLeaveTheFailLogFolder) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    // The backslashes and dots would lead a file name out of the folder, while "=" and the
    // carriage return would split or end an INI line.
    device->m_SerialNumber = "..\\..\\evil=1\r";
    device->m_ErrorCode = "I_x05";
    device->m_ErrorMessage = "x";
    device->WriteErrorReport();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder() / "Report/04_MP/Fail_Log")) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].find('/'), std::string::npos);
    EXPECT_EQ(names[0].find(".."), std::string::npos);
    // The sample entry and one failure make two keys. A number that broke the line would change
    // this count.
    EXPECT_EQ(qp::IniKeyNames("Error List", device->m_ErrorLogFile).size(), 2u);
    EXPECT_EQ(qp::IniKeyNames("Port-3 Error", device->m_RecordSnFile).size(), 1u);
}

TEST_F(DeviceTest, TwentyFourSlotsFailingAtOnceLoseNoRecord) {
    constexpr int kSlots = 24;
    constexpr int kFailuresEach = 4;
    std::vector<std::thread> workers;
    for (int slot = 1; slot <= kSlots; ++slot) {
        // `slot` is captured by value because the loop variable moves on while the thread runs.
        // Every thread has its own device, but all of them write to the same error log and record
        // file.
        workers.emplace_back([this, slot] {
            auto device = StationDevice(slot, 1);
            device->AddReportLine("START", 0);
            device->m_SerialNumber = "SN" + std::to_string(slot);
            // The clock stands still, so the four failures of a slot would share one key. They
            // survive through the numbered suffixes, which must be chosen correctly while other
            // slots write to the same file.
            for (int i = 0; i < kFailuresEach; ++i) {
                device->m_ErrorCode = "I_x05";
                device->m_ErrorMessage = "failure " + std::to_string(i);
                device->WriteErrorReport();
            }
        });
    }
    for (auto& worker : workers) worker.join();

    const std::string errorLog = std::string(kRunFolder) + "\\Error_Init.log";
    const std::string recordSn = std::string(kRunFolder) + "\\SATA_RecordSN.ini";
    // One sample entry and 24 * 4 failures make 97 keys. A lost update between two writers would
    // lower the count.
    EXPECT_EQ(qp::IniKeyNames("Error List", errorLog).size(), 1u + kSlots * kFailuresEach);
    for (int slot = 1; slot <= kSlots; ++slot) {
        EXPECT_EQ(qp::IniKeyNames("Port-" + std::to_string(slot) + " Error", recordSn).size(),
                  static_cast<std::size_t>(kFailuresEach))
            << "slot " << slot;
    }
}

// Kind 0 goes to the idle file, 1 to the WR file and 3 to the burn-in file. Text is appended
// without change, so the caller supplies the line ends.
TEST_F(DeviceTest, CurrentLogsByKind) {
    auto device = StationDevice(7);
    device->AppendCurrentLog("12.50\r\n", 0);
    device->AppendCurrentLog("13.00\r\n", 0);
    device->AppendCurrentLog("99.00\r\n", 1);
    device->AppendCurrentLog("1.00\r\n", 3);
    device->AppendCurrentLog("lost\r\n", 2);
    EXPECT_EQ(ReadFile("7_IdleCurrent.txt"), "12.50\r\n13.00\r\n");
    EXPECT_EQ(ReadFile("7_WRCurrent.txt"), "99.00\r\n");
    EXPECT_EQ(ReadFile("7_BurnIn.txt"), "1.00\r\n");
    // Three of the eight entries are the logs written above; the other five were there without
    // them. The number has to be adapted when the fixture puts more into the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 8)
        << "kind 2 must write nothing";
}

TEST_F(DeviceTest, SettingsSmartAndInfoBlockGoIntoTheReport) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    device->WriteReportSettings();
    // The byte after the ID is the lowest one: 0x10, 0x27 is read as 0x2710. The returned text
    // shows it in short form, the report line with sixteen digits.
    uint8_t smart[512] = {0x09, 0x10, 0x27};
    EXPECT_EQ(device->WriteSmartReport(smart), "Smart ID*09 : (2710)*");
    uint8_t info[512] = {'M', 'o', 'r', 'v', 'e', 'k'};
    device->WriteInfoBlockReport(info);

    const std::string report = Report();
    const std::size_t settings = report.find("[MPToolSetting]\r\nBuildVersion=V2.0a \r\n");
    const std::size_t fdb = report.find("[ParamFDB]\r\nFlh_Type= \r\n");
    // The blank before the line end tells this row of stars from those of the header, which have
    // none.
    const std::size_t stars = report.find(std::string(60, '*') + " \r\n");
    const std::size_t smartLine = report.find("   Smart ID - 09 : 0000000000002710\r\n");
    const std::size_t infoLine = report.find("   u8bMorvekInfoMark : Morvek\r\n");
    // The positions are compared in a chain, so the parts must appear in the order in which they
    // were written: settings, stars, SMART values, info block.
    ASSERT_NE(settings, std::string::npos);
    EXPECT_LT(settings, fdb);
    EXPECT_LT(fdb, stars);
    EXPECT_LT(stars, smartLine);
    EXPECT_LT(smartLine, infoLine);
    EXPECT_NE(report.find("   ubAP_GoodMark : MP: none   QC: none   BurnIn: none\r\n"), std::string::npos);
}

TEST_F(DeviceTest, MergeFilesTheReportWithFoldedRows) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    device->AddReportLine("     CENo_0/Die_0-> 10", 1);
    device->AddReportLine("     CENo_0/Die_1-> 11", 1);
    // The target folder is created before the merge.
    std::filesystem::create_directories(Folder() / "Log");
    device->MergeBadBlockListFile(device->ReportPath(), ".\\Log\\PC01_3_Report.txt");
    const std::string merged = ReadFile("Log/PC01_3_Report.txt");
    // The report indents the rows by three blanks in addition to the five in the text, which makes
    // eight. Folding keeps that indent for the first row and joins the second to it with one
    // blank.
    EXPECT_NE(merged.find("        CENo_0/Die_0-> 10 CENo_0/Die_1-> 11"), std::string::npos);
    // The merged text ends with the last value, without a line end.
    EXPECT_EQ(merged.substr(merged.size() - 2), "11");
}

TEST_F(DeviceTest, SlotViewReceivesWhatTheDeviceShows) {
    // Declared before the device and therefore destroyed after it, so the pointer the device holds
    // stays valid for its whole life.
    qtest::RecordingSlotView view;
    auto device = StationDevice(3, 1, &view);
    device->ShowSlotColors(0, 0xFFFF);
    device->ShowSlotFontSize(20, 10);
    device->ShowSlotText("Check IO State");
    device->ShowElapsedText("00:12");
    device->ShowProgressRange(0, 100);
    device->ShowProgressPosition(40);
    EXPECT_EQ(view.StatusText(), "Check IO State");
    EXPECT_EQ(view.ElapsedText(), "00:12");
    EXPECT_EQ(view.ProgressPosition(), 40);
    // One call reaches the view for each of the six Show calls, so nothing is dropped, doubled or
    // merged on the way.
    ASSERT_EQ(view.Calls().size(), 6u);
    EXPECT_EQ(view.Calls()[0].second, 0xFFFF);

    CSsdDevice silent(1, 4, "", 0);  // no view: nothing to write to, nothing breaks
    silent.ShowSlotText("x");
}

}  // namespace
