// IDENTIFY DEVICE decoding: crafted blocks for the word boundaries, simulated
// drives for the paths (tester, bridge) and for failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Ini.h"
#include "tests/device/FixtureWorld.h"
#include "transport/SsdCommand.h"

namespace {

using devtest::DeviceTest;
using devtest::FixtureWorldTest;

// A 512-byte Identify block written word by word, as a drive sends it.
struct IdentifyBlock {
    // Words that a test leaves unwritten stay zero, and several tests rely on that for the
    // capacity, speed or serial words they don't set.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);

    // Stores the low byte first: Word(76, 0x0106) puts 06 in byte 152 and 01 in byte 153. The
    // index is not checked, so w must stay within 0 to 255. Returning the block lets a test chain
    // the words it needs.
    IdentifyBlock& Word(int w, uint16_t v) {
        bytes[2 * w] = uint8_t(v);
        bytes[2 * w + 1] = uint8_t(v >> 8);
        return *this;
    }
    // The low half goes first: 0x0FFFFFFE becomes FFFE in word 60 and 0FFF in word 61.
    IdentifyBlock& Sectors28(uint32_t v) { return Word(60, uint16_t(v)).Word(61, uint16_t(v >> 16)); }
    // Three words carry the 48 bits, and anything above them is cut off. 5860533168 is
    // 0x15D50A3B0, so words 100 to 102 become A3B0, 5D50 and 0001.
    IdentifyBlock& Sectors48(uint64_t v) {
        return Word(100, uint16_t(v)).Word(101, uint16_t(v >> 16)).Word(102, uint16_t(v >> 32));
    }
    // An ATA text: two characters per word, the first in the high byte.
    IdentifyBlock& Text(int at, int width, const std::string& text) {
        // Here `at` is a byte offset, not a word index as in Word, and `width` must be even
        // because bytes are written in pairs. Short text is filled with blanks and long text is
        // cut. "SN" at 20 puts 'N' in byte 20 and 'S' in byte 21, followed by blanks.
        std::string padded = text;
        padded.resize(width, ' ');
        for (int i = 0; i < width; i += 2) {
            bytes[at + i] = uint8_t(padded[i + 1]);
            bytes[at + i + 1] = uint8_t(padded[i]);
        }
        return *this;
    }
};

class IdentifyTest : public DeviceTest {
protected:
    // Tester mode with the recorder alone: the next Identify answers `block`.
    std::unique_ptr<CSsdDevice> Answering(const IdentifyBlock& block) {
        // One reply is queued per call, so a test that runs several Identify checks calls
        // Answering again for each of them.
        backend->QueueScsi(qtest::ScsiReply::Data(block.bytes));
        return StationDevice();
    }
};

// The first two numbers are what the drive sends in words 60 and 100; `sectors` is what the
// decoder must choose from them.
struct CapacityCase {
    const char* name;
    uint32_t words60;
    uint64_t words100;
    uint64_t sectors;
};
// Without this, a failing case would be printed by GoogleTest as raw bytes instead of its name.
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class IdentifyCapacityTest : public IdentifyTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(IdentifyCapacityTest, TwentyEightOrFortyEightBits) {
    const CapacityCase& c = GetParam();
    auto device = Answering(IdentifyBlock().Sectors28(c.words60).Sectors48(c.words100));
    ASSERT_TRUE(device->CheckIdentify(1, false));
    EXPECT_EQ(device->m_LogicalSize_Sectors, c.sectors);
    EXPECT_EQ(device->m_DeviceSectors, c.sectors);
    // With 512-byte sectors, 2048 of them make one MB, hence the shift by 11. The rest is dropped:
    // 5860533168 sectors give 2861588 MB.
    EXPECT_EQ(device->m_DeviceSizeMB, c.sectors >> 11);
}

// 0x0FFFFFFF is the largest 28-bit count and marks a drive that must be read from words 100 to
// 102. One below it, words 60 and 61 still win, and the different 48-bit value in that case proves
// that the wider field is ignored.
INSTANTIATE_TEST_SUITE_P(
    Words, IdentifyCapacityTest,
    ::testing::Values(CapacityCase{"Below28BitLimit", 0x0FFFFFFE, 0x12345678, 0x0FFFFFFE},
                      CapacityCase{"At28BitLimit", 0x0FFFFFFF, 0x12345678, 0x12345678},
                      CapacityCase{"ThreeTerabytes", 0x0FFFFFFF, 5860533168ull, 5860533168ull}),
    [](const auto& param) { return std::string(param.param.name); });

struct SpeedCase {
    uint16_t word76, word77;
    int32_t speed;
};

class IdentifySpeedTest : public IdentifyTest, public ::testing::WithParamInterface<SpeedCase> {};

// Word 76 holds one capability bit per speed, in bits 1 to 3, while word 77 holds the current
// speed as a number in the same bit positions. A current speed other than zero takes the place of
// the one derived from the capabilities.
TEST_P(IdentifySpeedTest, CapabilitiesThenCurrentSpeed) {
    const SpeedCase& c = GetParam();
    auto device = Answering(IdentifyBlock().Word(76, c.word76).Word(77, c.word77));
    ASSERT_TRUE(device->CheckIdentify(0, false));
    EXPECT_EQ(device->m_SataSpeed, c.speed);
}

// 0x0106 gives 2 because bit 8 plays no part, and 0x000A gives 0 because the bit for speed 2 is
// missing between the other two. A current word of 0x0004 means 2 and 0x0006 means 3, even where
// only speed 1 is listed as a capability. 0xFF00 has bits 1 to 3 clear, so the capabilities decide
// again.
INSTANTIATE_TEST_SUITE_P(Words, IdentifySpeedTest,
                         ::testing::Values(SpeedCase{0x0002, 0, 1}, SpeedCase{0x0106, 0, 2},
                                           SpeedCase{0x000E, 0, 3}, SpeedCase{0x000A, 0, 0},
                                           SpeedCase{0x000E, 0x0004, 2}, SpeedCase{0x0002, 0x0006, 3},
                                           SpeedCase{0x000E, 0xFF00, 3}));

// Support is bit 8 of word 78. Word 79 has its low eight bits set and bit 8 clear, so a decoder
// that tested the whole word, or its low byte, would wrongly report the feature as enabled.
TEST_F(IdentifyTest, DevSlpBits) {
    auto device = Answering(IdentifyBlock().Word(78, 0x0100).Word(79, 0x00FF));
    ASSERT_TRUE(device->CheckIdentify(0, false));
    EXPECT_EQ(device->m_DevSlpSupported, 1);
    EXPECT_EQ(device->m_DevSlpEnabled, 0);
}

// The second argument of CheckIdentify selects this mode. Byte 20 starts the serial number and
// byte 46 the firmware revision; both lose their blanks at either end here.
TEST_F(IdentifyTest, SerialOnlyModeTrimsAndReports) {
    auto device = Answering(IdentifyBlock().Text(20, 20, "  SN-0042").Text(46, 8, " SBF1 "));
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckIdentify(0, true));
    EXPECT_EQ(device->m_SerialNumber, "SN-0042");
    EXPECT_EQ(device->m_SerialNumberWork, "SN-0042");
    EXPECT_EQ(device->m_FirmwareRevision, "SBF1");
    EXPECT_NE(Report().find("   Get SN: SN-0042 \r\n"), std::string::npos);
    EXPECT_EQ(device->m_LogicalSize_Sectors, 0u) << "nothing else is decoded in this mode";
}

