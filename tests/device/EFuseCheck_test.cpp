// The controller identity checks against simulated drives: IC variants, the
// eFuse forms and their checks, the cut of the debug ports with its shared
// retries; the HPA member, the file members and the slot text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/device/FixtureWorld.h"
#include "tests/support/RecordingSlotView.h"

namespace {

// Runs the controller checks against simulated drives described by key text, then judges them by
// return value, error code, report lines and the commands sent. The IC check, the eFuse check and
// the cut use drive registers, so several tests also read the fuse-read enable register afterwards
// to see whether a form switched it back off. Fault lines in the drive text make chosen commands
// fail, which drives the error and retry paths. The HPA, file and slot text tests stand apart from
// the fuses and share only the fixture.
class EFuseCheckTest : public devtest::FixtureWorldTest {
protected:
    // The fuse-read enable register as the drive holds it now.
    uint32_t FuseEnable(CSsdDevice& device) {
        // The value is fetched with a real register read and then taken from the device, so it
        // reflects the drive and not a remembered setting. EXPECT is used because gtest's ASSERT
        // macros need a function returning void.
        EXPECT_TRUE(device.Read4ByteReg(0x04002400, 4));
        return device.RegisterValue();
    }
    static bool Has(const std::string& report, const std::string& text) {
        return report.find(text) != std::string::npos;
    }
};

// ---- the IC version

struct VariantCase {
    int variant;
    bool passes;
    const char* line;
    // Support and passing are separate results: the KR3370 sets this flag to 1 and still fails the
    // check.
    uint8_t supported;
    uint8_t kr3370;
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << "variant " << c.variant; }

class IcVariantTest : public EFuseCheckTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(IcVariantTest, OnlyTheMv5180Passes) {
    const auto& c = GetParam();
    auto device = TesterSlot("IcVariant = " + std::to_string(c.variant) + "\n");
    device->AddReportLine("START", 0);
    // A sentinel: an unsupported model must return false without writing an error code, and an
    // empty start value could not prove that.
    device->m_ErrorCode = "untouched";
    EXPECT_EQ(device->CheckICVersion(), c.passes);
    EXPECT_EQ(device->m_SupportedController, c.supported);
    EXPECT_EQ(device->m_KR3370Controller, c.kr3370);
    const std::string report = Report();
    EXPECT_TRUE(Has(report, std::string("   ") + c.line + " \r\n")) << report;
    EXPECT_EQ(Has(report, "Check ICVer. OK, Total take "), c.passes);
    EXPECT_FALSE(Has(report, "[ Fail ]")) << "an unsupported model leaves no failure block";
    if (!c.passes) {
        EXPECT_EQ(device->m_ErrorCode, "untouched");
    }
    // Fuse reading must be off again after the check, for the models that fail as well as those
    // that pass.
    EXPECT_EQ(FuseEnable(*device), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, IcVariantTest,
                         ::testing::Values(VariantCase{0, true, "IC Ver: MV5180", 1, 0},
                                           VariantCase{1, true, "IC Ver: MV5180", 1, 0},
                                           VariantCase{2, false, "IC Ver: KR3370", 1, 1},
                                           VariantCase{3, false, "IC Ver: unKnown-0x3", 0, 0}));

// A failed register read is a real error, so unlike an unsupported model it does set m_ErrorCode.
TEST_F(EFuseCheckTest, IcCheckRegisterFailureGetsTheLetterS) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=21/61\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckICVersion());
    EXPECT_EQ(device->m_ErrorCode, "I_S34");
    EXPECT_TRUE(Has(Report(), "Read4ByteReg command Failed !!"));
}

// ---- the eFuse check

