// The fail serial-number record: its counter, mapping table, upload queue
// and copies to the server folder (drive P is drive_p of the test folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "device/SsdDevice.h"
#include "flows/FailSnRecord.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/flows/FlowsFixture.h"

namespace {

class FailSnRecordTest : public flowtest::FlowsTest {
protected:
    // A complete input that can be recorded; tests change single fields to reach the other paths.
    // The last four characters of the MAC text, BBCC, become the front of each key.
    FailSnRecordInput Input(std::string serial = "SN1", std::string code = "M_T54") const {
        FailSnRecordInput input;
        input.reportFolder = devtest::kRunFolder;
        input.mode = 1;
        input.macText = "001122AABBCC";
        input.serialNumber = std::move(serial);
        input.errorCode = std::move(code);
        input.workOrder = "WO7";
        return input;
    }
    std::string Record() const { return FailSnRecordPath(devtest::kRunFolder, "F1"); }
    // A missing file, section or key reads as an empty string, so a failed lookup shows up as a
    // mismatch in the caller's check.
    std::string Read(const char* section, const std::string& key) const {
        return qp::IniReadString(section, key, "", 64, Record());
    }
    // Creates the folder that drive P resolves to in the test. Tests that leave this call out keep
    // their copies in the upload queue.
    void MakeServerFolder() { std::filesystem::create_directories(Folder() / "drive_p" / "FailSNLog"); }
};

// Slot threads record failed drives at the same time: each gets a key of
// its own, the counter moves once per record and no mapping is lost.
TEST_F(FailSnRecordTest, DrivesRecordedAtOnceGetKeysOfTheirOwn) {
    MakeServerFolder();
    constexpr int kThreads = 6;
    constexpr int kEach = 4;
    // Sized up front with one list per thread, so each thread appends to its own list and no lock
    // is needed here.
    std::vector<std::vector<std::string>> keys(kThreads);
    {
        // The jthreads join when this block ends, so the keys, counter and table below are read
        // only after the last record is written.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop changes it while threads
            // run. It makes the serials distinct: t = 2 and n = 3 give SN11.
            threads.emplace_back([&, t] {
                for (int n = 0; n < kEach; ++n) {
                    const FailSnRecordResult result =
                        RecordFailSerialNumber(Input("SN" + std::to_string(t * kEach + n)));
                    EXPECT_TRUE(result.recorded) << result.error;
                    keys[static_cast<std::size_t>(t)].push_back(result.key);
                }
            });
        }
    }
    std::set<std::string> distinct;
    for (const auto& list : keys) distinct.insert(list.begin(), list.end());
    // Six threads with four records each make 24 keys. Two threads reading the same counter value
    // would leave fewer distinct keys and a counter below 0024.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(Read("Serial Number", "Last Serial Number"), qp::Format("%04d", kThreads * kEach));
    EXPECT_EQ(qp::IniKeyNames("Fail_SN_Mapping_Table", Record()).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(FailSnRecordTest, CounterRunsFromZeroAndWrapsAfterTheLastFourDigitValue) {
    MakeServerFolder();
    struct Case {
        std::string stored;  // "" no file yet
        std::string key;
        std::string next;
    };
    // The file stores the number for the next record, not the last one used: with 0041 stored, the
    // key ends in 0041 and 0042 is written back. After 9999 the counter returns to 0000 to stay at
    // four digits.
    const std::vector<Case> cases{
        {"", "BBCC0000", "0001"},
        {"0041", "BBCC0041", "0042"},
        {"9999", "BBCC9999", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case starts without a record file, so neither the counter nor a mapping of the case
        // before can satisfy the checks. Removing a file that does not exist is no error.
        std::filesystem::remove(Folder() / "Report" / "04_MP" / "F1_FailSNRecord.log");
        if (!c.stored.empty()) {
            ASSERT_TRUE(qp::IniWriteString("Serial Number", "Last Serial Number", c.stored, Record()));
        }
        const FailSnRecordResult result = RecordFailSerialNumber(Input());
        ASSERT_TRUE(result.recorded) << result.error;
        EXPECT_EQ(result.key, c.key);
        EXPECT_EQ(Read("Serial Number", "Last Serial Number"), c.next);
        EXPECT_EQ(Read("Fail_SN_Mapping_Table", c.key), "SN1,M_T54");
    }
}

TEST_F(FailSnRecordTest, RefusesWhatItCannotRecordWithoutWritingAnything) {
    FailSnRecordInput input = Input();
    input.mode = 7;
    EXPECT_FALSE(RecordFailSerialNumber(input).recorded);
    EXPECT_FALSE(qp::FileExists(FailSnRecordPath(devtest::kRunFolder, "")));

    // A counter that is not a number refuses the record instead of restarting from zero, which
    // could hand out keys already in use. The error quotes the bad value, and no mapping is added.
    ASSERT_TRUE(qp::IniWriteString("Serial Number", "Last Serial Number", "12x4", Record()));
    const FailSnRecordResult result = RecordFailSerialNumber(Input());
    EXPECT_FALSE(result.recorded);
    EXPECT_NE(result.error.find("12x4"), std::string::npos);
    EXPECT_TRUE(qp::IniKeyNames("Fail_SN_Mapping_Table", Record()).empty());
}

TEST_F(FailSnRecordTest, QueuedCopiesStayUntilTheServerFolderExists) {
    FailSnRecordInput input = Input();
    input.macText.clear();  // "xxxx" of the placeholder
    const FailSnRecordResult first = RecordFailSerialNumber(input);
    // A missing server folder does not make the record fail: the key is given out and its copy
    // waits in the queue.
    ASSERT_TRUE(first.recorded);
    EXPECT_EQ(first.key, "xxxx0000");
    EXPECT_EQ(first.stillQueued, 1);
    EXPECT_EQ(Read("WaitForUpload", "Wait_0000"), "xxxx0000");

    // The second record takes the next free key; with the folder there both copy.
    MakeServerFolder();
    // Recording works through the whole queue, so this call also copies the first record's waiting
    // entry. Both files must exist and the queue must be empty.
    const FailSnRecordResult second = RecordFailSerialNumber(input);
    EXPECT_EQ(second.key, "xxxx0001");
    EXPECT_EQ(second.stillQueued, 0);
    EXPECT_TRUE(qp::IniKeyNames("WaitForUpload", Record()).empty());
    EXPECT_TRUE(qp::FileExists("P:\\FailSNLog\\WO7_xxxx0000_F1.log"));
    EXPECT_TRUE(qp::FileExists("P:\\FailSNLog\\WO7_xxxx0001_F1.log"));
}

TEST_F(FailSnRecordTest, FirstFreeQueueKeyIsTaken) {
    // Entries 0000 and 0002 leave a gap at 0001, which the new record must fill rather than go on
    // at 0003. No server folder exists, so the entry is still there to be read.
    ASSERT_TRUE(qp::IniWriteString("WaitForUpload", "Wait_0000", "OLD0", Record()));
    ASSERT_TRUE(qp::IniWriteString("WaitForUpload", "Wait_0002", "OLD2", Record()));
    ASSERT_TRUE(RecordFailSerialNumber(Input()).recorded);
    EXPECT_EQ(Read("WaitForUpload", "Wait_0001"), "BBCC0000");
}

TEST_F(FailSnRecordTest, ServerDriveMustBeADriveLetter) {
    std::filesystem::create_directories(Folder() / "drive_q" / "FailSNLog");
    FailSnRecordInput input = Input();
    input.serverDrive = "Q";
    FailSnRecordResult result = RecordFailSerialNumber(input);
    EXPECT_EQ(result.stillQueued, 0);
    EXPECT_TRUE(qp::FileExists("Q:\\FailSNLog\\WO7_BBCC0000_F1.log"));

    // A server drive that is not a letter stops only the upload: the record is made, but -1 and an
    // error are returned. The key ends in 0001 because the first record used 0000, while Wait_0000
    // is free again since that copy went through.
    input.serverDrive = "..\\x";
    result = RecordFailSerialNumber(input);
    EXPECT_TRUE(result.recorded);
    EXPECT_EQ(result.stillQueued, -1);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(Read("WaitForUpload", "Wait_0000"), "BBCC0001");
}

TEST_F(FailSnRecordTest, JobShowsTheKeyAsItsFailLabel) {
    MakeServerFolder();
    CSlotTestJob* job = Job(1, {});
    // No device yet: the record still gets the placeholder MAC.
    const std::string key = job->RecordFailSerialNumber();
    EXPECT_EQ(key, "xxxx0000");
    const SlotBoardState state = boards[0].Snapshot();
    EXPECT_EQ(state.failLabel, "xxxx0000");
    EXPECT_EQ(state.fontHeight, 18);
    job->ShowGreenFailLabel("G");
    // Green is the middle byte, so this value reads the same whether red or blue is lowest.
    EXPECT_EQ(boards[0].Snapshot().backgroundColor, 0x00FF00u);
    // This job is never run or given to a pool, so the test deletes it itself.
    delete job;
}

}  // namespace