TEST_F(IdentifyTest, FullModeKeepsTrailingBlanksOfTheRevision) {
    auto device = Answering(IdentifyBlock().Text(20, 20, "SN").Text(46, 8, " SBF1"));
    // A marker value: if full mode wrote the serial number, "before" would be replaced by "SN".
    device->m_SerialNumber = "before";
    ASSERT_TRUE(device->CheckIdentify(0, false));
    // The eight-byte field is a blank, SBF1 and three blanks. Only the leading blank goes, so the
    // three at the end remain part of the value.
    EXPECT_EQ(device->m_FirmwareRevision, "SBF1   ");
    EXPECT_EQ(device->m_SerialNumber, "before") << "full mode never writes the serial number";
}

TEST_F(IdentifyTest, BlankSerialNumberByMode) {
    // The empty text is padded, so this field holds twenty blanks, not zeros.
    const IdentifyBlock blank = IdentifyBlock().Text(20, 20, "");
    auto serialOnly = Answering(blank);
    EXPECT_FALSE(serialOnly->CheckIdentify(0, true));
    EXPECT_EQ(serialOnly->m_ErrorCode, "S_x21");
    EXPECT_EQ(serialOnly->m_ErrorMessage, "Serial Number is empty !!!");
    EXPECT_EQ(serialOnly->m_SerialNumber, "");

    // The same block passes in full mode, where a missing serial number is not an error by
    // default.
    auto full = Answering(blank);
    EXPECT_TRUE(full->CheckIdentify(0, false));

    auto qc = Answering(blank);
    // Station 5 makes full mode insist on a serial number too. It has to be set before
    // CheckIdentify, which looks at it during the check.
    qc->m_TestStation = 5;
    EXPECT_FALSE(qc->CheckIdentify(0, false));
    EXPECT_EQ(qc->m_ErrorCode, "S_x21");
}

