// The CE map dialog's start-up on simulated drives: the scan and map digit
// strings, the disabled CEs with and without the info block's marks, the
// drive's code deciding what is read and loaded, and each failure text.
#include <gtest/gtest.h>

#include "foundation/Globals.h"
#include "tests/flows/StationWorld.h"
#include "ui/results/CeMap.h"

namespace {

using results::RunCeMapStartup;

// Bit n of the map stands for CE n: four CEs are found but 0x0007 enables only 0 to 2, so CE 3 is
// the disabled one in the tests below.
constexpr const char* kFourCes = "CeCount = 4\nRunInfoCeMap = 0x0007\n";
// Sixteen digits, CE 0 first, each followed by a space, with two more spaces after the eighth.
const std::string kScanFour = "1 1 1 1 0 0 0 0   0 0 0 0 0 0 0 0 ";
const std::string kMapSeven = "1 1 1 0 0 0 0 0   0 0 0 0 0 0 0 0 ";

class CeMapTest : public flowtest::StationWorldTest {
protected:
    std::string MpBin() const { return ".\\" + mpBinName; }
    // Stores an info block whose MpInfo copy (bytes 401..464) holds `marks`
    // at bytes 44..45, through the drive's own write.
    void StoreMarks(uint16_t marks)
    {
        CSsdDevice device(1, 11, MpBin(), 0);
        uint8_t block[512] = {};
        // Reads the stored block first, so that the write back changes nothing but the two mark
        // bytes, low byte first: 0x0008 puts 08h at byte 445 and 00h at byte 446.
        ASSERT_TRUE(device.AccessInfoBlockRaw(block, false, 0)) << device.m_ErrorMessage;
        block[401 + 44] = uint8_t(marks & 0xFF);
        block[401 + 45] = uint8_t(marks >> 8);
        ASSERT_TRUE(device.AccessInfoBlockRaw(block, true, 0)) << device.m_ErrorMessage;
    }
    static bool Sent(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(CeMapTest, DigitStringsAndDisabledText)
{
    EXPECT_EQ(results::CeMapDigits(0x000F), kScanFour);
    EXPECT_EQ(results::CeMapDigits(0x8101), "1 0 0 0 0 0 0 0   1 0 0 0 0 0 0 1 ");
    EXPECT_EQ(results::CeMapDisabledText(0x000F, 0x0007, 0xFFFF, false), "CE 3, ");
    EXPECT_EQ(results::CeMapDisabledText(0x000F, 0x0007, 0x0008, true), "CE 3(RBB), ");
    // Disabled means found by the scan but absent from the map: 0F0Fh without 0007h leaves CEs 3,
    // 8, 9, 10 and 11. With marks in use, a set bit gives RBB and a clear one OBB, so 0100h turns
    // only CE 8 into RBB.
    EXPECT_EQ(results::CeMapDisabledText(0x0F0F, 0x0007, 0x0100, true), "CE 3(OBB), CE 8(RBB), CE 9(OBB), CE 10(OBB), CE 11(OBB), ");
    EXPECT_EQ(results::CeMapDisabledText(0x0007, 0x0007, 0, true), "");
}

TEST_F(CeMapTest, FlashFirmwareDriveWithAndWithoutMarks)
{
    Place(flowtest::Transport::Bridge, kFourCes);
    auto texts = RunCeMapStartup(1, MpBin());
    ASSERT_FALSE(texts.failed) << texts.disableText;
    EXPECT_EQ(texts.scanText, kScanFour);
    EXPECT_EQ(texts.mapText, kMapSeven);
    ASSERT_TRUE(texts.idsScanned);
    EXPECT_NE(texts.flashIds[0], "00 00 00 00 00 00 00");
    EXPECT_EQ(texts.flashIds[4], "00 00 00 00 00 00 00");
    // Seven bytes as two hex digits each, with six spaces between them: 14 + 6 = 20.
    EXPECT_EQ(texts.flashIds[0].size(), 20u);

    // An info block without marks (FFFFh) names the CE alone; with marks, its kind.
    Place(flowtest::Transport::Bridge, kFourCes);
    // Taken as bits, FFFFh would make CE 3 an RBB, so this value has to be recognised as "no
    // marks" before single bits are tested.
    StoreMarks(0xFFFF);
    EXPECT_EQ(RunCeMapStartup(1, MpBin()).disableText, "CE 3, ");
    Place(flowtest::Transport::Bridge, kFourCes);
    StoreMarks(0x0008);
    EXPECT_EQ(RunCeMapStartup(1, MpBin()).disableText, "CE 3(RBB), ");
    Place(flowtest::Transport::Bridge, kFourCes);
    // The one set bit belongs to CE 0, which is enabled, so CE 3 has a clear bit and counts as
    // OBB.
    StoreMarks(0x0001);
    EXPECT_EQ(RunCeMapStartup(1, MpBin()).disableText, "CE 3(OBB), ");
}

TEST_F(CeMapTest, BurnInFirmwareGivesNoMarks)
{
    Place(flowtest::Transport::Bridge, std::string(kFourCes) + "RunningCode = BurnIn\nFlashImage = BurnIn\n");
    backend->Clear();
    const auto texts = RunCeMapStartup(1, MpBin());
    // A kind is written in brackets after the CE number, so no opening bracket means that no marks
    // were used.
    EXPECT_EQ(texts.disableText.find('('), std::string::npos) << texts.disableText;
}

TEST_F(CeMapTest, BurnerCodeLoadsNoFirmwareAndBridgeSkipsTheTesterCheck)
{
    Place(flowtest::Transport::Bridge, std::string(kFourCes) + "RunningCode = Burner\n");
    const auto texts = RunCeMapStartup(1, MpBin());
    ASSERT_FALSE(texts.failed) << texts.disableText;
    // The start-up leaves a drive that already runs the burner code on it; the map is still read,
    // but CE 3 is listed without a kind.
    EXPECT_EQ(world->Drive(1)->Code(), sim::RunningCode::Burner);
    EXPECT_EQ(texts.mapText, kMapSeven);
    EXPECT_EQ(texts.disableText, "CE 3, ");
    // A drive on its boot code gets the MP image before the record is read.
    Place(flowtest::Transport::Bridge, std::string(kFourCes) + "RunningCode = Boot\nFlashImage = None\n");
    EXPECT_FALSE(RunCeMapStartup(1, MpBin()).failed);
    EXPECT_EQ(world->Drive(1)->Code(), sim::RunningCode::Burner);
    // Bridged: no tester block went out.
    int testerBlocks = 0;
    for (const auto& call : backend->ScsiCalls())
        testerBlocks += call.request.cdb[0] == 0x08 && call.request.cdb[1] == 0xF2 && call.request.cdb[2] == 0x50;
    EXPECT_EQ(testerBlocks, 0);
}

TEST_F(CeMapTest, NoMapKeepsTheResourceTexts)
{
    Place(flowtest::Transport::Bridge, "CeCount = 4\nBbtState = NoMVRT\n");
    const auto texts = RunCeMapStartup(1, MpBin());
    EXPECT_FALSE(texts.failed);
    EXPECT_EQ(texts.scanText, kScanFour);
    // A missing map is not a failure: the scan digits are filled in, while the map and disabled
    // texts hold their fixed constants.
    EXPECT_EQ(texts.mapText, results::kCeMapDigitsNone);
    EXPECT_EQ(texts.disableText, results::kCeMapDisableNone);
}

TEST_F(CeMapTest, EachFailureLeavesItsText)
{
    struct Case {
        const char* name;
        flowtest::Transport transport;
        std::string keys;
        const char* text;
    };
    const Case cases[] = {
        {"tester", flowtest::Transport::Tester, "", "Tester Failed!!!"},
        {"ic", flowtest::Transport::Bridge, "IcVariant = 3\n", "IC ver error!!"},
        {"identify", flowtest::Transport::Bridge, "Fault1 = AtaStatus51 cmd=EC\n", "Check identify fail!!"},
        {"infoBlock", flowtest::Transport::Bridge, "Fault1 = AtaStatus51 cmd=21/28\n", "Read Info block fail!!"},
        {"flashId", flowtest::Transport::Bridge, "Fault1 = AtaStatus51 cmd=21/14\n", "Device Get Info Failed!!!"},
        {"scan", flowtest::Transport::Bridge, "Fault1 = AtaStatus51 cmd=21/15\n", "Device Get Info Failed!!!"},
        {"load", flowtest::Transport::Bridge, "RunningCode = Boot\nFlashImage = None\nFault1 = PramSpoil section=0\n",
         "Load fw fail!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keys are added to the good four-CE drive, so in the bridged cases the named key is
        // the only difference from a start-up that succeeds.
        Place(c.transport, std::string(kFourCes) + c.keys, "", c.transport == flowtest::Transport::Tester ? 0 : 1);
        const auto texts = RunCeMapStartup(c.transport == flowtest::Transport::Tester ? 3 : 1, MpBin());
        EXPECT_TRUE(texts.failed);
        // disableText doubles as the place for the failure message, so it can be read as a CE list
        // only when `failed` is false.
        EXPECT_EQ(texts.disableText, c.text);
    }
}

}  // namespace
