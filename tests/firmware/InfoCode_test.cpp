// The info-code update and the ISP-code erase against a simulated drive on
// its burner code, with the report clock fixed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/OperatorServices.h"
#include "device/SsdDevice.h"
#include "tests/firmware/BootCodeWorld.h"
#include "transport/SsdCommand.h"

namespace {

// Each test opens a drive with DriveWithPattern or Slot, runs one step of the device and then
// judges it by the commands the simulated drive recorded and by the error fields and report. Clock
// and settings file are fixed in SetUp, so the date bytes in the written block can be stated as
// constants.
class InfoCodeTest : public fwtest::BootCodeWorldTest {
protected:
    void SetUp() override {
        BootCodeWorldTest::SetUp();
        SetClock(2021, 3, 9, 14, 5);
        WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\n");
    }
    void TearDown() override {
        // The clock is set through a free function, not on a device, so it is handed an empty
        // function here rather than leaving the fixed time to later tests.
        device::SetReportClockForTesting({});
        BootCodeWorldTest::TearDown();
    }
    static void SetClock(int year, int month, int day, int hour, int minute) {
        // Captured by value because the lambda is called long after SetClock has returned.
        device::SetReportClockForTesting([=] { return qp::CalendarTime{year, month, day, hour, minute, 0, 0, 2}; });
    }
    // A drive whose info code block holds a byte pattern (i & 0x7F | 0x80).
    std::unique_ptr<CSsdDevice> DriveWithPattern(const std::string& extra = "") {
        auto device = Slot(true, "RunningCode = Burner\n" + extra);
        device->AddReportLine("START", 0);
        // Values run from 0x80 to 0xFF, so no pattern byte can equal an ASCII letter or the mark
        // 0x33. A byte the step failed to write therefore cannot pass as written.
        for (std::size_t i = 0; i < 512; ++i) pattern_[i] = uint8_t((i & 0x7F) | 0x80);
        EXPECT_EQ(device->SetApKey(true, 0), true);
        EXPECT_TRUE(device->Command().AccessInfoCode(pattern_.data(), false));
        // Drops the fixture's own unlock and pattern write, so that Written sees only what the
        // step sends.
        backend->Clear();
        return device;
    }
    // The block the step wrote.
    std::vector<uint8_t> Written() const {
        // Stays empty if no 31/29 command was sent; the tests assert a size of 512 before they
        // index the block. Of several writes the last one counts.
        std::vector<uint8_t> last;
        for (const auto& c : Commands())
            if (c.Is(0x31, 0x29)) last = c.dataOut;
        return last;
    }
    std::array<uint8_t, 512> pattern_{};
};

TEST_F(InfoCodeTest, MarkNameAndDateChangeNothingElse) {
    WriteFile("param.ini", "[Options]\r\nSet Firmware Name=ABCDEFGH\r\n");
    auto device = DriveWithPattern();
    ASSERT_TRUE(device->UpdateInfoCode()) << device->m_ErrorMessage;
    const std::vector<uint8_t> block = Written();
    ASSERT_EQ(block.size(), 512u);
    // Starting from the whole pattern makes the final comparison cover the untouched bytes too.
    std::vector<uint8_t> expected(pattern_.begin(), pattern_.end());
    std::copy_n("Morvek", 6, expected.begin());
    expected[78] = 0x33;
    // ATA order swaps the two characters of each pair, so ABCDEFGH becomes BADCFEHG.
    const char ata[] = "BADCFEHG";
    std::copy_n(ata, 8, expected.begin() + 79);
    // Month 3 sits in the high nibble and the year's last digit 1 in the low one. The next two
    // bytes are the little-endian word 9 | 14 << 5 | 5 << 10 = 0x15C9, that is day, hour and
    // minute.
    expected[506] = 0x31;
    expected[507] = 0xC9;
    expected[508] = 0x15;
    EXPECT_EQ(block, expected);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), device->m_InfoBlockImage.get()));
}

