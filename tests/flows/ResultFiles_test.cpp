/*
 * Runs slot jobs against a temporary folder and a test clock, then compares the files they leave
 * behind with expected text. A test sets the station and the settings first, then hands the job a
 * small procedure that fills in the device's fields and returns the verdict. Run carries that
 * procedure out and writes the records, so files are read back only after it returns. The checksum
 * and the grouped writes beneath the results list are tested on their own first, without a job.
 * Later tests put a file or a folder in the way of a record to see how the job reports the loss.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "flows/SlotTestJob.h"
#include "platform/FileReplace.h"
#include "platform/Ini.h"
#include "tests/flows/FlowsFixture.h"
#include "tests/support/ScriptedAnswerer.h"

namespace {

using flowtest::FlowsTest;

// CRC-16/MODBUS bit by bit: the oracle of the table-driven checksum.
uint16_t ModbusCrc(const std::vector<std::string>& lines) {
    // The register starts at all ones and is carried from line to line, so the result equals that
    // of the lines joined together. Line ends are not fed in, which is why callers pass the bare
    // text.
    uint16_t crc = 0xFFFF;
    for (const std::string& line : lines) {
        for (unsigned char byte : line) {
            crc ^= byte;
            // 0xA001 is the bit-reversed form of the polynomial 0x8005, as fits a register that
            // shifts right and takes the low bit first.
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        }
    }
    return crc;
}

class ChecksumTest : public qtest::TempFolderTest {};

TEST_F(ChecksumTest, CountsEveryLineButEmptyAndCommentLines) {
    WriteFile("a.txt", "123456789");
    // 0x4B37 is the published check value of CRC-16/MODBUS for the digits 1 to 9, so this pins the
    // algorithm independently of the helper above.
    EXPECT_EQ(ComputeResultsChecksum(".\\a.txt"), 0x4B37);
    WriteFile("b.txt", "[Base Info]\r\n");
    EXPECT_EQ(ComputeResultsChecksum(".\\b.txt"), 0x2a9c);
    // Checks the oracle against the same constant, so that the later comparison with it means
    // something.
    EXPECT_EQ(ModbusCrc({"[Base Info]"}), 0x2a9c);
    // Blank lines, a comment and a bare "//" surround the one line that counts, so the sum must
    // equal that of b.txt.
    WriteFile("c.txt", "\r\n// a comment\r\n[Base Info]\r\n\r\n//\r\n");
    EXPECT_EQ(ComputeResultsChecksum(".\\c.txt"), 0x2a9c);
    WriteFile("d.txt", "[Base Info]\nWorkOrder=W1\n");  // LF-only ends count the same
    EXPECT_EQ(ComputeResultsChecksum(".\\d.txt"), ModbusCrc({"[Base Info]", "WorkOrder=W1"}));
}

TEST_F(ChecksumTest, UnreadableFileGivesOne) {
    EXPECT_EQ(ComputeResultsChecksum(".\\missing.txt"), 1);
    // A folder of that name exists but cannot be read as a file, so it has to end in the same 1 as
    // a missing path.
    std::filesystem::create_directory(Folder() / "folder.txt");
    EXPECT_EQ(ComputeResultsChecksum(".\\folder.txt"), 1);
}

// ---- the results list's lines, queued by slots under the run-files lock

class GroupedWritesTest : public qtest::TempFolderTest {
protected:
    static GroupedRunFileWrites::Edit Line(std::string key) {
        // The key is captured by copy because the edit runs later, inside a Wait, when the
        // argument of Line is long gone. WriteString's result is passed on so that a refused key
        // fails its own ticket.
        return [key](qp::IniTransaction& file) { return file.WriteString("Results List", key, "x"); };
    }
};

TEST_F(GroupedWritesTest, QueuedWritesLandTogetherInQueueOrderAtTheFirstWait) {
    GroupedRunFileWrites writes;
    const uint64_t a = writes.Add(".\\list.txt", Line("a"));
    const uint64_t b = writes.Add(".\\list.txt", Line("b"));
    const uint64_t c = writes.Add(".\\other.txt", Line("c"));
    // Add only queues: nothing may reach the disk before somebody waits.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "list.txt"));
    // The last one's wait writes the ones before it too.
    EXPECT_TRUE(writes.Wait(b));
    EXPECT_EQ(ReadFile("list.txt"), "[Results List]\r\na=x\r\nb=x\r\n");
    // The wait was for b, yet the write queued after it, to another file, is done too. The first
    // wait empties the whole queue and does not stop at its own ticket.
    EXPECT_EQ(ReadFile("other.txt"), "[Results List]\r\nc=x\r\n");
    // These two were already written by b's wait, so their tickets must still give the stored
    // outcome when asked for later.
    EXPECT_TRUE(writes.Wait(a));
    EXPECT_TRUE(writes.Wait(c));
    // The queue stays usable after it was emptied, and a later batch adds to the section already
    // in the file instead of replacing it.
    const uint64_t d = writes.Add(".\\list.txt", Line("d"));
    EXPECT_TRUE(writes.Wait(d));
    EXPECT_EQ(ReadFile("list.txt"), "[Results List]\r\na=x\r\nb=x\r\nd=x\r\n");
}

// A file that cannot be replaced fails every write queued for it, each
// waiter with the reason; a refused write fails alone.
TEST_F(GroupedWritesTest, FailedReplacementFailsEveryWriteOfItsFile) {
    // A folder under the target's name makes the replacement of list.txt impossible.
    std::filesystem::create_directory(Folder() / "list.txt");
    GroupedRunFileWrites writes;
    const uint64_t a = writes.Add(".\\list.txt", Line("a"));
    const uint64_t b = writes.Add(".\\list.txt", Line("b"));
    const uint64_t fine = writes.Add(".\\fine.txt", Line("c"));
    // The equals sign would end the key early in an INI line, so this edit is refused while its
    // neighbour in the same file goes through.
    const uint64_t refused = writes.Add(".\\fine.txt", Line("d=e"));
    EXPECT_FALSE(writes.Wait(b));
    EXPECT_NE(qp::LastFileError().find("list.txt"), std::string::npos) << qp::LastFileError();
    // The reason is cleared so that the wait for a has to supply it again; otherwise the text left
    // by b's wait would satisfy the check.
    qp::SetLastFileError("");
    EXPECT_FALSE(writes.Wait(a));
    EXPECT_NE(qp::LastFileError().find("list.txt"), std::string::npos) << qp::LastFileError();
    EXPECT_TRUE(writes.Wait(fine));
    EXPECT_FALSE(writes.Wait(refused));
    EXPECT_EQ(ReadFile("fine.txt"), "[Results List]\r\nc=x\r\n");
}

class ResultFilesTest : public FlowsTest {
protected:
    void SetUp() override {
        FlowsTest::SetUp();
        // The blanks around WO77 and after the .bin name are deliberate: the expected lines hold
        // the values trimmed. They also hold only the last part of the firmware path, so both
        // entries carry a folder.
        WriteFile("param.ini",
                  "[General Info]\r\nMaxCurrent=450\r\nWorkingNo= WO77 \r\n"
                  "[Device Info]\r\nISP_MPBINCode=.\\Bin\\MP_B17A.bin  \r\nISP_RDTBINCode=C:\\fw\\RDT_1.bin\r\n");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address= 0011223344AB \r\n");
    }
    // The report names the PC by its MAC text.
    std::string Report(int slot) const {
        return ReadFile("Report/04_MP/D_Reports/0011223344AB_" + std::to_string(slot) + "_Report.txt");
    }

    // The smallest passing procedure: it sets just the two device fields that show up in the
    // results line and returns true as the verdict.
    static bool Passing(CSlotTestJob& job, const char* serial) {
        job.Device()->m_SerialNumber = serial;
        job.Device()->m_TesterFwVersion = "3.09";
        return true;
    }
    static bool Failing(CSlotTestJob& job, const char* serial) {
        job.Device()->m_SerialNumber = serial;
        job.Device()->m_TesterFwVersion = "3.09";
        // Code and message are set before FrameFail, so that they are in place when the failure is
        // framed; both then appear at the end of the results line.
        job.Device()->m_ErrorCode = "M_T54";
        job.Device()->m_ErrorMessage = "Capacity is not match!!";
        return job.FrameFail(true, false);
    }
};

TEST_F(ResultFilesTest, ResultsListHoldsALinePerDriveAndItsChecksum) {
    Job(3, [](CSlotTestJob& job) { return Passing(job, "SN3"); })->Run(0);
    // The clock moves only when a test moves it, so each run starts and ends in the same second
    // and this run's key reads 09:03:09 twice.
    now.second = 9;
    Job(12, [](CSlotTestJob& job) { return Failing(job, "SN12"); })->Run(0);

    // The placeholder is filled from the file itself further down, so the comparison covers
    // everything except the checksum's value. 44AB in the first line is the end of the PC's MAC
    // text.
    std::string body =
        "WO77\\MP\\44AB\\\r\n"
        "[Base Info]\r\nWorkOrder=WO77\r\nChecksum=%s\r\n"
        "[Results List]\r\n"
        "[2024/05/07_09:03:01~09:03:01,03]=0,Tester_03,3.09,V2.0a(Normal),MP_B17A.bin,SN3,0,NoRecord,NoRecord,Pass\r\n"
        "[2024/05/07_09:03:09~09:03:09,12]=0,Tester_12,3.09,V2.0a(Normal),MP_B17A.bin,SN12,0,NoRecord,NoRecord,"
        "Fail,M_T54,Capacity is not match!!\r\n";
    const std::string file = ReadFile("Report/04_MP/WO_WO77_MP.txt");
    // The checksum covers the file as it was with the previous checksum in it.
    const std::size_t at = file.find("Checksum=");
    ASSERT_NE(at, std::string::npos) << file;
    // Skips the 9 characters of "Checksum=" and takes four digits. Were the value written shorter,
    // the slice would reach into the line end and the check for hex digits would catch it.
    const std::string checksum = file.substr(at + 9, 4);
    body.replace(body.find("%s"), 2, checksum);
    EXPECT_EQ(file, body);
    EXPECT_EQ(checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Two runs (two programs on one folder, or a rerun within the second) on the
// same slot, start and end second: both lines stay.
TEST_F(ResultFilesTest, TwoRunsWritingTheSameKeyKeepBothLines) {
    Job(5, [](CSlotTestJob& job) { return Passing(job, "SNA"); })->Run(0);
    // Same slot and an unmoved clock give the same key. In an INI section a second write to one
    // key would replace the first, so this line must come out with " (2)" after the bracket.
    Job(5, [](CSlotTestJob& job) { return Failing(job, "SNB"); })->Run(0);
    const std::string file = ReadFile("Report/04_MP/WO_WO77_MP.txt");
    EXPECT_NE(file.find("[2024/05/07_09:03:01~09:03:01,05]=0,Tester_05,3.09,V2.0a(Normal),MP_B17A.bin,SNA,"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("[2024/05/07_09:03:01~09:03:01,05] (2)=0,Tester_05,3.09,V2.0a(Normal),MP_B17A.bin,SNB,"),
              std::string::npos)
        << file;
}

TEST_F(ResultFilesTest, EachStationWritesItsOwnKindFile) {
    struct KindCase {
        const char* station;
        const char* file;
        const char* firmware;
        const char* firstText;  // "Init" names the QC file only; its first text says "QC"
    };
    const KindCase cases[] = {
        {"RDT", "WO_WO77_RDTtest.txt", "RDT_1.bin", "WO77\\RDTtest\\"},
        {"QC", "WO_WO77_Init.txt", "MP_B17A.bin", "WO77\\QC\\"},
        {"ScanBB", "WO_WO77_ScanBB.txt", "MP_B17A.bin", "WO77\\ScanBB\\"},
    };
    int slot = 1;
    for (const KindCase& c : cases) {
        SetStation(c.station);
        // The burn-in station runs in mode 1 and the other two in mode 4. RDT also takes its
        // firmware name from ISP_RDTBINCode, where the others show the ISP_MPBINCode file.
        const int32_t mode = std::string(c.station) == "RDT" ? 1 : 4;
        Job(slot, [](CSlotTestJob& job) { return Passing(job, "SNK"); }, mode)->Run(0);
        const std::string file = ReadFile(std::string("Report/04_MP/") + c.file);
        EXPECT_NE(file.find(std::string(",") + c.firmware + ",SNK,"), std::string::npos) << c.station << file;
        // A reverse search limited to position 0 succeeds only if the file begins with this text.
        EXPECT_EQ(file.rfind(c.firstText, 0), 0u) << file;
        ++slot;
    }
    // None of the three stations may fall back to the MP list.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "Report/04_MP/WO_WO77_MP.txt"));
}

// The burn-in time field carries the time the burn-in log reader found.
TEST_F(ResultFilesTest, ResultsLineCarriesTheBurnInTime) {
    SetStation("RDTResult");
    Job(3, [](CSlotTestJob& job) {
        job.Device()->m_RdtTotalSeconds = 14400;
        return Passing(job, "SNR");
    })->Run(0);
    // This drive never gets a burn-in time, so its field must read 0 and must not carry over the
    // 14400 of the run before.
    Job(4, [](CSlotTestJob& job) { return Passing(job, "SNS"); })->Run(0);
    const std::string file = ReadFile("Report/04_MP/WO_WO77_Init.txt");
    EXPECT_NE(file.find(",SNR,14400,"), std::string::npos) << file;
    EXPECT_NE(file.find(",SNS,0,"), std::string::npos) << file;
}

TEST_F(ResultFilesTest, EraseAllWritesNoResultsLine) {
    SetStation("EraseAll");
    // A failing drive is used, so not even a failure may leave a results line or a summary folder
    // at this station.
    Job(2, [](CSlotTestJob& job) { return Failing(job, "SNE"); })->Run(0);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "Report/04_MP/WO_WO77_EA.txt"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "drive_d/Station/MPTestSummary"));
}

// The capacity column is the drive's capacity as the capacity step selects
// it from the settings and the drive's CE count (8 CEs: 128 GB, 4 CEs: 60 GB).
TEST_F(ResultFilesTest, SummaryCsvOnlyForMpInModeOne) {
    SetStation("MP", "Capacity=MaxSize\r\n");
    WriteFile("paramFDB.ini",
              "[Flash Info]\r\nFlh_SingleCE_Capacity=16384\r\n[Options]\r\nAutoCapacity_SizeArray=60 120 128\r\n"
              "AutoCapacity_MaxBadPercent_8CE=3 2 1\r\nAutoCapacity_MaxBadPercent_4CE=3 2 1\r\n");
    const auto withCes = [](CSlotTestJob& job, int32_t ces) {
        job.Device()->m_CENumber = ces;
        // 8 CEs give 16384 * 8 = 131072 MB, which is 128 GB and is in the size list. 4 CEs give
        // 65536 MB or 64 GB, where 60 is the largest listed size that fits.
        job.Device()->m_PhysicalSize = static_cast<uint32_t>(16384 * ces);
    };
    Job(3, [&](CSlotTestJob& job) {
        withCes(job, 8);
        return Passing(job, "SNA");
    })->Run(0);
    Job(4, [&](CSlotTestJob& job) {
        withCes(job, 4);
        return Failing(job, "SNB");
    })->Run(0);
    // The failed row shows 0x135 where the results list has the text code M_T54. The rows end in a
    // bare line feed, unlike the CRLF of the results list.
    EXPECT_EQ(ReadFile("drive_d/Station/MPTestSummary/Summary.csv"),
              "Date,Cap,SN,TestResult\n20240507,128,SNA,Pass\n20240507,60,SNB,0x135\n");
    SetStation("EraseMP");
    Job(5, [](CSlotTestJob& job) { return Passing(job, "SNC"); })->Run(0);
    SetStation("MP");
    // The station is MP again but the mode is 4, so the mode alone has to keep the row out; the
    // run before it was kept out by its station.
    Job(6, [](CSlotTestJob& job) { return Passing(job, "SND"); }, 4)->Run(0);
    EXPECT_EQ(ReadFile("drive_d/Station/MPTestSummary/Summary.csv").find("SNC"), std::string::npos);
    EXPECT_EQ(ReadFile("drive_d/Station/MPTestSummary/Summary.csv").find("SND"), std::string::npos);
}

TEST_F(ResultFilesTest, SummaryCsvThatCannotBeCreatedAsksTheOperator) {
    // A file where the folder should be: neither the folder nor the file can be made.
    WriteFile("drive_d/Station/MPTestSummary", "in the way");
    // Must exist before the jobs run, since it answers the message box each of them raises.
    qtest::ScriptedAnswerer answers;
    Job(3, [](CSlotTestJob& job) { return Passing(job, "SNA"); })->Run(0);
    Job(4, [](CSlotTestJob& job) { return Passing(job, "SNB"); })->Run(0);
    ASSERT_EQ(answers.Count(), 2u);  // once per drive
    EXPECT_EQ(answers.Messages()[0].text, "Create file fail (Summary.csv)");
    // The job went on: its results line is there.
    EXPECT_NE(ReadFile("Report/04_MP/WO_WO77_MP.txt").find("SNA"), std::string::npos);
}

TEST_F(ResultFilesTest, BlockFileAppendsRecordsAndCreatesItsFolder) {
    std::vector<uint8_t> record(kBlockInfoRecordSize);
    // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or zeroed
    // record would not compare equal.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
    std::string path;
    Job(3, [&](CSlotTestJob& job) {
        path = job.BlockFilePath();
        job.WriteBlockInfoToFile(record.data());
        job.WriteBlockInfoToFile(record.data());
        return true;
    })->Run(0);
    EXPECT_EQ(path, (Folder() / "program").string() + "\\Configuration\\Temp\\#3.bin");
    const auto file = Folder() / "program/Configuration/Temp/#3.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Two records of 229392 bytes each: the second call appends and does not overwrite the first.
    EXPECT_EQ(std::filesystem::file_size(file), 458784u);
    const std::string bytes = ReadFile("program/Configuration/Temp/#3.bin");
    // Cutting off the first record leaves the second, which must match byte for byte.
    EXPECT_EQ(bytes.substr(kBlockInfoRecordSize), std::string(record.begin(), record.end()));
}

TEST_F(ResultFilesTest, UnwritableBlockFileIsReported) {
    // The program folder is a file: neither the folder nor the file can be made.
    WriteFile("program", "not a folder");
    std::vector<uint8_t> record(kBlockInfoRecordSize);
    Job(3, [&](CSlotTestJob& job) {
        job.FrameOpen();
        job.WriteBlockInfoToFile(record.data());
        return true;
    })->Run(0);
    EXPECT_NE(Report(3).find("   WriteBlockInfoToFile create folder fail!! \r\n"), std::string::npos)
        << Report(3);
}

// The job's own records of a drive are part of its pass: a block record, a
// results line, a summary row or a report copy that could not be written
// ends the drive failed ("A_x08", the message naming the file), whether the
// write failed before "END" or after the procedure.
TEST_F(ResultFilesTest, LostRecordOfTheJobFailsAPassingDrive) {
    struct LostRecordCase {
        const char* name;
        const char* blocking;   // made a file (or a folder) where the record must go
        bool blockingIsFolder;
        const char* named;      // what the failure message names
        std::function<bool(CSlotTestJob&)> procedure;
    };
    // The usual passing end, shared by the cases so that they differ only in which record is lost.
    const auto passTail = [](CSlotTestJob& job) { return job.FramePassTail("Total take(sec): 1.000 sec."); };
    std::vector<uint8_t> record(kBlockInfoRecordSize);
    const LostRecordCase cases[] = {
        {"BlockFile", "program", false, "#3.bin",
         [&](CSlotTestJob& job) {
             job.WriteBlockInfoToFile(record.data());
             return passTail(job);
         }},
        {"ResultsList", "Report/04_MP/WO_WO77_MP.txt", true, "WO_WO77_MP.txt", passTail},
        {"SummaryRow", "drive_d/Station/MPTestSummary", false, "Summary.csv", passTail},
        {"ReportCopy", "drive_d/Station/Log", false, "#3_MP_",
         [&](CSlotTestJob& job) {
             // The tail has already passed when the copy fails, and the procedure still returns
             // that pass. The job has to turn the lost copy into a failure by itself.
             const bool passed = passTail(job);
             job.CopyReportToLogFolder(job.Device()->ReportPath(), 3, false);
             return passed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocking = Folder() / c.blocking;
        // Needed for the results list above all: the first case's run leaves a real file at that
        // path, where this case must put a folder.
        std::filesystem::remove_all(blocking);  // an earlier case's own file
        if (c.blockingIsFolder) {
            std::filesystem::create_directories(blocking);
        } else {
            WriteFile(c.blocking, "in the way");
        }
        // Sets a value no run ends with here, so the 0 checked below has to come from this run.
        SlotStatusTable.Fill(-1);
        qtest::ScriptedAnswerer answers;  // the summary row asks the operator
        Job(3, [&](CSlotTestJob& job) {
            job.FrameOpen();
            job.Device()->m_SerialNumber = "SNA";
            return c.procedure(job);
        })->Run(0);

        // The tables count slots from zero, so slot 3 is at index 2.
        const SlotBoardState state = boards[2].Snapshot();
        EXPECT_EQ(SlotStatusTable.Get(2), 0);
        EXPECT_EQ(resultTexts[2].Get(), "A_x08");
        EXPECT_EQ(state.stateText, "Error");
        EXPECT_NE(state.errorMessage.find("Report or record not written: "), std::string::npos) << state.errorMessage;
        EXPECT_NE(state.errorMessage.find(c.named), std::string::npos) << state.errorMessage;
        // The report says so too.
        EXPECT_NE(Report(3).find("Report or record not written: "), std::string::npos);
        // Clears the obstacle so that the next case is blocked only by its own.
        std::filesystem::remove_all(blocking);
    }
}

TEST_F(ResultFilesTest, ReportCopyInTheLogTreeNamesASafeFile) {
    SetStation("MP", "[OP Setting]\r\nShowLogFolder=1\r\n");
    Job(3, [](CSlotTestJob& job) {
        job.FrameOpen();
        // The serial number holds separators and parent steps. The copy must still land as a
        // single file in the Fail folder, with no backslash in its name.
        job.Device()->m_SerialNumber = "..\\..\\evil";
        job.Device()->m_ErrorCode = "M_T54";
        job.Device()->m_ErrorMessage = "Capacity";
        return job.FrameFail(true, false);  // copies the report as a failure
    })->Run(0);
    const auto folder = Folder() / "LogBySN/MP/Fail";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].find('\\'), std::string::npos);
    EXPECT_NE(names[0].find("_#3_20240507 09h03m01s000ms.txt"), std::string::npos) << names[0];
    EXPECT_FALSE(std::filesystem::exists(Folder() / "evil"));
}

TEST_F(ResultFilesTest, ReportCopyUnderLogWithoutTheLogTree) {
    Job(3, [](CSlotTestJob& job) {
        job.FrameOpen();
        job.CopyReportToLogFolder(job.Device()->ReportPath(), 3, true);
        return true;
    })->Run(0);
    // The copy is requested in the middle of the procedure, yet it must equal the report as it
    // stands after the run. Without ShowLogFolder it goes under Station/Log.
    EXPECT_EQ(ReadFile("drive_d/Station/Log/#3_MP_20240507 09h03m01s000ms.txt"), Report(3));
    // Two empty texts would be equal as well, so this makes sure the report has content.
    EXPECT_NE(Report(3).find("SlotNo:3"), std::string::npos);
}

}  // namespace