// The serial number ends at its first zero byte and is trimmed; the report
// line, the SATA_RecordSN.ini entry and the Fail_Log file name carry that
// one text, and a field that decodes to nothing is empty.
TEST_F(IdentifyTest, SerialNumberIsOneTextEverywhere) {
    struct Case {
        const char* name;
        std::vector<uint8_t> field;  // bytes 20..39 as the drive sends them
        const char* serial;          // "" : empty, refused
    };
    const std::vector<uint8_t> zeros(20, 0);
    std::vector<uint8_t> abThenZeros(20, 0);
    // The characters of a pair are swapped in the block, so 'B' comes before 'A' to give "AB".
    abThenZeros[0] = 'B';
    abThenZeros[1] = 'A';
    std::vector<uint8_t> twenty;
    const std::string full = "ABCDEFGHIJ0123456789";
    for (std::size_t i = 0; i < 20; i += 2) twenty.insert(twenty.end(), {uint8_t(full[i + 1]), uint8_t(full[i])});
    const Case cases[] = {
        {"all zero", zeros, ""},
        {"AB then zeros", abThenZeros, "AB"},
        {"twenty characters", twenty, "ABCDEFGHIJ0123456789"},
        {"blanks only", std::vector<uint8_t>(20, ' '), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentifyBlock block;
        // Copies the raw field instead of using Text, which would pad with blanks and hide the
        // zero bytes under test.
        std::copy(c.field.begin(), c.field.end(), block.bytes.begin() + 20);

        auto qc = Answering(block);
        qc->m_TestStation = 5;
        // The first device covers full mode at station 5, which must accept and refuse the same
        // fields as the serial-only mode below.
        EXPECT_EQ(qc->CheckIdentify(0, false), *c.serial != '\0');

        // Clears what earlier passes left, so that a log file found later was written by this
        // device. The folder is tested first because directory_iterator throws when it does not
        // exist.
        if (std::filesystem::is_directory(Folder() / "Report/04_MP/Fail_Log"))
            for (const auto& entry : std::filesystem::directory_iterator(Folder() / "Report/04_MP/Fail_Log"))
                std::filesystem::remove(entry.path());
        // Old entries would break the count of exactly one key below. Removing a file that isn't
        // there is no error.
        std::filesystem::remove(Folder() / "Report/04_MP/SATA_RecordSN.ini");
        auto device = Answering(block);
        device->AddReportLine("START", 0);
        const bool read = device->CheckIdentify(0, true);
        EXPECT_EQ(device->m_SerialNumber, c.serial);
        if (!*c.serial) {
            EXPECT_FALSE(read);
            EXPECT_EQ(device->m_ErrorCode, "S_x21");
            // A refused field has no serial number to look for in the report, the INI file or the
            // file name.
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_NE(Report().find(std::string("   Get SN: ") + c.serial + " \r\n"), std::string::npos) << Report();
        // The Identify succeeded, so a failure is set by hand to give WriteErrorReport something
        // to record.
        device->m_ErrorCode = "I_A24";
        device->m_ErrorMessage = "Wait Device Ready Fail !!";
        device->WriteErrorReport();
        EXPECT_TRUE(std::filesystem::exists(Folder() / "Report/04_MP/Fail_Log" /
                                            (std::string(c.serial) + "(fail)_3.txt")));
        // The test does not know the key's name in advance, so it lists the keys of the section
        // and reads the value of the single one found.
        const std::vector<std::string> keys = qp::IniKeyNames("Port-3 Error", device->m_RecordSnFile);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(qp::IniReadString("Port-3 Error", keys[0], "", 100, device->m_RecordSnFile), c.serial);
    }
}

// Zero capacity and zero speed are valid results in full mode, not failures. Zero is also below
// the 28-bit limit, so words 100 to 102 are not needed.
TEST_F(IdentifyTest, AllZeroBlock) {
    auto device = Answering(IdentifyBlock());
    ASSERT_TRUE(device->CheckIdentify(0, false));
    EXPECT_EQ(device->m_LogicalSize_Sectors, 0u);
    EXPECT_EQ(device->m_SataSpeed, 0);
}

// ---- against simulated drives

class IdentifySimTest : public FixtureWorldTest {};

TEST_F(IdentifySimTest, DefaultDriveInATester) {
    auto device = TesterSlot("Serial = SIMSERIAL01\n");
    ASSERT_TRUE(device->CheckIdentify(0, false));
    EXPECT_EQ(device->m_LogicalSize_Sectors, 234441648u);
    EXPECT_EQ(device->m_DeviceSizeMB, 234441648u >> 11);
    EXPECT_EQ(device->m_FirmwareRevision, "SBF10100");
    EXPECT_EQ(device->m_SataSpeed, 3);
    EXPECT_EQ(device->m_DevSlpSupported, 1);
    // EC is the ATA opcode of IDENTIFY DEVICE. One command must supply all the decoded fields; a
    // second read would fail here.
    EXPECT_EQ(CountSent("ATA/EC"), 1);
}

TEST_F(IdentifySimTest, BridgeAlwaysReportsTheFastestSpeed) {
    // By the rules for a tester both words would give speed 2: bits 1 and 2 are the capabilities,
    // and 0x0004 is current speed 2. Behind the bridge the result is 3 regardless.
    auto device = BridgeSlot("SataCapabilities = 0x06\nSataCurrentSpeed = 0x0004\n");
    ASSERT_TRUE(device->CheckIdentify(0, false));
    EXPECT_EQ(device->m_SataSpeed, 3);
}

TEST_F(IdentifySimTest, FailedIdentify) {
    auto device = TesterSlot("Fault1 = Timeout cmd=EC\n");
    EXPECT_FALSE(device->CheckIdentify(0, true));
    EXPECT_EQ(device->m_ErrorCode, "I_x06");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Identify Command Fail.");
}

TEST_F(IdentifySimTest, GetIdentifyDataLeavesTheBufferOnFailure) {
    // Each fault fires once, one for the Identify command and one for the board command. The first
    // two reads therefore fail, and the same calls succeed further down.
    auto device = TesterSlot("Fault1 = Timeout cmd=EC times=1\nFault2 = Timeout board=50/60 times=1\n");
    uint8_t buffer[512];
    // The fill pattern makes a partly written buffer visible: after both failures all 512 bytes
    // must still be EE.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(device->GetIdentifyData(buffer, true));
    EXPECT_EQ(device->m_ErrorCode, "I_x06");
    EXPECT_FALSE(device->GetIdentifyData(buffer, false));
    EXPECT_EQ(device->m_ErrorCode, "I_B06");
    EXPECT_EQ(device->m_ErrorMessage, "GetICFWName Command Fail");
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);

    ASSERT_TRUE(device->GetIdentifyData(buffer, true));
    EXPECT_EQ(buffer[47], 'S');  // firmware revision, first character in the high byte
    ASSERT_TRUE(device->GetIdentifyData(buffer, false));
    // The board page carries the revision from byte 0, with the characters of each pair swapped as
    // in Identify.
    EXPECT_EQ(buffer[1], 'S');
    EXPECT_EQ(buffer[16], 0) << "the rest of the page is cleared";
}

// The result follows m_AutoCapacitySize and is zero until that is set. The capacity that the
// simulated drive reports does not enter into it.
TEST_F(IdentifySimTest, PhysicalSizeIsTheSelectedCapacity) {
    auto device = TesterSlot();
    EXPECT_EQ(device->GetPhysicalSize(), 0u);
    device->m_AutoCapacitySize = 240;
    EXPECT_EQ(device->GetPhysicalSize(), 240u);
}

}  // namespace
