// A drive whose report or records could not be written does not pass: full
// disks, read-only run folders and files that vanish under a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "device/OperatorServices.h"
#include "device/RunRecord.h"
#include "device/SsdDevice.h"
#include "platform/Ini.h"
#include "tests/device/DeviceFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"

namespace {

using devtest::DeviceTest;
using devtest::kRunFolder;

// The run folder is spelled here as the settings spell it, with backslashes; on the disk it is
// Report/04_MP below the test folder, so a test may reach one file by either form.
const std::string kRecordSn = std::string(kRunFolder) + "\\SATA_RecordSN.ini";
const std::string kErrorLog = std::string(kRunFolder) + "\\Error_Init.log";
// This key holds only for slot 3, serial SN77 and a clock reading 09:03:01, so a test using it
// must build slot 3 and set that serial before "END".
const std::string kFailKey = "[2024-05-07 09:03:01]   SlotNo:03   SN:SN77";

class WriteFailureTest : public DeviceTest {
protected:
    // Walks the whole test folder, not just the run folder, so a temporary file left beside any
    // settings or log file is found. Full paths are returned so that a failing check can print
    // one.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
            if (entry.path().filename().string().ends_with(".tmp")) names.push_back(entry.path().string());
        }
        return names;
    }
};

TEST_F(WriteFailureTest, PassingRunWithALostReportLineEndsFailedNamingTheFile) {
    qtest::RecordingSlotView view;
    auto device = StationDevice(3, 1, &view);
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->WriteFailedInRun());
    std::filesystem::remove(Folder() / "Report/04_MP/D_Reports/PC01_3_Report.txt");  // gone under the run
    // The loss is noticed by the next line written, not by the removal itself. The run goes on
    // with the failure merely remembered; the error code is checked only after "END".
    device->AddReportLine("Check IO State OK", 0);
    EXPECT_TRUE(device->WriteFailedInRun());
    EXPECT_EQ(device->m_WriteFailurePath, std::string(kRunFolder) + "\\D_Reports\\PC01_3_Report.txt");
    // The serial is set before "END" because that step files the run under it: SN77 must turn up
    // in the Error section, and the PASS section must stay without keys.
    device->m_SerialNumber = "SN77";
    device->AddReportLine("END", 0);

    EXPECT_EQ(device->m_ErrorCode, "A_x08");
    EXPECT_NE(device->m_ErrorMessage.find("PC01_3_Report.txt"), std::string::npos) << device->m_ErrorMessage;
    EXPECT_EQ(view.StatusText(), device->m_ErrorMessage);
    EXPECT_EQ(qp::IniReadString("Error List", kFailKey, "", 400, kErrorLog), "0x707:" + device->m_ErrorMessage);
    EXPECT_TRUE(qp::IniKeyNames("Port-3 PASS", kRecordSn).empty());
    EXPECT_EQ(qp::IniReadString("Port-3 Error", "[2024-05-07 09:03:01]", "", 100, kRecordSn), "SN77");

    // The next run starts clean.
    device->AddReportLine("START", 0);
    // "START" drops the remembered failure. The clock still reads the same second, yet SN78 gets
    // the plain time key, because SN77 was filed in another section and key names clash only
    // within one.
    EXPECT_FALSE(device->WriteFailedInRun());
    device->m_SerialNumber = "SN78";
    device->AddReportLine("END", 0);
    EXPECT_EQ(qp::IniReadString("Port-3 PASS", "[2024-05-07 09:03:01]", "", 100, kRecordSn), "SN78");
}

