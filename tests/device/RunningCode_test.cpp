// The running-code check against simulated drives in testers and behind
// bridges, and the expected firmware name from the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;

// Lets one test body run against both attachments. ChkRC() can answer differently behind a bridge,
// as the mode 0 test below shows.
class RunningCodeTest : public FixtureWorldTest {
protected:
    std::unique_ptr<CSsdDevice> Slot(bool bridge, const std::string& keys) {
        return bridge ? BridgeSlot(keys) : TesterSlot(keys);
    }
};

// One drive and the state ChkRC() must leave behind. At most one of boot, mCode and rom is 1, and
// burnIn comes with rom 1, since burn-in firmware counts as flash code. An unknown name met in
// mode 1 leaves all of them 0.
struct NameCase {
    const char* name;
    const char* profile;  // disk keys: running code and its name
    int32_t mode;
    bool result;
    const char* code;     // when the check fails
    uint8_t boot, mCode, rom, burnIn, ultra;
    const char* version;  // boot or burner version text
};
// gtest picks this overload up and prints the case name on a failure instead of the raw bytes of
// the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ChkRcNameTest : public RunningCodeTest, public ::testing::WithParamInterface<std::tuple<NameCase, bool>> {};

TEST_P(ChkRcNameTest, Classifies) {
    const auto& [c, bridge] = GetParam();
    auto device = Slot(bridge, c.profile);
    uint8_t copy[512];
    // The pattern marks the buffer as untouched and has to be set before the call, so that a copy
    // can be told from none.
    std::memset(copy, 0xEE, sizeof copy);
    EXPECT_EQ(device->ChkRC(c.mode, false, false, "", copy), c.result) << device->m_ErrorMessage;
    if (!c.result) {
        EXPECT_EQ(device->m_ErrorCode, c.code);
    }
    EXPECT_EQ(device->m_BootMode, c.boot);
    EXPECT_EQ(device->m_mCodeMode, c.mCode);
    EXPECT_EQ(device->m_ROMMode, c.rom);
    EXPECT_EQ(device->m_RdtFirmware, c.burnIn);
    if (c.result) {
        EXPECT_EQ(device->m_UltraMlcFirmware, c.ultra);
    }
    if (c.boot) {
        EXPECT_EQ(device->m_BootCodeVersion, c.version);
    }
    if (c.mCode) {
        EXPECT_EQ(device->m_BurnerCodeVersion, c.version);
    }
    const bool copied = copy[0] != 0xEE || copy[1] != 0xEE;
    // Copied once the name is classified, before the mode is judged.
    const bool classified = c.result || std::string(c.code) != "P_B03";
    // Plain flash firmware is copied even when the mode is refused: FlashWhereBurnerIsDemanded
    // ends in I_B66, yet rom is 1 and burnIn 0, so a copy is expected. Burn-in firmware is copied
    // in mode 4 but not in mode 3.
    EXPECT_EQ(copied, classified && ((c.rom && !c.burnIn) || c.mode == 4));
}

// Several cases differ in one input to pin one rule. SBR_1234 passes in mode 3 and fails in mode 2
// with the boot flag and version already set, SBU01234 is ultra while SBu01234 is not, and the
// boot model mv00 passes in lower case while XX00 fails.
INSTANTIATE_TEST_SUITE_P(
    TesterAndBridge, ChkRcNameTest,
    ::testing::Combine(
        ::testing::Values(
            NameCase{"BootCode", "RunningCode = Boot\nBootName = SBR_1234\n", 3, true, "", 1, 0, 0, 0, 0, "1234"},
            NameCase{"BootCodeWhereFlashIsDemanded", "RunningCode = Boot\nBootName = SBR_1234\n", 2, false,
                     "I_B67", 1, 0, 0, 0, 0, "1234"},
            NameCase{"BurnerCode", "RunningCode = Burner\nBurnerName = SBB10100\n", 1, true, "", 0, 1, 0, 0, 0,
                     "100"},
            NameCase{"FlashFirmware", "", 2, true, "", 0, 0, 1, 0, 0, ""},
            NameCase{"BurnInFirmwareNoCopy", "RunningCode = BurnIn\nFlashImage = BurnIn\n", 3, true, "", 0, 0, 1, 1,
                     0, ""},
            NameCase{"BurnInFirmwareCopiedInMode4", "RunningCode = BurnIn\nFlashImage = BurnIn\n", 4, true, "", 0, 0,
                     1, 1, 0, ""},
            NameCase{"UltraFirmware", "FirmwareName = SBU01234\n", 3, true, "", 0, 0, 1, 0, 1, ""},
            NameCase{"LowerCaseUIsNotUltra", "FirmwareName = SBu01234\n", 3, true, "", 0, 0, 1, 0, 0, ""},
            NameCase{"UnknownPrefixClassifyOnly", "FirmwareName = XYZ01234\n", 3, true, "", 0, 0, 1, 0, 0, ""},
            NameCase{"UnknownPrefixWhereBurnerIsDemanded", "FirmwareName = XYZ01234\n", 1, false, "P_B03", 0, 0, 0,
                     0, 0, ""},
            NameCase{"FlashWhereBurnerIsDemanded", "", 1, false, "I_B66", 0, 0, 1, 0, 0, ""},
            NameCase{"BootModelInLowerCase", "RunningCode = Boot\nModel = mv00 boot\n", 3, true, "", 1, 0, 0, 0, 0,
                     "0500"},
            NameCase{"BootModelWrong", "RunningCode = Boot\nModel = XX00 boot\n", 3, false, "M_x03", 1, 0, 0, 0, 0,
                     "0500"}),
        ::testing::Bool()),
    [](const auto& param) {
        // gtest needs unique test names and each case runs twice, hence the suffix. A structured
        // binding here would put a bare comma into the macro's arguments and split them.
        return std::string(std::get<0>(param.param).name) + (std::get<1>(param.param) ? "_Bridge" : "_Tester");
    });

