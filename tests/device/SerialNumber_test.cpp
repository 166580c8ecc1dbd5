// Serial numbers: the rule table (mask, date token, counter, end number), bar
// codes, the refusals, and that a number is handed out at most once across
// threads, processes and kills.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/SerialNumber.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/Text.h"
#include "tests/device/DeviceFixture.h"

namespace {

using device::serial::SerialClock;

// The settings file of the device under WorkDirPrefix "D:\Station\".
constexpr const char* kSnFile = "D:\\SATA_Setting.ini";
// Both files carry the number to be drawn next under the same section and key. The tests read them
// apart from the counter in kSnFile, because they are written at a different moment and can differ
// from it for a while.
constexpr const char* kRecordFile = ".\\Report\\04_MP\\SATA_RecordSN.ini";
constexpr const char* kTotalLog = ".\\Report\\04_MP\\Total_Init.log";

// The last field is the weekday, as the 4 and 5 given below for 31 December 2026 and 1 January
// 2027 show. It stays 0 here whatever the date, so week text that matches the calendar must be
// worked out from year, month and day.
qp::CalendarTime Date(int year, int month, int day, int hour = 12) {
    return qp::CalendarTime{year, month, day, hour, 0, 0, 0, 0};
}

std::string Sn(const char* section, const char* key) { return qp::IniReadString(section, key, "<none>", 300, kSnFile); }

// Puts the serial-number code on a clock the test sets and reads back what a draw left in the
// settings file and in the info block.
class SerialNumberTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The hook reads the member at the time of the call, so a test may change `clock` after
        // SetUp and before the draw. It holds `this`, which is why TearDown has to take it out
        // before the fixture object goes away.
        device::serial::SetSerialClockForTesting([this] { return clock; });
    }
    // The clock hook, the rename hook and AutoRunActive live outside the fixture object. A value
    // left behind would reach the next test, even when this one stopped early at a failed ASSERT.
    void TearDown() override {
        device::serial::SetSerialClockForTesting({});
        qp::SetIniBeforeRenameHookForTesting({});
        AutoRunActive = false;
        DeviceTest::TearDown();
    }
    // Lines of `generalInfo` must end in \r\n, because `more` follows directly and opens with its
    // own section header. Without the line end that header would become part of the last value.
    void Settings(const std::string& generalInfo, const std::string& more = "") {
        WriteFile("drive_d/SATA_Setting.ini", "[General Info]\r\n" + generalInfo + more);
    }
    // Returns bytes 18 to 37 as they lie in the image, with the two characters of each pair still
    // swapped.
    std::string InfoBlockSerial(CSsdDevice& device) const {
        return std::string(reinterpret_cast<const char*>(device.m_InfoBlockImage.get()) + 18, 20);
    }

    // UTC comes first, local time second. Both are the same day by default, so a test that does
    // not set them gets the same date from either one.
    SerialClock clock{Date(2026, 12, 17), Date(2026, 12, 17)};
};

// `number` is what the first draw must give and `next` is both the counter stored after it and the
// number of the second drive. `name` becomes part of the test name, so it must be unique and made
// of letters, digits or underscores.
struct RuleCase {
    const char* name;
    std::string settings;  // lines of [General Info]
    SerialClock clock;
    const char* number;
    const char* next;
};

class SerialRuleTest : public SerialNumberTest, public ::testing::WithParamInterface<RuleCase> {};

// Draws twice through two devices that share nothing but the files. The stored counter therefore
// has to be readable by the same rule that produced it, including the prefix and date it now
// contains.
TEST_P(SerialRuleTest, NumberAndNextNumber) {
    const RuleCase& c = GetParam();
    clock = c.clock;
    Settings(c.settings);
    auto device = StationDevice();
    // Report lines added before "START" are lost, so without this the infoblock line looked for
    // below could not be there.
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->GetSerialNumber()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SerialNumber, c.number);
    // The stored value is the whole next number, not its digits alone. In the first case
    // "00000000000000000042" is replaced by "ABC26121700000000043", and the second draw takes its
    // count from the digits after the nine characters of prefix and date.
    EXPECT_EQ(Sn("General Info", "SerialNum"), c.next);
    EXPECT_EQ(Sn("Global_Setting", "Last SN"), c.next);
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), c.next);
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kTotalLog), c.next);
    EXPECT_NE(Report().find(std::string("Serial Number write to infoblock: ") + c.number), std::string::npos);

    // The next drive continues from the stored number.
    auto second = StationDevice(4);
    ASSERT_TRUE(second->GetSerialNumber());
    EXPECT_EQ(second->m_SerialNumber, c.next);
}