// Report lines go to the disk once per step: a step whose lines cannot be
// flushed (a pipe in the report's place takes the bytes but no flush) is a
// lost write, and the run ends failed at "END" naming the file.
TEST_F(WriteFailureTest, StepWhoseLinesCannotBeFlushedFailsTheRun) {
    qtest::RecordingSlotView view;
    auto device = StationDevice(3, 1, &view);
    device->AddReportLine("START", 0);
    const std::filesystem::path report = Folder() / "Report/04_MP/D_Reports/PC01_3_Report.txt";
    std::filesystem::remove(report);
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    // A reading end must be open before the report is written: opening a pipe for writing
    // otherwise waits for a reader or fails. O_NONBLOCK lets this open return at once though no
    // writer exists yet. Written bytes then fit in the pipe's buffer, and only the flush is
    // refused.
    const int reader = ::open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    device->AddReportLine("Scan all ID :", 1);
    EXPECT_FALSE(device->WriteFailedInRun());  // in the file; the step has not ended
    // The last argument 0 ends the step and brings on the flush, so the failure shows here
    // although both lines were accepted by the pipe.
    device->AddReportLine("Check IO State OK", 0);
    EXPECT_TRUE(device->WriteFailedInRun());
    EXPECT_EQ(device->m_WriteFailurePath, std::string(kRunFolder) + "\\D_Reports\\PC01_3_Report.txt");
    // The word "flush" tells this failure from a refused open or write, which would also set the
    // flag and the path.
    EXPECT_NE(device->m_WriteFailureText.find("flush"), std::string::npos) << device->m_WriteFailureText;
    ::close(reader);
    std::filesystem::remove(report);  // the failure block's copy then finds no pipe to wait on
    device->m_SerialNumber = "SN77";
    device->AddReportLine("END", 0);

    EXPECT_EQ(device->m_ErrorCode, "A_x08");
    EXPECT_NE(device->m_ErrorMessage.find("PC01_3_Report.txt"), std::string::npos) << device->m_ErrorMessage;
    EXPECT_EQ(view.StatusText(), device->m_ErrorMessage);
    EXPECT_TRUE(qp::IniKeyNames("Port-3 PASS", kRecordSn).empty());
}

// A full disk, made with a file-size limit: the report keeps no fragment of
// the line that did not fit, the run ends failed with the message in the
// slot and the Error log, and a settings file too big to be rewritten stays
// as it was.
TEST_F(WriteFailureTest, FullDiskEndsTheRunFailedAndLeavesNoFragment) {
    const std::string records = "[Port-1 PASS]\r\n" + std::string(3000, ';') + "\r\n";
    WriteFile("Report/04_MP/SATA_RecordSN.ini", records);
    std::string reportBefore;
    // The size limit applies to the whole process, so it is set in a child; the parent can then
    // read the results and clean up without it. The expected 0 is the child's result.
    EXPECT_EQ(qtest::RunInChild([&] {
                  qtest::RecordingSlotView view;
                  auto device = StationDevice(3, 1, &view);
                  device->AddReportLine("START", 0);
                  device->AddReportLine("Check IO State OK", 0);
                  // Forty bytes are left, while the next line's text alone has 59 characters, so
                  // it can be written only in part. The limit counts for each file separately,
                  // which is why the short Error log can still take its entry.
                  qtest::LimitFileSize(static_cast<long>(Report().size()) + 40);
                  device->AddReportLine("Verify param.ini OK, every value as the parameter file asks", 0);
                  device->m_SerialNumber = "SN77";
                  device->AddReportLine("END", 0);
                  EXPECT_TRUE(device->WriteFailedInRun());
                  EXPECT_EQ(device->m_ErrorCode, "A_x08");
                  EXPECT_NE(device->m_ErrorMessage.find("PC01_3_Report.txt"), std::string::npos);
                  // "too large" comes from the system's text for a write beyond the file-size
                  // limit, so the message must carry the cause as well as the path.
                  EXPECT_NE(device->m_ErrorMessage.find("too large"), std::string::npos) << device->m_ErrorMessage;
                  EXPECT_EQ(view.StatusText(), device->m_ErrorMessage);
              }),
              0);
    const std::string report = Report();
    // The report must end with the last complete line, line break included. This rules out a
    // fragment of the refused line and also anything added by "END".
    EXPECT_TRUE(report.ends_with("[ Success ] Check IO State OK \r\n")) << report;
    EXPECT_EQ(report.find("Verify param.ini"), std::string::npos);
    const std::string logged = qp::IniReadString("Error List", kFailKey, "", 400, kErrorLog);
    EXPECT_TRUE(logged.starts_with("0x707:Report or record not written: ")) << logged;
    // Compared byte for byte: the new record is lost, but the old ones survive, and the next check
    // shows that the attempt left no temporary file.
    EXPECT_EQ(ReadFile("Report/04_MP/SATA_RecordSN.ini"), records);
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
}