TEST_F(RunningCodeTest, BootCodeCheckIsForTheTesterOnly) {
    auto device = TesterSlot();
    EXPECT_FALSE(device->ChkRC(0, false, false, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_B65");
    EXPECT_EQ(device->m_ErrorMessage, "[ChkRC]Not Running on Boot Code now");
    simulation.reset();
    auto bridged = BridgeSlot();
    EXPECT_TRUE(bridged->ChkRC(0, false, false, "", nullptr));
}

// Mode 2 refuses burner code here with P_B09. BootCodeWhereFlashIsDemanded gets I_B67 from the
// same mode, without the QC setting and with the third argument false.
TEST_F(RunningCodeTest, QcStationHasItsOwnFlashCodeMessage) {
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=QC\r\n");
    auto device = TesterSlot("RunningCode = Burner\n");
    EXPECT_FALSE(device->ChkRC(2, false, true, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "P_B09");
    EXPECT_EQ(device->m_ErrorMessage, "[ChkRC]Device don't do initial.Not Running on Flash Code now");
}

TEST_F(RunningCodeTest, ProductionFlagClear) {
    auto device = TesterSlot();
    device->m_ProductionRun = 0;
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->ChkRC(3, false, true, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "S_B07");
    EXPECT_EQ(device->m_ErrorMessage, "[ChkRC]Controller Type NOT supported by AP.");
    EXPECT_EQ(device->m_RunningFwName, "SBF10100");
    EXPECT_NE(Report().find("[ Fail ]  Error Message : [ChkRC]Controller Type NOT supported by AP."),
              std::string::npos);
}

// Mode 1 demands burner code, so the calls all fail and the error code tells how the name was
// classified: I_B66 as flash firmware, P_B03 as unknown. The setting XYZ99 matches xyz01234, so
// the leading letters count and their case does not.
TEST_F(RunningCodeTest, ExpectedNameMakesAnUnknownPrefixFlashFirmware) {
    WriteFile("param.ini", "[Options]\r\nSet Firmware Name=XYZ99\r\n");
    auto device = TesterSlot("FirmwareName = xyz01234\n");
    EXPECT_FALSE(device->ChkRC(1, false, false, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_B66") << "classified as flash firmware, not as burner code";
    EXPECT_EQ(device->m_ROMMode, 1);
    // Written while the device already exists: the next call must find the expected name switched
    // off, so ChkRC() has to read this setting when it runs.
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nSetCustomFwName=0\r\n");
    EXPECT_FALSE(device->ChkRC(1, false, false, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "P_B03");
    // The caller's own name still counts.
    EXPECT_FALSE(device->ChkRC(1, false, false, "XYZ", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_B66");
}

TEST_F(RunningCodeTest, FailedIdentifyOnTheBridgeAfterTenTries) {
    auto device = BridgeSlot("Fault1 = Timeout cmd=EC\n");
    EXPECT_FALSE(device->ChkRC(3, false, false, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_B06");
    EXPECT_EQ(device->m_ErrorMessage, "[ChkRC]GetIdentify Command Fail");
    // A bridge can get ATA commands as PASS-THROUGH (16) or (12), opcodes 85 and A1. Both are
    // summed, so the total must be ten in either form.
    EXPECT_EQ(CountSent("SCSI/85") + CountSent("SCSI/A1"), 10);
}

TEST_F(RunningCodeTest, FailedNameQueryOnTheTester) {
    auto device = TesterSlot("Fault1 = Timeout board=50/60\n");
    EXPECT_FALSE(device->ChkRC(3, false, false, "", nullptr));
    EXPECT_EQ(device->m_ErrorCode, "I_B06");
    EXPECT_EQ(device->m_ErrorMessage, "[ChkRC]GetICFWName Command Fail");
}

TEST_F(RunningCodeTest, IsRunningFlashCode) {
    auto device = TesterSlot("RunningCode = Burner\n");
    EXPECT_FALSE(device->IsRunningFlashCode());
    simulation.reset();
    auto flash = TesterSlot();
    EXPECT_TRUE(flash->IsRunningFlashCode());
}

// ---- the expected firmware name

struct FirmwareNameCase {
    const char* name;
    const char* param;
    // Source of the T number, which counts after an underscore or an opening bracket but not when
    // the text starts with it: V2.05(T5) gives 5, _T7 gives none.
    const char* buildVersion;
    const char* fileName;
    const char* expected;
    const char* reportLine;  // "" when none
};
void PrintTo(const FirmwareNameCase& c, std::ostream* os) { *os << c.name; }

class FirmwareNameTest : public FixtureWorldTest, public ::testing::WithParamInterface<FirmwareNameCase> {};

TEST_P(FirmwareNameTest, FromTheFileName) {
    const FirmwareNameCase& c = GetParam();
    WriteFile("param.ini", c.param);
    WriteFile("Configuration/System/MPToolSetting.ini",
              std::string("[General Info]\r\nBuildVersion=") + c.buildVersion + "\r\n");
    auto device = StationDevice();
    device->AddReportLine("START", 0);
    // The cases fix the order of sources: a set name is used when the caller passes no file,
    // ISP_MPBINCode goes before the caller's file, and that file serves when neither is set.
    EXPECT_EQ(device->GetFirmwareName(false, c.fileName), c.expected);
    const std::string report = Report();
    if (*c.reportLine) {
        EXPECT_NE(report.find(std::string("   ") + c.reportLine + " \r\n"), std::string::npos) << report;
    } else {
        EXPECT_EQ(report.find("File Name"), std::string::npos) << report;
    }
}

// Path and extension are dropped, and the length of the rest picks the rule. Sixteen letters A to
// P give 0, the 9th and the 11th to 16th: 0IKLMNOP. A T number puts its first hex digit in place
// of the 14th: T12 gives c, T26 is 1A and gives 1. Twenty-one letters A to U give 000, the 16th
// and the 18th to 21st: 000PRSTU. Twenty fit no rule and give an empty name.
INSTANTIATE_TEST_SUITE_P(
    Settings, FirmwareNameTest,
    ::testing::Values(
        FirmwareNameCase{"SixteenWithTNumber", "[Device Info]\r\nISP_MPBINCode=C:\\FW\\ABCDEFGHIJKLMNOP.bin\r\n",
                         "V2.05_T12_X", "", "0IKLMcOP", ""},
        FirmwareNameCase{"SixteenWithoutTNumber", "[Device Info]\r\nISP_MPBINCode=ABCDEFGHIJKLMNOP.bin\r\n",
                         "V2.05", "", "0IKLMNOP", ""},
        FirmwareNameCase{"TNumberInBrackets", "[Device Info]\r\nISP_MPBINCode=ABCDEFGHIJKLMNOP.bin\r\n",
                         "V2.05(T5)", "", "0IKLM5OP", ""},
        FirmwareNameCase{"TNumberAtTheStartDoesNotCount", "[Device Info]\r\nISP_MPBINCode=ABCDEFGHIJKLMNOP.bin\r\n",
                         "_T7", "", "0IKLMNOP", ""},
        FirmwareNameCase{"TwoDigitHexTNumberGivesItsFirstDigit",
                         "[Device Info]\r\nISP_MPBINCode=ABCDEFGHIJKLMNOP.bin\r\n", "V1_T26", "", "0IKLM1OP", ""},
        FirmwareNameCase{"TwentyOne", "[Device Info]\r\nISP_MPBINCode=C:\\ABCDEFGHIJKLMNOPQRSTU.bin\r\n", "", "",
                         "000PRSTU", ""},
        FirmwareNameCase{"Twenty", "[Device Info]\r\nISP_MPBINCode=C:\\ABCDEFGHIJKLMNOPQRST.bin\r\n", "", "", "",
                         "The format of file Name is not correct!"},
        FirmwareNameCase{"NoFile", "", "", "", "", "File Name is not empty!"},
        FirmwareNameCase{"CallersFileWhenNoneIsSet", "", "", "X:\\ABCDEFGHIJKLMNOPQRSTU.img", "000PRSTU", ""},
        FirmwareNameCase{"SetName", "[Options]\r\nSet Firmware Name= MYNAME123 \r\n", "", "", "MYNAME123", ""},
        FirmwareNameCase{"SetNameIgnoredForTheCallersFile",
                         "[Options]\r\nSet Firmware Name=MYNAME\r\n[Device Info]\r\nISP_MPBINCode=ABCDEFGHIJKLMNOP.bin\r\n",
                         "", "other", "0IKLMNOP", ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
