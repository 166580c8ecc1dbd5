// The Scan Window against simulated tester slots: the SDLL parameter block,
// the duty registers, the windows, the best duties and offsets, and the code
// of each failure, with the simulator's scan results per duty, bank and die.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/device/FixtureWorld.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes out;
    // Extracting straight into a uint8_t would take a single character, not a number.
    unsigned v;
    while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
    return out;
}

class ScanWindowTest : public devtest::FixtureWorldTest {
protected:
    // A default drive (2 channels, 2 banks each, 1 die; CEs 0, 1, 8, 9)
    // with `profile` keys, and param.ini [Options] `options`.
    std::unique_ptr<CSsdDevice> Slot(const std::string& profile = "", const std::string& options = "") {
        // The text lands below the [Options] header, so a test can open a further section such as
        // [Scan_SDLL_Para] by putting its header inside `options`.
        WriteFile("param.ini", "[Options]\r\n" + options);
        auto device = TesterSlot(profile);
        // Bits 0, 1, 8 and 9. The low byte belongs to channel 0 and the high byte to channel 1;
        // the default test expects them back as 0x03 in each m_CeMapping entry.
        device->m_CEMap = 0x0303;
        device->AddReportLine("START", 0);
        return device;
    }
    // Vendor writes (31h) of one operation with their data, either form.
    std::vector<Bytes> WritesOf(uint8_t op) const {
        std::vector<Bytes> data;
        for (const auto& call : backend->ScsiCalls()) {
            const uint8_t* cdb = call.request.cdb;
            // The first form is a vendor CDB with the command in byte 4 and the operation in byte
            // 5. The second is ATA PASS-THROUGH (12), with the command in byte 9 and the operation
            // in the features byte, 3.
            if ((cdb[0] == 0x08 && cdb[1] == 0xF2 && cdb[2] == 0x71 && cdb[4] == 0x31 && cdb[5] == op) ||
                (cdb[0] == 0xA1 && cdb[9] == 0x31 && cdb[3] == op))
                data.push_back(call.dataOut);
        }
        return data;
    }
    // Values written to one register, in order.
    std::vector<uint32_t> RegisterWrites(uint32_t address) const {
        std::vector<uint32_t> values;
        for (const auto& d : WritesOf(0x60)) {
            // Operation 60h carries the address and then the value, four bytes each, low byte
            // first. The cast keeps the top byte out of the sign bit of an int.
            const uint32_t a = d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24;
            if (a == address) values.push_back(d[4] | d[5] << 8 | d[6] << 16 | uint32_t(d[7]) << 24);
        }
        return values;
    }
    bool Has(const std::string& text) const { return Report().find(text) != std::string::npos; }
};

TEST_F(ScanWindowTest, DefaultDrivePasses) {
    auto device = Slot();
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    // This text counts both end points, 300 - 100 + 1 = 201, while the report line checked below
    // gives the plain difference, 200.
    EXPECT_EQ(device->m_ScanWindowText, "CH0sw:R=201/W=201*CH1sw:R=201/W=201");
    EXPECT_EQ(device->m_BestRebDuty[0], 0u);
    EXPECT_EQ(device->m_BestRebDuty[1], 0u);
    // Centres 200 and 220 sit on the current settings.
    EXPECT_EQ(device->m_ReadSdllOffset[0], 0x8000u);
    EXPECT_EQ(device->m_ReadSdllOffset[1], 0x8000u);
    EXPECT_EQ(device->m_ProgramSdllOffset[0], 0x8000u);
    EXPECT_EQ(device->m_ProgramSdllOffset[1], 0x8000u);
    EXPECT_EQ(device->m_CeMapping[0], 0x03);
    EXPECT_EQ(device->m_CeMapping[1], 0x03);
    EXPECT_EQ(WritesOf(0x21).size(), 4u) << "one cache write per present CE and die";
    EXPECT_EQ(WritesOf(0xAB).size(), 2u) << "one scan per bank and die";
    for (const char* line : {"   Scan Window: \r\n", "   LDPC Error Bit : 0x03FF  \r\n", "   Duty : 0 Bank : 1  Die : 0 \r\n",
                             "   CH 0 Read-Min : 100 Read-Max : 300 Write-Min : 120 Write-Max : 320 (Range R=200/W=200) \r\n",
                             "[ Success ] Scan Window Process OK- Total take "})
        EXPECT_TRUE(Has(line)) << line << "\n" << Report();
}