// The run of # fills whatever the fixed text leaves of the length, 20 unless set. ABC plus 261217
// is nine characters, leaving eleven digits; "AB#" with length 6 leaves four. October as one
// character is A. Year 2005 is written as 5, so X505 is one character shorter than its mask and
// the counter gets sixteen digits instead of fifteen. In the carry case the low ten digits are all
// nines, so adding one must raise the upper ten from 9 to 10.
const RuleCase kRuleCases[] = {
    {"DatePrefixYYMMDD",
     "SerialNumMask=ABCYYMMDD###########\r\nSerialNumAddDate=1\r\nSerialNumDateType=1\r\n"
     "SerialNum=00000000000000000042\r\n",
     {Date(2026, 12, 17), Date(2026, 12, 17)}, "ABC26121700000000042", "ABC26121700000000043"},
    {"MonthAsOneCharacter",
     "SerialNumMask=YMDD################\r\nSerialNumAddDate=1\r\nSerialNumDateType=2\r\n"
     "SerialNum=0000000000000007\r\n",
     {Date(2026, 10, 5), Date(2026, 10, 5)}, "6A050000000000000007", "6A050000000000000008"},
    {"YearWithoutLeadingZero",
     "SerialNumMask=XYYMM###############\r\nSerialNumAddDate=Y\r\nSerialNumDateType=4\r\n"
     "SerialNum=00000000000000000009\r\n",
     {Date(2005, 5, 1), Date(2005, 5, 1)}, "X5050000000000000009", "X5050000000000000010"},
    {"CarryAcrossTheTenDigitSplit", "SerialNum=00000000099999999999\r\n", {Date(2026, 1, 1), Date(2026, 1, 1)},
     "00000000099999999999", "00000000100000000000"},
    {"ShortCounterCarries", "SerialNumMask=AB#\r\nSerialNumLength=6\r\nSerialNum=0199\r\n",
     {Date(2026, 1, 1), Date(2026, 1, 1)}, "AB0199", "AB0200"},
    {"NoNumberStoredStartsAtOne", "", {Date(2026, 1, 1), Date(2026, 1, 1)}, "00000000000000000001",
     "00000000000000000002"},
    {"DateSwitchOffKeepsToken",
     "SerialNumMask=YYMM################\r\nSerialNumAddDate=0\r\nSerialNumDateType=4\r\n"
     "SerialNum=0000000000000005\r\n",
     {Date(2026, 1, 1), Date(2026, 1, 1)}, "YYMM0000000000000005", "YYMM0000000000000006"},
    // Just after midnight on 1 January the local week is "00" of the new
    // year while UTC is still in the old one: year and week both local.
    {"WeekOfTheNewYear",
     "SerialNumMask=QYYWW###############\r\nSerialNumAddDate=1\r\nSerialNumDateType=6\r\n"
     "SerialNum=00000000000000000001\r\n",
     {qp::CalendarTime{2026, 12, 31, 23, 30, 0, 0, 4}, qp::CalendarTime{2027, 1, 1, 0, 30, 0, 0, 5}},
     "Q2700000000000000001", "Q2700000000000000002"},
};