TEST_F(EFuseCheckTest, FullFormOnTheDefaultDrive) {
    // The seven values differ so that a swapped field would show. The controller ID line joins
    // them as Y, X, wafer and lots 4 to 1, in upper-case hex, while the detail lines print lower
    // case: 2D there, 2d here. Trim good die and CTL version are not given and come from the
    // drive's defaults.
    auto device = TesterSlot("DieY = 5\nDieX = 0x41\nWaferId = 7\nLotId4 = 1\nLotId3 = 2\nLotId2 = 0x2D\nLotId1 = 0x3F\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckEFuse(0, false, false, false)) << device->m_ErrorMessage;
    const std::string report = Report();
    for (const char* line :
         {"[ Success ] eFuse Info \r\n", "   " "    UART : Enable \r\n", "   " "    JTAG : Enable \r\n",
          "Get Controller ID : 05_41_07_01_02_2D_3F \r\n", "    Trim good die : 01 \r\n", "    Y Coordination : 05 \r\n",
          "    X Coordination : 41 \r\n", "    Wafer ID : 07 \r\n", "    Lot ID 4 : 01 \r\n", "    Lot ID 3 : 02 \r\n",
          "    Lot ID 2 : 2d \r\n", "    Lot ID 1 : 3f \r\n", "    CTL Version : 01 \r\n", "[ Success ] Check eFuse OK, Total take "})
        EXPECT_TRUE(Has(report, line)) << line << "\n" << report;
    // 0x2D is binary 101101, with bits set in both its lowest two and its highest four, so
    // dropping either word's share would change the value.
    EXPECT_EQ(device->m_LotId2, 0x2Du) << "bits 30..31 of the low word and 0..3 of the high word";
    EXPECT_EQ(FuseEnable(*device), 0u);
}

TEST_F(EFuseCheckTest, ControllerVersionTwoNeedsTrimGoodDie) {
    auto device = TesterSlot("CtlVersion = 2\nTrimGoodDie = 0\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckEFuse(0, false, false, false));
    EXPECT_EQ(device->m_ErrorCode, "M_D52");
    EXPECT_EQ(device->m_ErrorMessage, "Trim good die Must be one 00");
    EXPECT_TRUE(Has(Report(), "[ Fail ]"));

    auto older = TesterSlot("CtlVersion = 1\nTrimGoodDie = 0\n");
    EXPECT_TRUE(older->CheckEFuse(0, false, false, false)) << "version 1 accepts any trim value";
}

struct ZeroField {
    const char* key;
    const char* message;
};
void PrintTo(const ZeroField& c, std::ostream* os) { *os << c.key; }

class ZeroIdFieldTest : public EFuseCheckTest, public ::testing::WithParamInterface<ZeroField> {};

// One field is zeroed at a time while the others keep the drive's nonzero defaults. All seven
// share one error code, so only the message tells which field failed.
TEST_P(ZeroIdFieldTest, FailsM_D52) {
    auto device = TesterSlot(std::string(GetParam().key) + " = 0\n");
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckEFuse(0, false, false, false));
    EXPECT_EQ(device->m_ErrorCode, "M_D52");
    EXPECT_EQ(device->m_ErrorMessage, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Fields, ZeroIdFieldTest,
                         ::testing::Values(ZeroField{"DieY", "Y Coordination Must not be zero 00"},
                                           ZeroField{"DieX", "X Coordination Must not be zero 00"},
                                           ZeroField{"WaferId", "Wafer ID Must not be zero 00"},
                                           ZeroField{"LotId4", "Lot ID 4 Must not be zero 00"},
                                           ZeroField{"LotId3", "Lot ID 3 Must not be zero 00"},
                                           ZeroField{"LotId2", "Lot ID 2 Must not be zero 00"},
                                           ZeroField{"LotId1", "Lot ID 1 Must not be zero 00"}));

// The second argument selects the brief form, which prints the controller ID but skips the zero
// checks. It also leaves the enable register at 3, where the full form ends with 0.
TEST_F(EFuseCheckTest, BriefFormPassesZeroIdsAndLeavesFuseReadOn) {
    auto device = TesterSlot("DieY = 0\nDieX = 0\nWaferId = 0\nLotId4 = 0\nLotId3 = 0\nLotId2 = 0\nLotId1 = 0\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckEFuse(0, true, false, false)) << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "Get Controller ID : 00_00_00_00_00_00_00"));
    EXPECT_FALSE(Has(report, "UART :"));
    EXPECT_FALSE(Has(report, "Y Coordination"));
    EXPECT_FALSE(Has(report, "CTL Version"));
    EXPECT_TRUE(Has(report, "Check eFuse OK"));
    EXPECT_EQ(FuseEnable(*device), 3u);
}

// A first argument of 1 limits the check to the two ports; the last two arguments say whether UART
// and JTAG are expected to be disabled. DieY = 0 would fail the full form but is not looked at
// here. Fuse reading stays on, as in the brief form.
TEST_F(EFuseCheckTest, ShortFormChecksThePortsOnly) {
    auto device = TesterSlot("UartDisabled = 1\nJtagDisabled = 1\nDieY = 0\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckEFuse(1, false, true, true)) << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "    UART : Disable"));
    EXPECT_TRUE(Has(report, "     Check UART information Pass."));
    EXPECT_TRUE(Has(report, "     Check JTAG information Pass."));
    EXPECT_FALSE(Has(report, "Get Controller ID"));
    EXPECT_FALSE(Has(report, "Check eFuse OK"));
    EXPECT_EQ(FuseEnable(*device), 3u);

    // The same drive with its UART disabled now fails, since the third argument expects it
    // enabled. The open drive passes that UART check and fails on the JTAG, which shows the order
    // of the two.
    EXPECT_FALSE(device->CheckEFuse(1, false, false, true));
    EXPECT_EQ(device->m_ErrorCode, "M_D53");
    EXPECT_EQ(device->m_ErrorMessage, "UART Must be Enable");
    auto open = TesterSlot();
    EXPECT_FALSE(open->CheckEFuse(1, false, false, true));
    EXPECT_EQ(open->m_ErrorMessage, "JTAG Must be Disable");
}

// ---- the cut

TEST_F(EFuseCheckTest, CutBlowsBothPortsAndTheShortFormSeesThem) {
    auto device = TesterSlot();
    device->m_ProductionRun = 1;
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CutEFuse(true, true)) << device->m_ErrorMessage;
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "     Do Cut UART...")) << report;
    EXPECT_TRUE(Has(report, "     UART DISABLE"));
    EXPECT_TRUE(Has(report, "     JTAG DISABLE"));
    EXPECT_TRUE(Has(report, "[ Success ] Do Cut_EFuse Pass."));
    // Reads the ports back from the drive, so the cut is proved by the fuses and not just by its
    // own report lines.
    EXPECT_TRUE(device->CheckEFuse(1, false, true, true)) << device->m_ErrorMessage;
}

// The fault refuses the first cut and all three retries. A card reset goes out before each retry
// but not after the last refusal, hence 3 resets for 4 attempts.
TEST_F(EFuseCheckTest, UartRefusedFourTimesFailsAfterThreeCardResets) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/27 times=4\n");
    device->m_ProductionRun = 1;
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CutEFuse(true, true));
    EXPECT_EQ(device->m_ErrorCode, "T_x18");
    EXPECT_EQ(device->m_ErrorMessage, "issue DoCut_EFuse command failed_UART DISABLE !");
    EXPECT_EQ(CountSent("85"), 3);
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "     DoCut_EFuse UART DISABLE Fail -> Rerty"));
    EXPECT_TRUE(Has(report, "[ Fail ]"));
}