TEST_F(ScanWindowTest, ParameterBlockFromTheSettingsAndThePatternRows) {
    auto device = Slot("", "FlashODT=2\r\nPadDrive-CE=9\r\nRound=3\r\nScan_Interval=4\r\n"
                           "[Scan_SDLL_Para]\r\nByte_3=7A\r\nByte_18=10\r\nByte_511=EE\r\n");
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorMessage;
    const auto blocks = WritesOf(0xAA);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes& b = blocks[0];
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 0x7A) << "Byte_n is read last";
    EXPECT_EQ(b[15], 9);
    EXPECT_EQ(b[16], 3);
    EXPECT_EQ(b[17], 4);
    // Byte_18=10 is hexadecimal and replaces the low byte of the default limit 0x03FF, leaving
    // 0x0310. The report has to show this merged value, not the default.
    EXPECT_EQ(b[18], 0x10);
    EXPECT_EQ(b[19], 0x03);
    EXPECT_EQ(b[511], 0xEE);
    EXPECT_TRUE(Has("LDPC Error Bit : 0x0310 "));
    // Cuts n bytes out of the block. Its second half holds eight groups of 12 bytes from 512,
    // eight of 24 from 608 and eight of 24 from 800, which end at 992; the rest must be zero. In
    // group k, b has bit k alone set and n is its complement, such as 08 and F7 for k = 3.
    auto at = [&](std::size_t from, std::size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); };
    // First rows, group k = 0 (b 01, n FE) and k = 7 (b 80, n 7F).
    EXPECT_EQ(at(512, 12), Hex("00 FF 00 FF 00 FF FE 01 FE 01 FE 01"));
    EXPECT_EQ(at(512 + 7 * 12, 12), Hex("00 FF 00 FF 00 FF 7F 80 7F 80 7F 80"));
    // Second rows, group k = 3 (b 08, n F7).
    const Bytes second3 = Hex("08 FF FF 08 00 F7 F7 00 08 FF F7 00 FF 08 00 F7 08 FF 00 F7 FF 08 F7 00");
    EXPECT_EQ(at(608 + 3 * 24, 24), second3);
    // Third rows: 00 and the first 23 bytes of the same group.
    Bytes third3 = {0x00};
    third3.insert(third3.end(), second3.begin(), second3.begin() + 23);
    EXPECT_EQ(at(800 + 3 * 24, 24), third3);
    EXPECT_EQ(at(992, 32), Bytes(32, 0));
}

// The end of the range is exclusive: End_REB_Duty=3 covers indices 0, 1 and 2, which put the
// values 0, 8 and 1 into bits 8 to 11.
TEST_F(ScanWindowTest, DutyRangeWritesDutiesInOrderKeepingOtherBits) {
    auto device = Slot("", "End_REB_Duty=3\r\n");
    // Presets the bits around the duty field so that a write which loses them shows: F5 in the
    // second byte must become F0, F8 and F1. This write is recorded too and is the first value
    // expected below.
    ASSERT_TRUE(device->Write4ByteReg(0x04002180, 0xA5A5F5A5, 4));
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorMessage;
    const auto writes = RegisterWrites(0x04002180);
    EXPECT_EQ(writes, (std::vector<uint32_t>{0xA5A5F5A5, 0xA5A5F0A5, 0xA5A5F8A5, 0xA5A5F1A5}));
    EXPECT_EQ(RegisterWrites(0x04002184), (std::vector<uint32_t>{0x00000000, 0x00000800, 0x00000100}));
    EXPECT_EQ(WritesOf(0xAB).size(), 6u);
}