// The generator replaces the default numeric suffix, so a failing rule shows up by name.
INSTANTIATE_TEST_SUITE_P(Rules, SerialRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Under the serial-number lock the draw's one durable write is the
// counter's: the run's records of it, a failure block and the report's flush
// follow when the section (which outlasts the lock) ends.
TEST_F(SerialNumberTest, UnderTheLockOnlyTheCounterIsWrittenTheRestFollows) {
    Settings("SerialNum=00000000000000000042\r\n");
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    {
        // The braces matter: what the draw and the failure report put off is written by the
        // section's destructor, so the checks inside the block see the files before that and the
        // checks below see them after.
        CSsdDevice::SerialLockSection section(*device);
        ASSERT_TRUE(device->GetSerialNumber());
        // The counter has to be on disk at this point. Another process may draw as soon as the
        // lock is free, and it knows of this draw through the file alone.
        EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000043");
        // EXPECT_NE accepts an older number as well as no entry, since either one shows that the
        // record has not been written yet.
        EXPECT_NE(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), "00000000000000000043");
        EXPECT_NE(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kTotalLog), "00000000000000000043");
        // A failure inside the section must not put a slow report write between other slots and
        // the lock, so the text is held back and appears in the report after the block.
        device->Fail("S_xMC", "Flash Clock > 100MHz");
        device->WriteErrorReport();
        EXPECT_EQ(Report().find("Flash Clock > 100MHz"), std::string::npos);
    }
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), "00000000000000000043");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kTotalLog), "00000000000000000043");
    EXPECT_NE(Report().find("Flash Clock > 100MHz"), std::string::npos) << Report();
    // Asked after the section has ended, so the postponed writes have been made by then.
    EXPECT_FALSE(device->WriteFailedInRun());
}

// Slots leave the lock in draw order but may come to their records in
// another: the later record of an earlier draw keeps the newer number.
TEST_F(SerialNumberTest, LateRecordOfAnEarlierDrawKeepsTheNewerNumber) {
    Settings("SerialNum=00000000000000000042\r\n");
    auto first = StationDevice(3);
    auto second = StationDevice(4);
    {
        // The nesting sets the order of the records. The first device draws 42 and leaves the
        // counter at 43, the second draws 43 and leaves 44. The inner section ends first and
        // records 44; the outer one then arrives with 43, which must not replace it.
        CSsdDevice::SerialLockSection firstSection(*first);
        ASSERT_TRUE(first->GetSerialNumber());
        {
            CSsdDevice::SerialLockSection secondSection(*second);
            ASSERT_TRUE(second->GetSerialNumber());
        }
        // Read between the two section ends, so the 44 here comes from the second draw. The same
        // value after the outer block shows that the late record did not set it back.
        EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), "00000000000000000044");
    }
    EXPECT_EQ(first->m_SerialNumber, "00000000000000000042");
    EXPECT_EQ(second->m_SerialNumber, "00000000000000000043");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), "00000000000000000044");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kTotalLog), "00000000000000000044");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000044");
}

TEST_F(SerialNumberTest, InfoBlockHoldsTheNumberInAtaOrderAfterBlanks) {
    Settings("SerialNum=AB12\r\nSerialNumMask=#\r\nSerialNumLength=4\r\n");
    auto device = StationDevice();
    // The filler is neither a blank nor a character of the number, so a byte the draw did not
    // write can be recognised.
    std::memset(device->m_InfoBlockImage.get(), 0xEE, 512);
    ASSERT_TRUE(device->GetSerialNumber());
    // ATA strings swap the two characters of each 16-bit word: AB becomes BA and 12 becomes 21.
    // The sixteen places after a four-character number are overwritten with blanks, so nothing of
    // an earlier content stays in the field.
    EXPECT_EQ(InfoBlockSerial(*device), std::string("BA21") + std::string(16, ' '));
    // Bytes 17 and 38 are the direct neighbours of the twenty-byte field and catch a write that is
    // one byte off at either end.
    EXPECT_EQ(device->m_InfoBlockImage[17], 0xEE);
    EXPECT_EQ(device->m_InfoBlockImage[38], 0xEE);
}