TEST_F(WriteFailureTest, ReadOnlyRunFolderKeepsTheStationFromStarting) {
    // Mode 0555 still lets the folder be listed and entered; only creating files in it is refused.
    std::filesystem::permissions(Folder() / "Report/04_MP/D_Reports", std::filesystem::perms(0555));
    EXPECT_EQ(qtest::RunInChild([] {
                  // A privileged user passes over mode bits, so the override is given up first.
                  // This happens in the child because the parent still has to restore the folder's
                  // mode and run the second half.
                  qtest::DropFilePermissionOverride();
                  qtest::ScriptedAnswerer answerer;
                  EXPECT_FALSE(device::SetupReportFolders(kRunFolder, kErrorLog));
                  // Exactly one message is required, and the fatal check also guards the access to
                  // element 0 below.
                  ASSERT_EQ(answerer.Count(), 1u);
                  const std::string text = answerer.Messages()[0].text;
                  EXPECT_NE(text.find(std::string(kRunFolder) + "\\D_Reports"), std::string::npos) << text;
                  EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
              }),
              0);
    std::filesystem::permissions(Folder() / "Report/04_MP/D_Reports", std::filesystem::perms(0755));
    qtest::ScriptedAnswerer answerer;
    EXPECT_TRUE(device::SetupReportFolders(kRunFolder, kErrorLog));
    EXPECT_EQ(answerer.Count(), 0u);
    // The probe leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(Folder() / "Report/04_MP/D_Reports"));
}

TEST_F(WriteFailureTest, ErrorLogThatCannotBeWrittenKeepsTheStationFromStarting) {
    // The report folder exists and can be written, so the log is the only obstacle and the message
    // must name it.
    std::filesystem::create_directories(Folder() / "Other/D_Reports");
    std::filesystem::create_directories(Folder() / "Other/Error_Init.log");  // a folder in the log's place
    qtest::ScriptedAnswerer answerer;
    EXPECT_FALSE(device::SetupReportFolders(".\\Other", ".\\Other\\Error_Init.log"));
    ASSERT_EQ(answerer.Count(), 1u);
    EXPECT_NE(answerer.Messages()[0].text.find("Error_Init.log"), std::string::npos);
}

TEST_F(WriteFailureTest, SerialNumberKeepsItsTextInTheRecords) {
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    // The serial mixes path characters, quotes, an equals sign and a trailing carriage return. As
    // a value it keeps all but the carriage return; as part of a key its "=" also becomes "_",
    // since "=" ends a key in an ini file.
    device->m_SerialNumber = "SN/01\\A..B=7'x'\r";
    device->m_ErrorCode = "I_x05";
    device->m_ErrorMessage = "x";
    device->WriteErrorReport();
    EXPECT_EQ(qp::IniReadString("Port-3 Error", "[2024-05-07 09:03:01]", "", 100, kRecordSn), "SN/01\\A..B=7'x'");
    EXPECT_EQ(qp::IniKeyNames("Error List", kErrorLog).back(), "[2024-05-07 09:03:01]   SlotNo:03   SN:SN/01\\A..B_7'x'");
    EXPECT_FALSE(device->WriteFailedInRun());
}

TEST_F(WriteFailureTest, RecordsOfOneSecondKeepEveryOne) {
    // All three records ask for the same key. The first gets it plain and the later ones get "
    // (2)" and " (3)", so SN2, the third written, is read back under " (3)".
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(device::WriteRunRecord(kRecordSn, "Port-1 PASS", "[2024-05-07 09:03:01]", "SN" + std::to_string(n)));
    EXPECT_EQ(qp::IniKeyNames("Port-1 PASS", kRecordSn),
              (std::vector<std::string>{"[2024-05-07 09:03:01]", "[2024-05-07 09:03:01] (2)", "[2024-05-07 09:03:01] (3)"}));
    EXPECT_EQ(qp::IniReadString("Port-1 PASS", "[2024-05-07 09:03:01] (3)", "", 20, kRecordSn), "SN2");
    // The explicit length 7 keeps the zero byte and the "d" after it; a plain literal would stop
    // at "c". The carriage return, line feed and zero each become one space.
    EXPECT_EQ(device::ValueText(std::string("a\rb\nc\0d", 7)), "a b c d");
    EXPECT_EQ(device::KeyText("SN:a=b"), "SN:a_b");
}

}  // namespace