TEST_F(ScanWindowTest, BestDutyIsTheWidestReadWindowTiesKeepTheEarlier) {
    // A ScanResults key names duty, bank and die, with * for any. Its eight values are read min
    // and max and write min and max of channel 0, then the same for channel 1; a dash keeps the
    // default. Duty value 1 gets read windows of 320 - 80 = 240 and 330 - 90 = 240 against the
    // default 200.
    auto device = Slot("ScanResults = 1,*,*: 80 320 - - 90 330 - -\n", "End_REB_Duty=5\r\n");
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_BestRebDuty[0], 1u) << "index 2 programs duty value 1";
    EXPECT_EQ(device->m_BestRebDuty[1], 1u);
    EXPECT_EQ(device->m_ReadSdllOffset[0], 0x8000u) << "centre 200 on 200";
    EXPECT_EQ(device->m_ReadSdllOffset[1], 10u) << "centre 210 above 200";

    // All three duties have the same window of 200, so a later one must be strictly wider to
    // replace the first.
    auto tie = Slot("", "End_REB_Duty=3\r\n");
    ASSERT_TRUE(tie->ScanWindow());
    EXPECT_EQ(tie->m_BestRebDuty[0], 0u);
}

// An offset is the distance from the current setting to the window centre, with bit 15 set unless
// the centre lies above. Read centre 200 against 190 gives 10; write centre 220 against 230 gives
// 0x8000 + 10 = 0x800A. A distance of zero gives 0x8000, as on the default drive.
TEST_F(ScanWindowTest, OffsetsAreSignMagnitude) {
    auto device = Slot("ScanCurrent = 190 230 200 220\n");
    ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_ReadSdllOffset[0], 10u);
    EXPECT_EQ(device->m_ProgramSdllOffset[0], 0x800Au);
}

TEST_F(ScanWindowTest, NotFoundValueIsAFlashTimingFailure) {
    // 0xAAAA is the value for an edge that was not found. As the read min of channel 0 it must
    // fail the call instead of passing for a position.
    auto device = Slot("ScanResults = *,*,*: 0xAAAA - - - - - - -\n");
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "F_x09");
    EXPECT_EQ(device->m_ErrorMessage, "Scan Window - Flash Timing fail!!!");
    EXPECT_TRUE(Has("Issue Can Not Find CH0-Read-Min Bank : 0 Die : 0  Data : 0xAAAA!!!"));
    EXPECT_TRUE(Has("[ Fail ]"));
}

TEST_F(ScanWindowTest, ChannelOneAbove512CountsOnlyWithChkChce) {
    // The sixth value is the read max of channel 1. At 600 it exceeds 512 and fails by default;
    // the same results must pass once ChkCHCE=0 is written.
    auto device = Slot("ScanResults = *,*,*: - - - - - 600 - -\n");
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "F_x09");

    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\nChkCHCE=0\r\n");
    auto unchecked = Slot("ScanResults = *,*,*: - - - - - 600 - -\n");
    EXPECT_TRUE(unchecked->ScanWindow()) << unchecked->m_ErrorMessage;
}

// A null code stands for a pass, and the message is then not looked at.
struct WindowCase {
    const char* name;
    const char* results;
    const char* code;
    const char* message;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class ScanWindowCheckTest : public ScanWindowTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ScanWindowCheckTest, FinalCheck) {
    const auto& c = GetParam();
    auto device = Slot(std::string("ScanResults = ") + c.results + "\n");
    const bool ok = device->ScanWindow();
    EXPECT_EQ(ok, c.code == nullptr) << device->m_ErrorMessage;
    if (c.code) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
        EXPECT_EQ(device->m_ErrorMessage, c.message);
    }
}