// The first draw gives 4 and moves the counter to 5. The second gives 5, which equals the end
// number, so it is still valid but the counter stays at 5 and SN_Overflow is set. From then on the
// flag alone refuses further draws.
TEST_F(SerialNumberTest, EndNumberIsHandedOutOnceThenOverflowUntilReset) {
    Settings("SerialNum=00000000000000000004\r\nSerialNumEnd=00000000000000000005\r\n");
    auto device = StationDevice();
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000004");
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000005");
    EXPECT_EQ(Sn("General Info", "SN_Overflow"), "1");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000005");
    EXPECT_EQ(Sn("Global_Setting", "Last SN"), "00000000000000000005");

    // Comparing the file as a whole shows that the refused draw changed no key at all, not just
    // the ones this test names.
    const std::string before = ReadFile("drive_d/SATA_Setting.ini");
    auto next = StationDevice(4);
    EXPECT_FALSE(next->GetSerialNumber());
    EXPECT_EQ(next->m_ErrorCode, "M_T60");
    EXPECT_EQ(next->m_ErrorMessage, "SerialNumber out of range!");
    // A caller that overlooks the false return must not find a usable number in the device.
    EXPECT_TRUE(next->m_SerialNumber.empty());
    EXPECT_EQ(ReadFile("drive_d/SATA_Setting.ini"), before);

    // The rule editor's reset, with a new end number.
    ASSERT_TRUE(qp::IniWriteString("General Info", "SN_Overflow", "0", kSnFile));
    ASSERT_TRUE(qp::IniWriteString("General Info", "SerialNumEnd", "00000000000000000009", kSnFile));
    ASSERT_TRUE(next->GetSerialNumber());
    EXPECT_EQ(next->m_SerialNumber, "00000000000000000005");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000006");
}

// The key carries the port: slot 3 reads Port_No3. The bar code replaces the mask and the counter,
// so the stored number stays at 42 and no record of a last number appears.
TEST_F(SerialNumberTest, BarCodeIsTakenAsStoredAndRecordsNothing) {
    Settings("SerialNum=00000000000000000042\r\nPort_No3=AB12\r\nSerialNumEnd=99\r\n",
             "[Options]\r\nUseBarCode=1\r\n");
    auto device = StationDevice(3);
    ASSERT_TRUE(device->GetSerialNumber());
    // The four characters are neither padded with zeros nor brought to twenty places; the blanks
    // belong to the info block alone.
    EXPECT_EQ(device->m_SerialNumber, "AB12");
    EXPECT_EQ(device->m_InfoBlockImage[18], 'B');
    EXPECT_EQ(device->m_InfoBlockImage[19], 'A');
    EXPECT_EQ(device->m_InfoBlockImage[20], '2');
    EXPECT_EQ(device->m_InfoBlockImage[21], '1');
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000042");
    EXPECT_EQ(Sn("Global_Setting", "Last SN"), "<none>");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "<none>", 64, kRecordFile), "<none>");

    // A bar code equal to the end number stops the line.
    ASSERT_TRUE(qp::IniWriteString("General Info", "Port_No3", "0099", kSnFile));
    // "0099" matches the end number "99" although the texts differ, so leading zeros do not count.
    // The bar code is still accepted for this drive, and the flag takes effect from the next call.
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(Sn("General Info", "SN_Overflow"), "1");

    // In an auto run the bar code is never used.
    ASSERT_TRUE(qp::IniWriteString("General Info", "SN_Overflow", "0", kSnFile));
    // Port_No3 still holds 0099, so getting 42 shows that the counter was chosen over a bar code
    // that was there. The overflow flag had to be cleared first, or this draw would have been
    // refused.
    AutoRunActive = true;
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000042");
}

// `options` is placed after the [General Info] lines and brings its own section header; an empty
// text adds nothing.
struct RefusalCase {
    const char* name;
    std::string settings;
    std::string options;
    const char* code;
    const char* message;
};

class SerialRefusalTest : public SerialNumberTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal has to leave the settings file, the number in the device and the info block as they
// were, so the same drive can be tried again once the settings are put right.
TEST_P(SerialRefusalTest, NothingWrittenOrAdvanced) {
    const RefusalCase& c = GetParam();
    Settings(c.settings, c.options);
    const std::string before = ReadFile("drive_d/SATA_Setting.ini");
    auto device = StationDevice(3);
    // With the filler in place, an untouched byte 18 shows that the number field was not even
    // blanked before the refusal.
    std::memset(device->m_InfoBlockImage.get(), 0xEE, 512);
    EXPECT_FALSE(device->GetSerialNumber());
    EXPECT_EQ(device->m_ErrorCode, c.code);
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_TRUE(device->m_SerialNumber.empty());
    EXPECT_EQ(ReadFile("drive_d/SATA_Setting.ini"), before);
    EXPECT_EQ(device->m_InfoBlockImage[18], 0xEE);
}