TEST_F(InfoCodeTest, NameRules) {
    struct Case {
        const char* name;
        const char* toolSetting;   // MPToolSetting.ini content
        const char* setName;       // param.ini [Options] Set Firmware Name
        bool nameWritten;
        const char* ata;           // bytes 79..86 when written
    };
    // Each case gives a name, so in the first one only the switch keeps it out. Seven characters
    // are filled up with a blank before the swap, which is why the last pair reads blank, G.
    const Case cases[] = {
        {"CustomNameOff", "[General Info]\r\nSetCustomFwName=0\r\n", "ABCDEFGH", false, ""},
        {"OddLength", "", "ABCDEFG", true, "BADCFE G"},
        {"NineCharactersCut", "", "ABCDEFGHI", true, "BADCFEHG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Configuration/System/MPToolSetting.ini", c.toolSetting);
        WriteFile("param.ini", std::string("[Options]\r\nSet Firmware Name=") + c.setName + "\r\n");
        auto device = DriveWithPattern();
        ASSERT_TRUE(device->UpdateInfoCode()) << device->m_ErrorMessage;
        const std::vector<uint8_t> block = Written();
        ASSERT_EQ(block.size(), 512u);
        if (c.nameWritten) {
            EXPECT_EQ(block[78], 0x33);
            EXPECT_EQ(std::string(block.begin() + 79, block.begin() + 87), c.ata);
        } else {
            EXPECT_TRUE(std::equal(block.begin() + 78, block.begin() + 87, pattern_.begin() + 78));
        }
        // A ninth character carried through the swap would land on byte 88 and its filler on byte
        // 87, so both are checked.
        EXPECT_EQ(block[87], pattern_[87]);
        EXPECT_EQ(block[88], pattern_[88]) << "the byte after the name stays as read";
    }
}

TEST_F(InfoCodeTest, YearKeepsItsLastDigit) {
    for (int year : {2020, 2030}) {
        SetClock(year, 12, 31, 23, 59);
        auto device = DriveWithPattern();
        ASSERT_TRUE(device->UpdateInfoCode());
        const std::vector<uint8_t> block = Written();
        ASSERT_EQ(block.size(), 512u);
        // Month 12 gives the nibble C, and 2020 and 2030 both end in 0, so the two years cannot be
        // told apart in the block.
        EXPECT_EQ(block[506], 0xC0) << year;
        EXPECT_EQ(block[507] | block[508] << 8, 31 | 23 << 5 | 59 << 10) << year;
    }
}

TEST_F(InfoCodeTest, FailuresKeepTheirX) {
    struct Case {
        const char* name;
        const char* fault;
        const char* message;
    };
    // The first fault hits the read of the block, the second the write back. Both end in the same
    // code, and only the message tells them apart.
    const Case cases[] = {
        {"ReadFails", "Fault1 = AtaStatus51 cmd=21/29 times=1\n", "Update Info Code - Read fail!!!"},
        {"WriteFails", "Fault1 = AtaStatus51 cmd=31/29 times=1\n", "Update Info Code - Write fail!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = Slot(true, std::string("RunningCode = Burner\n") + c.fault);
        device->AddReportLine("START", 0);
        EXPECT_FALSE(device->UpdateInfoCode());
        EXPECT_EQ(device->m_ErrorCode, "M_x04");
        EXPECT_EQ(device->m_ErrorMessage, c.message);
        EXPECT_NE(Report(3).find(c.message), std::string::npos) << "the failure block";
    }
}

TEST_F(InfoCodeTest, EraseLeavesNoFirmwareInFlash) {
    // The drive starts with firmware in flash, so coming up on boot code after the power cycle is
    // the effect of the erase.
    auto device = Slot(true, "RunningCode = Burner\nFlashImage = Normal\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->EraseIspCode()) << device->m_ErrorMessage;
    ASSERT_EQ(Count(0x21, 0x46), 1);
    // Without firmware in flash the drive comes up on its boot code.
    ASSERT_TRUE(device->SetPower(0, true, 0, false));
    ASSERT_TRUE(device->SetPower(1, true, 0, false));
    EXPECT_EQ(Drive()->Code(), sim::RunningCode::Boot);

    auto failing = Slot(true, "RunningCode = Burner\nFault1 = AtaStatus51 cmd=21/46\n");
    failing->AddReportLine("START", 0);
    EXPECT_FALSE(failing->EraseIspCode());
    EXPECT_EQ(failing->m_ErrorCode, "M_x04");
    EXPECT_EQ(failing->m_ErrorMessage, "Erase ISP Code fail!!!");
}

}  // namespace

namespace {

// A refused unlock leaves SetApKey's code and message and writes no failure
// block, in both steps.
TEST_F(InfoCodeTest, RefusedUnlockWritesNoFailureBlock) {
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "UpdateInfoCode" : "EraseIspCode");
        auto device = Slot(true, "RunningCode = Burner\nFault1 = AtaStatus51 cmd=E0\n");
        device->AddReportLine("START", 0);
        EXPECT_FALSE(step == 0 ? device->UpdateInfoCode() : device->EraseIspCode());
        EXPECT_EQ(device->m_ErrorCode, "I_x02");
        // An empty message would be found at position 0 and fail this check, so it also requires
        // SetApKey to have left a text.
        EXPECT_EQ(Report(3).find(device->m_ErrorMessage), std::string::npos);
        // Neither the info code read nor the erase may go out once the unlock is refused.
        EXPECT_EQ(Count(0x21, 0x29) + Count(0x21, 0x46), 0);
    }
}

}  // namespace