// Both ports draw on one budget of three retries. Pass 1: the UART is refused by Fault1. Pass 2:
// the UART is cut, then the JTAG is refused by Fault2, which starts after two cut commands. Passes
// 3 and 4: the JTAG is refused again and the budget is spent. That makes 3 resets in all, the same
// as if one port had used them alone.
TEST_F(EFuseCheckTest, OneUartRefusalLeavesTwoRetriesForTheJtag) {
    auto device = TesterSlot("Fault1 = AtaStatus51 cmd=31/27 times=1\nFault2 = AtaStatus51 cmd=31/27 after=2\n");
    device->m_ProductionRun = 1;
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CutEFuse(true, true));
    EXPECT_EQ(device->m_ErrorMessage, "issue DoCut_EFuse command failed_JTAG DISABLE !");
    EXPECT_EQ(CountSent("85"), 3);
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "     UART DISABLE")) << report;
    // The UART cut of the second pass is not repeated in the passes after it.
    std::size_t cuts = 0;
    for (std::size_t at = report.find("Do Cut UART"); at != std::string::npos; at = report.find("Do Cut UART", at + 1)) ++cuts;
    EXPECT_EQ(cuts, 2u);
}

// The call still succeeds and reports a pass, so the return value alone does not prove that a port
// was cut. The sent blocks are searched for 0x27, the second number in the cmd=31/27 of the fault
// lines.
TEST_F(EFuseCheckTest, WithoutTheProductionFlagNothingIsCut) {
    auto device = TesterSlot();
    device->m_ProductionRun = 0;
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CutEFuse(true, true));
    const std::string report = Report();
    EXPECT_TRUE(Has(report, "Current eFuse Info:"));
    EXPECT_TRUE(Has(report, "Do Cut_EFuse Pass."));
    EXPECT_FALSE(Has(report, "Do Cut UART"));
    for (const auto& block : Blocks(0x71)) EXPECT_NE(block[5], 0x27) << "no cut command";
}

// ---- HPA