// Twenty is the limit for both sources. The bar code A to U has 21 characters, and a configured
// length of 24 is refused by itself, although mask and counter are shorter. With bar codes on and
// no Port_No3, the draw fails rather than falling back to SerialNum=1. In the last case no end
// number is set, so the flag is enough to refuse.
const RefusalCase kRefusals[] = {
    {"BarCodeTooLong", "Port_No3=ABCDEFGHIJKLMNOPQRSTU\r\n", "[Options]\r\nUseBarCode=1\r\n", "M_T60",
     "SerialNumber out of range! Length=21 (at most 20)"},
    {"LengthAboveTwenty", "SerialNumLength=24\r\nSerialNumMask=ABCDEFGH#\r\nSerialNum=0000000000000001\r\n", "",
     "M_T60", "SerialNumber out of range! Length=24 (at most 20)"},
    {"EmptyBarCode", "SerialNum=1\r\n", "[Options]\r\nUseBarCode=1\r\n", "S_x21", "Serial Number is empty !!!"},
    {"Overflow", "SN_Overflow=1\r\nSerialNum=1\r\n", "", "M_T60", "SerialNumber out of range!"},
};

INSTANTIATE_TEST_SUITE_P(Refusals, SerialRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

// The switch is read from param.ini, not from the settings file. Two slots one after the other get
// the same ZZ0001, and "Last SN" is not created, so nothing suggests that a number was used up.
TEST_F(SerialNumberTest, FixedNumberWithoutAutoIncrementNeverAdvances) {
    WriteFile("param.ini", "[Options]\r\nAutoIncreseSerialNum=0\r\n");
    Settings("SerialNum=ZZ0001\r\n");
    for (int slot : {3, 4}) {
        auto device = StationDevice(slot);
        ASSERT_TRUE(device->GetSerialNumber());
        EXPECT_EQ(device->m_SerialNumber, "ZZ0001");
    }
    EXPECT_EQ(Sn("General Info", "SerialNum"), "ZZ0001");
    EXPECT_EQ(Sn("Global_Setting", "Last SN"), "<none>");
}

// Run mode 2 gets a number and passes, but the counter stays at 7, so the next production drive
// receives 7 and no number is spent.
TEST_F(SerialNumberTest, RunModesOtherThanProductionDoNotAdvance) {
    Settings("SerialNum=00000000000000000007\r\n");
    auto device = StationDevice(3, 2);
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000007");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000007");
}

// With both switches on, the report calls the number temporary. The draw still succeeds and takes
// 7 from the counter; what differs is the wording of the line. "START" is needed first, or that
// line would be dropped.
TEST_F(SerialNumberTest, TemporaryNumberLineWhenTheRdtTableDecides) {
    WriteFile("param.ini", "[04_MP]\r\nCheck_RDT_Table=1\r\n[BardCode Setting]\r\nGetSN_From_SelfBNLog=1\r\n");
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
    Settings("SerialNum=00000000000000000007\r\n");
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_NE(Report().find("Temp Serial Number: 00000000000000000007"), std::string::npos) << Report();
}

// The two files hold numbers far apart, 100 and 7, so the result tells which one was read. The
// counter on the D: drive must stay at 7, because drawing from one file and advancing the other
// would break both sequences.
TEST_F(SerialNumberTest, LocalSettingsFileWhenChosen) {
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nTestStation=MP\r\nUseLocalSN=1\r\nSerialNum=00000000000000000100\r\n");
    Settings("SerialNum=00000000000000000007\r\n");
    auto device = StationDevice();
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000100");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000007");
}