// A window is max minus min and must reach 50: 100 to 150 passes, 100 to 149 gives 49 and D_S14. A
// min above its max has its own code, D_S15, and is not reported as a narrow window. Without a
// name generator gtest numbers these tests, so PrintTo() supplies the readable name.
INSTANTIATE_TEST_SUITE_P(
    Windows, ScanWindowCheckTest,
    ::testing::Values(
        WindowCase{"read_window_equal_to_criteria", "*,*,*: 100 150 - - 100 150 - -", nullptr, nullptr},
        WindowCase{"read_window_one_less", "*,*,*: 100 149 - - - - - -", "D_S14",
                   "     Duty_0 CH_0 Bank_0 Die_0 : Read Win = 49  < 50 !!"},
        WindowCase{"write_window_one_less_last_channel", "*,1,*: - - - - - - 120 169", "D_S14",
                   "     Duty_0 CH_1 Bank_1 Die_0 : Write Win = 49  < 50 !!"},
        WindowCase{"read_min_above_max", "0,1,*: 300 100 - - - - - -", "D_S15",
                   "     Duty_0 CH_0 Bank_1 Die_0 : Read_Min : 300  > Read_Max : 100 !!"},
        WindowCase{"write_min_above_max", "0,0,*: - - 320 120 - - - -", "D_S15",
                   "     Duty_0CH_0 Bank_0 Die_0 : Write_Min : 320  > Write_Max : 120 !!"}));

// Bank 0 of channel 0 and bank 1 of channel 1 find no write min at any duty. A CE number is
// channel * 8 + bank, which makes them CE_0 and CE_9. The range covers indices 0 to 15, so the
// last failing duty reported is 15.
TEST_F(ScanWindowTest, NoWindowAtAnyDutyListsTheFailingCes) {
    const char* results = "ScanResults = *,0,*: - - 0xAAAA - - - - -; *,1,*: - - - - - - 0xAAAA -\n";
    auto device = Slot(results, "Start_REB_Duty=0\r\nEnd_REB_Duty=16\r\n");
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "I_x96");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Can Not Find Window!!!  CE_0 CE_9");
    EXPECT_TRUE(Has("Mapping0: 3 Mapping1: 3"));
    EXPECT_TRUE(Has("FailCE[1][1]= 1"));
    EXPECT_TRUE(Has("Fail Duty : 15"));

    // A shorter range never reports I_x96: duty 0 is checked and fails there.
    auto shorter = Slot(results, "End_REB_Duty=3\r\n");
    EXPECT_FALSE(shorter->ScanWindow());
    EXPECT_EQ(shorter->m_ErrorCode, "D_S15");
    // 43690 is 0xAAAA in decimal: the final check compares the not-found value like any position,
    // so it lies above the max of 320.
    EXPECT_EQ(shorter->m_ErrorMessage,
              "     Duty_0CH_0 Bank_0 Die_0 : Write_Min : 43690  > Write_Max : 320 !!");
}

TEST_F(ScanWindowTest, AbortedScansMarkTheirDuty) {
    // The fault hits the scan command, AB. Scanning must go on after an abort, since the report
    // names bank 1 at duty 8 and not just the first scan, and the run ends in the same I_x96 as a
    // range without windows.
    auto device = Slot("Fault1 = AtaStatus51 cmd=31/AB\n", "End_REB_Duty=16\r\n");
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "I_x96");
    EXPECT_TRUE(Has("Scan_SDLL Command Abort!!.Duty:8 Bank:1  Die:0"));
}

struct SettingsCase {
    const char* name;
    const char* options;
    const char* message;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class ScanWindowSettingsTest : public ScanWindowTest, public ::testing::WithParamInterface<SettingsCase> {};

// A bad setting must be caught before the drive is touched by either the parameter block, AA, or a
// scan, AB.
TEST_P(ScanWindowSettingsTest, RefusedBeforeTheBlockIsSent) {
    const auto& c = GetParam();
    auto device = Slot("", c.options);
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "S_xMC");
    EXPECT_EQ(device->m_ErrorMessage, c.message);
    EXPECT_TRUE(WritesOf(0xAA).empty());
    EXPECT_TRUE(WritesOf(0xAB).empty());
    EXPECT_TRUE(Has("[ Fail ]"));
}