TEST_F(EFuseCheckTest, EnableHpaMovesTheIdentifyCapacity) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->EnableHpa(200000000)) << device->m_ErrorMessage;
    // The argument is the highest address, and addresses start at 0, so the sector count is one
    // more. The device's member and the simulated drive must agree on it.
    EXPECT_EQ(device->m_LogicalSize_Sectors, 200000001u);
    EXPECT_TRUE(Has(Report(), "[ Success ] Enable HPA Pass."));
    EXPECT_EQ(world->Drive(3)->CapacitySectors(), 200000001u);
}

// Two of these failures share I_x97, so the traffic and the message tell them apart. 0x10000000 is
// refused before any ATA command, which has to be checked before the next call sends some.
// 300000000 gets as far as SET_MAX_ADDRESS. On the last drive the fault stops the sequence at
// READ_NATIVE_MAX_ADDRESS, even for a small address.
TEST_F(EFuseCheckTest, EnableHpaFailures) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->EnableHpa(0x10000000));
    EXPECT_EQ(device->m_ErrorCode, "I_x97");
    for (const auto& name : Sent()) EXPECT_EQ(name.rfind("ATA/", 0), std::string::npos) << "nothing went to the drive";
    EXPECT_TRUE(Has(Report(), "[ Fail ]"));

    EXPECT_FALSE(device->EnableHpa(300000000)) << "beyond the native size";
    EXPECT_EQ(device->m_ErrorCode, "I_x97");
    EXPECT_EQ(device->m_ErrorMessage, "Issue SET_MAX_ADDRESS command Failed !!");

    auto refused = TesterSlot("Fault1 = AtaStatus51 cmd=F8\n");
    EXPECT_FALSE(refused->EnableHpa(1000));
    EXPECT_EQ(refused->m_ErrorMessage, "Issue READ_NATIVE_MAX_ADDRESS command Failed !!");
}

// ---- files and the slot text

TEST_F(EFuseCheckTest, SaveAndAppendFiles) {
    auto device = TesterSlot();
    const uint8_t bytes[] = {1, 2, 0, 4};
    ASSERT_TRUE(device->SaveBufferToFile(".\\dump.bin", bytes, sizeof bytes));
    // The explicit length 4 is needed because the third byte is zero and would otherwise end the
    // expected string. It also proves that the save does not stop at a zero byte.
    EXPECT_EQ(ReadFile("dump.bin"), std::string("\x01\x02\x00\x04", 4));
    EXPECT_FALSE(device->SaveBufferToFile(".\\missing\\dump.bin", bytes, sizeof bytes));
    EXPECT_EQ(device->m_ErrorCode, "A_x08");
    EXPECT_EQ(device->m_ErrorMessage, "Open saving file-.\\missing\\dump.bin Failed");

    // The first call creates the file and the second adds to its end with no separator. A missing
    // directory is not created, for saving or for appending.
    ASSERT_TRUE(device->AppendTextFile(".\\notes.txt", "one "));
    ASSERT_TRUE(device->AppendTextFile(".\\notes.txt", "two"));
    EXPECT_EQ(ReadFile("notes.txt"), "one two");
    EXPECT_FALSE(device->AppendTextFile(".\\missing\\notes.txt", "x"));
    EXPECT_EQ(device->m_ErrorMessage, "Open save file Failed.");
}

TEST_F(EFuseCheckTest, SlotTextInItsFontAndColours) {
    // Declared before the device, so it is destroyed after it and the pointer passed in stays
    // valid for the device's whole life.
    qtest::RecordingSlotView view;
    auto device = StationDevice(3, 1, &view);
    device->ShowSlotText("abc", false);
    device->ShowSlotText("abc", true);
    using K = qtest::RecordingSlotView::Call::Kind;
    const auto calls = view.Calls();
    // Each ShowSlotText makes four calls: font size, colours, an empty text, then the final text.
    // The first run ends with the slot number, a star and the given text, "3*abc". With true as
    // second argument the run ends with "3" alone, and "abc" is not shown.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].kind, K::FontSize);
    EXPECT_EQ(calls[0].first, 20);
    EXPECT_EQ(calls[0].second, 10);
    EXPECT_EQ(calls[1].kind, K::Colors);
    EXPECT_EQ(calls[1].first, 0);
    EXPECT_EQ(calls[1].second, 0xFFFF);
    EXPECT_EQ(calls[2].text, "");
    EXPECT_EQ(calls[3].text, "3*abc");
    EXPECT_EQ(calls[7].text, "3");
}

}  // namespace