// Any "UseLocalSN" but 0 chooses the local file, as the rule editor and the
// production page read it: the rule set and the numbers drawn stay together.
TEST_F(SerialNumberTest, LocalSettingsFileForAnyNonZeroChoice) {
    // The value 2 tells "not zero" apart from "equals 1": code that compared with 1 would take 7
    // from the other file.
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nTestStation=MP\r\nUseLocalSN=2\r\nSerialNum=00000000000000000200\r\n");
    Settings("SerialNum=00000000000000000007\r\n");
    auto device = StationDevice();
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000200");
    EXPECT_EQ(Sn("General Info", "SerialNum"), "00000000000000000007");
}

TEST_F(SerialNumberTest, FailedWriteOfTheCounterFailsAndTheNumberIsNotUsed) {
    Settings("SerialNum=00000000000000000007\r\n");
    // Returning false makes the write fail just before the new file replaces the old one. The path
    // test limits this to the settings file, so other INI files are still written and the failure
    // can be traced to the counter.
    qp::SetIniBeforeRenameHookForTesting([](const std::string& path) { return path.find("SATA_Setting") == std::string::npos; });
    auto device = StationDevice();
    std::memset(device->m_InfoBlockImage.get(), 0xEE, 512);
    // The number counts as drawn when the counter behind it is stored. Handing out 7 with the file
    // still at 7 would give 7 to the next drive too, so the device and the info block must stay
    // without it.
    EXPECT_FALSE(device->GetSerialNumber());
    EXPECT_EQ(device->m_ErrorCode, "A_x08");
    EXPECT_NE(device->m_ErrorMessage.find("SATA_Setting.ini"), std::string::npos) << device->m_ErrorMessage;
    EXPECT_TRUE(device->m_SerialNumber.empty());
    EXPECT_EQ(device->m_InfoBlockImage[18], 0xEE);
    qp::SetIniBeforeRenameHookForTesting({});
    // The failed attempt used nothing up: with the hook gone the same device draws 7 without a
    // gap.
    ASSERT_TRUE(device->GetSerialNumber());
    EXPECT_EQ(device->m_SerialNumber, "00000000000000000007");
}

// Compares WeekText with strftime's %W, where weeks begin on Monday and the days before the first
// Monday are week 00. The years start on different weekdays: 1 January 2023 is a Sunday and
// belongs to 00, while 1 January 2024 is a Monday and is already in 01.
TEST(SerialWeekTest, MatchesTheCalendarWeekOfEveryDay) {
    for (int year : {2023, 2024, 2026, 2027, 2028}) {
        for (int yday = 0; yday < 366; ++yday) {
            std::tm tm{};
            tm.tm_year = year - 1900;
            // The day is counted from January and may be far beyond 31; mktime turns it into month
            // and day. For 2024, yday 59 gives 60 January, which becomes 29 February.
            tm.tm_mday = 1 + yday;
            tm.tm_isdst = -1;
            std::mktime(&tm);
            // In a year of 365 days the last round lands on 1 January of the next year and is left
            // out. In 2024 and 2028 it is 31 December and is checked.
            if (tm.tm_year != year - 1900) break;
            char expected[8];
            std::strftime(expected, sizeof expected, "%W", &tm);
            EXPECT_EQ(device::serial::WeekText(Date(year, tm.tm_mon + 1, tm.tm_mday)), expected)
                << year << "-" << tm.tm_mon + 1 << "-" << tm.tm_mday;
        }
    }
}

// ---------------------------------------------------------------- GetSerialNumberLocked

TEST_F(SerialNumberTest, LockedNumberFromPcIdentityDateAndRecordCounter) {
    // The expected number is built from parts: 44AB is the end of the MAC address, 076C11 comes
    // from the date, 1F is PC_Number in upper case, and 00000123 is the last eight characters of
    // the start value in param.ini.
    WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=0011223344AB\r\n");
    WriteFile("param.ini", "[General Info]\r\nSerialNum=AB00000123\r\n");
    Settings("", "[Global_Setting]\r\nPC_Number=1f\r\n");
    clock.local = Date(2026, 12, 17);
    auto device = StationDevice();
    ASSERT_TRUE(device->GetSerialNumberLocked()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SerialNumber, "44AB076C111F00000123");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kRecordFile), "44AB076C111F00000124");
    EXPECT_EQ(qp::IniReadString("Serial Number", "Last Serial Number", "", 64, kTotalLog), "44AB076C111F00000124");
    // Goes on with 124, the number just recorded, instead of beginning at the start value 123
    // again.
    ASSERT_TRUE(device->GetSerialNumberLocked());
    EXPECT_EQ(device->m_SerialNumber, "44AB076C111F00000124");
}