// An end of 16 is allowed because the end is exclusive, so 17 is the first one refused. 0x10000
// needs 17 bits, and Byte_4=100 is hexadecimal for 256, one more than a byte holds. A limit of -1
// is refused, although a Byte_n of -1 is taken as FF.
INSTANTIATE_TEST_SUITE_P(
    Settings, ScanWindowSettingsTest,
    ::testing::Values(
        SettingsCase{"end_duty_17", "End_REB_Duty=17\r\n", "Scan Window: End_REB_Duty=17 must lie within 0 to 16 !!"},
        SettingsCase{"start_duty_negative", "Start_REB_Duty=-1\r\n",
                     "Scan Window: Start_REB_Duty=-1 must lie within 0 to 16 !!"},
        SettingsCase{"ldpc_not_hex", "Scan_LDPC_Error_Bit=G3\r\n",
                     "Scan Window: Scan_LDPC_Error_Bit=G3 is not a 16-bit hex value !!"},
        SettingsCase{"ldpc_beyond_16_bits", "Scan_LDPC_Error_Bit=0x10000\r\n",
                     "Scan Window: Scan_LDPC_Error_Bit=0x10000 is not a 16-bit hex value !!"},
        SettingsCase{"ldpc_negative", "Scan_LDPC_Error_Bit=-1\r\n",
                     "Scan Window: Scan_LDPC_Error_Bit=-1 is not a 16-bit hex value !!"},
        SettingsCase{"byte_beyond_8_bits", "[Scan_SDLL_Para]\r\nByte_4=100\r\n",
                     "Scan Window: [Scan_SDLL_Para] Byte_4=100 is not a byte !!"}));

// The Toggle2 rule checks the MP choice of interface and clock; the
// [Options] FlashInterface/FlashClock keys replace bytes 0 and 1 after it.
TEST_F(ScanWindowTest, ToggleRuleChecksTheMpChoiceBeforeTheOverrides) {
    struct Case {
        const char* name;
        const char* fdbInterface;  // paramFDB [Options] Interface ("" none: interface 3)
        const char* fdbClock;      // paramFDB [Options] MPClock in MHz ("" none: level 7)
        const char* options;
        bool refused;
        uint8_t byte0, byte1;
    };
    // Interface 1 at the default clock level is refused, and FlashInterface=3 cannot rescue it
    // because it applies later. The last two cases start from a permitted choice, interface 3 or a
    // clock of just 100 MHz, so their overrides reach the block unchecked by the rule.
    const Case cases[] = {
        {"mp toggle-1 fast", "1", "", "", true, 0, 0},
        {"mp toggle-1 fast, interface override", "1", "", "FlashInterface=3\r\n", true, 0, 0},
        {"mp default, toggle-1 fast overrides", "", "", "FlashInterface=1\r\nFlashClock=6\r\n", false, 1, 6},
        {"mp toggle-1 slow, fast clock override", "1", "100", "FlashClock=7\r\n", false, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fdb = ParamFdbIniPath.Get();
        // Both keys are written in each round, blank ones included, so no value is left over from
        // the case before.
        ASSERT_TRUE(qp::IniWriteString("Options", "Interface", c.fdbInterface, fdb));
        ASSERT_TRUE(qp::IniWriteString("Options", "MPClock", c.fdbClock, fdb));
        // Empties the recorded calls; blocks from earlier cases would otherwise be counted and
        // break the size check below.
        backend->Clear();
        auto device = Slot("", c.options);
        const bool passed = device->ScanWindow();
        if (c.refused) {
            EXPECT_FALSE(passed);
            EXPECT_EQ(device->m_ErrorMessage, "Flash Clock > 100MHz, Must use Toggle2 to run !!!, set FLH_Interface=1");
            EXPECT_TRUE(WritesOf(0xAA).empty());
            continue;
        }
        ASSERT_TRUE(passed) << device->m_ErrorMessage;
        const auto blocks = WritesOf(0xAA);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0][0], c.byte0);
        EXPECT_EQ(blocks[0][1], c.byte1);
    }
}