TEST_F(SerialNumberTest, LockedNumberStoresAPcNumberAndStartsAtOneOnAStrangeStart) {
    // The X makes the last eight characters unusable as a count, so counting begins at 00000001.
    WriteFile("param.ini", "[General Info]\r\nSerialNum=12X45678\r\n");
    Settings("");
    auto device = StationDevice();
    ASSERT_TRUE(device->GetSerialNumberLocked());
    // The settings held no PC number, so the one found here was stored by the draw itself. It is
    // read back rather than expected as a constant, and compared without regard to case because
    // the number carries it in upper case.
    const std::string pc = Sn("Global_Setting", "PC_Number");
    ASSERT_EQ(pc.size(), 2u);
    EXPECT_EQ(device->m_SerialNumber.substr(0, 4), "    ");
    EXPECT_EQ(device->m_SerialNumber.substr(12), "00000001");
    EXPECT_EQ(qp::ToUpper(device->m_SerialNumber.substr(10, 2)), qp::ToUpper(pc));
}

TEST_F(SerialNumberTest, LockedNumberGivesUpAfterFortyTries) {
    Settings("");
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, release = false;
    // Holds the settings file from another thread until told to let go. `hold` is declared before
    // `lock`, so the mutex is free again before the file is released. Waiting on the condition
    // gives up the mutex but not the file.
    std::thread holder([&] {
        qp::IniTransaction hold(kSnFile);
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        // Without this wait the device could come first and find the file free.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    int waits = 0;
    // Counts the 250 ms pauses and ignores other sleeps. The observer refers to the local `waits`,
    // so it has to be removed before the test function returns.
    qp::SetSleepObserver([&](uint32_t ms) { waits += ms == 250 ? 1 : 0; });
    auto device = StationDevice();
    // EXPECT rather than ASSERT, because leaving here would destroy a thread that has not been
    // joined and end the whole program.
    EXPECT_FALSE(device->GetSerialNumberLocked());
    qp::SetSleepObserver({});
    {
        // Setting the flag under the mutex means the holder either sees it when it checks or is
        // already waiting for the notification, so the wake-up cannot be lost.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_EQ(device->m_ErrorCode, "M_x33");
    EXPECT_EQ(device->m_ErrorMessage, "Tried to Lock file but it was already in use");
    // Forty tries have 39 pauses between them; after the last try the call gives up at once. At
    // 250 ms each that is a limit of 9.75 seconds.
    EXPECT_EQ(waits, 39);
    EXPECT_TRUE(device->m_SerialNumber.empty());
}

// ---------------------------------------------------------------- uniqueness across threads, processes, kills

constexpr int kThreads = 24;

// Draws on kThreads threads, each with its own device, and appends every
// number it got to `logPath` (one line per number, written after the step
// returned true). Stops after `perThread` draws per thread (0: never).
void DrawOnThreads(const std::string& logPath, int perThread) {
    // A kill keeps what the process wrote (the page cache is the system's);
    // flushing to the disk only guards against a power cut and would make
    // these thousands of draws slow.
    qp::SetIniDurableForTesting(false);
    // O_APPEND puts every write at the current end of the file, so lines from different threads do
    // not overwrite each other, and a process started later continues the same log.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The device is created in its own thread and used by no other, so what the threads
            // compete for is the files.
            auto device = std::make_unique<CSsdDevice>(t + 1, 1, t + 1, devtest::kRunFolder, nullptr);
            for (int i = 0; perThread == 0 || i < perThread; ++i) {
                if (!device->GetSerialNumber()) {
                    ++failures;
                    continue;
                }
                // The line is written in one call and after the number was returned. A kill
                // between the two leaves a number that was drawn but not logged, which is a gap
                // and cannot be mistaken for a repeat.
                const std::string line = device->m_SerialNumber + "\n";
                if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ::close(log);
    // The threads only count their failures; they are reported here, after the join, from the
    // calling thread.
    EXPECT_EQ(failures.load(), 0);
}

std::vector<uint64_t> LoggedNumbers(const std::string& path) {
    std::vector<uint64_t> numbers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A line cut by a kill has no line end, so the next process would append to it; the joined
        // line is longer than 20 characters and is skipped as well.
        if (line.size() == 20) numbers.push_back(std::stoull(line));  // a cut last line was never handed out whole
    }
    return numbers;
}

TEST_F(SerialNumberTest, TwoProcessesOnTwentyFourThreadsDrawDistinctConsecutiveNumbers) {
    Settings("SerialNum=00000000000000000001\r\n");
    constexpr int kDraws = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // The processes share the working folder and the files in it but no memory, so an
        // in-process mutex alone could not keep their numbers apart.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it runs neither the fixture's TearDown nor the
        // remaining tests. Its failures stay in its own memory and reach the parent through the
        // exit code.
        if (child == 0) {
            DrawOnThreads("numbers-" + std::to_string(p) + ".log", kDraws);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<uint64_t> all = LoggedNumbers("numbers-0.log");
    const std::vector<uint64_t> other = LoggedNumbers("numbers-1.log");
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
    EXPECT_EQ(other.size(), static_cast<std::size_t>(kThreads * kDraws));
    all.insert(all.end(), other.begin(), other.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * kThreads * kDraws));
    // Sorted, the 2 * 24 * 200 = 9600 numbers must be exactly 1 to 9600. A repeated number and a
    // skipped one both break the match of value and index, and the counter must then stand at
    // 9601.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1) << "at " << i;
    EXPECT_EQ(std::stoull(Sn("General Info", "SerialNum")), all.size() + 1);
}

// The settings and the log are not reset between rounds, so each round continues from what the
// killed process left behind.
TEST_F(SerialNumberTest, KilledDrawerNeverRepeatsANumberAfterRestart) {
    Settings("SerialNum=00000000000000000001\r\n");
    std::mt19937 random(static_cast<uint32_t>(::getpid()));
    for (int round = 0; round < 6; ++round) {
        // Even rounds are killed by the parent at a random moment, odd rounds by the child itself
        // at a chosen step of a counter write.
        const bool atHook = round % 2 == 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (atHook) {
                // Dies with the new counter flushed but not yet in place.
                auto writes = std::make_shared<std::atomic<int>>(0);
                // Rounds 1, 3 and 5 die at the 27th, 41st and 55th write of the settings file.
                // That draw has not returned, so its number is not in the log and may be given out
                // after the restart.
                const int dieAt = 20 + round * 7;
                qp::SetIniBeforeRenameHookForTesting([writes, dieAt](const std::string& path) {
                    if (path.find("SATA_Setting") != std::string::npos && ++*writes == dieAt) ::raise(SIGKILL);
                    return true;
                });
            }
            // With 0 the threads draw until the kill. Coming back means the log could not be
            // opened, and the exit code of 1 then fails the signal check in the parent.
            DrawOnThreads("numbers.log", 0);
            ::_exit(1);
        }
        if (!atHook) {
            // Waits 200 to 499 ms, so the kill falls at a different point of the drawing in each
            // run.
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 300));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // After the restart: every number logged once, the counter beyond them all.
        const std::vector<uint64_t> numbers = LoggedNumbers("numbers.log");
        // The log covers this round and the earlier ones, so a number given out before a kill and
        // again after it makes the set smaller than the list.
        std::set<uint64_t> distinct(numbers.begin(), numbers.end());
        ASSERT_EQ(distinct.size(), numbers.size()) << "a number was handed out twice in round " << round;
        const uint64_t counter = std::stoull(Sn("General Info", "SerialNum"));
        // Has to come before the next check, which reads the last element of the set.
        ASSERT_FALSE(numbers.empty());
        // The counter is stored before a number is handed out, so it must be above the highest one
        // logged. If it were equal, the next draw would repeat that number.
        EXPECT_GT(counter, *distinct.rbegin()) << "round " << round;
    }
}

}  // namespace