// "Hexadecimal text" is what a hexadecimal read takes: an optional sign and
// "0x", digits up to the first other character.
TEST_F(ScanWindowTest, HexSpellingsOfTheLdpcLimitAndTheBytes) {
    struct Case {
        const char* ldpc;
        const char* byte;
        uint16_t ldpcValue;
        uint8_t byteValue;
    };
    // Reading stops at the first character that is no hex digit, so 3G gives 3 and 3FFh gives 3FF.
    // G3 is refused in the settings cases because it has no digit to start with.
    const Case cases[] = {
        {"3FF", "7A", 0x03FF, 0x7A},   {"0x3FF", "0x7A", 0x03FF, 0x7A}, {"3FFh", "7Ah", 0x03FF, 0x7A},
        {"0X3ff", "-1", 0x03FF, 0xFF}, {"+310", "+5", 0x0310, 0x05},    {"3G", "5 ", 0x0003, 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ldpc) + " / " + c.byte);
        backend->Clear();
        auto device = Slot("", std::string("Scan_LDPC_Error_Bit=") + c.ldpc + "\r\n[Scan_SDLL_Para]\r\nByte_4=" +
                                   c.byte + "\r\n");
        ASSERT_TRUE(device->ScanWindow()) << device->m_ErrorMessage;
        const auto blocks = WritesOf(0xAA);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0][18] | blocks[0][19] << 8, c.ldpcValue);
        EXPECT_EQ(blocks[0][4], c.byteValue);
    }
}

TEST_F(ScanWindowTest, GeometryOutsideTheTablesIsRefused) {
    // Slot() still sets four CEs in m_CEMap, so the refusal has to come from the channel or die
    // count and not from an empty map.
    auto noChannels = Slot("Channels = 0\n");
    EXPECT_FALSE(noChannels->ScanWindow());
    EXPECT_EQ(noChannels->m_ErrorCode, "S_xMC");
    EXPECT_EQ(noChannels->m_ErrorMessage, "Scan Window: 0 flash channels, must be 1 or 2 !!");

    auto noDies = Slot("DiesPerCe = 0\n");
    EXPECT_FALSE(noDies->ScanWindow());
    EXPECT_EQ(noDies->m_ErrorMessage, "Scan Window: 0 dies per CE does not fit the scan table !!");
    EXPECT_TRUE(WritesOf(0xAA).empty());
}

TEST_F(ScanWindowTest, RefusedParameterBlock) {
    // I_x101 covers two failures. Here the command that sends the block, AA, fails outright.
    // Below, it is the drive that reports failing CEs as a bit map: 0x101 has bits 0 and 8 set,
    // and the message adds those numbers.
    auto device = Slot("Fault1 = AtaStatus51 cmd=31/AA\n");
    EXPECT_FALSE(device->ScanWindow());
    EXPECT_EQ(device->m_ErrorCode, "I_x101");
    EXPECT_EQ(device->m_ErrorMessage, "Issue Vender_InitialPadAndDrive Command Failed !!!");

    auto failing = Slot("SdllFailCes = 0x101\n");
    EXPECT_FALSE(failing->ScanWindow());
    EXPECT_EQ(failing->m_ErrorCode, "I_x101");
    EXPECT_EQ(failing->m_ErrorMessage, "Issue Vender_InitialPadAndDrive Command Failed !!!  Fail CE: 0,8,");
}

TEST_F(ScanWindowTest, AccessRegisterFailuresReport) {
    // Operation 1 is a register read, which the fault on 21/61 breaks. The failure must reach the
    // report as well as the error fields.
    auto device = Slot("Fault1 = AtaStatus51 cmd=21/61\n");
    EXPECT_FALSE(device->AccessRegister(1, 0x04009800, 0, 4));
    EXPECT_EQ(device->m_ErrorCode, "I_x33");
    EXPECT_EQ(device->m_ErrorMessage, "Failed! Read4ByteReg command Failed !!");
    EXPECT_TRUE(Has("[ Fail ]"));
    EXPECT_TRUE(device->AccessRegister(2, 0, 0, 4)) << "other operations do nothing";
}

}  // namespace
