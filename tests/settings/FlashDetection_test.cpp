// Detect ID's read-out on a simulated drive behind a USB bridge: the running
// code, the protect mode from the SMART entry page, the firmware version, the
// info block's clock and interface (written back only with
// MPUpdateClkEnable 1 and values of one byte), the flash IDs of sixteen CEs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "device/SsdDevice.h"
#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/settings/FlashDetection.h"

using namespace settings;

namespace {

// Puts the message texts in one string for searching and for failure output. The bar after each
// keeps neighbouring messages apart.
std::string Joined(const qtest::ScriptedAnswerer& answers)
{
    std::string all;
    for (const auto& m : answers.Messages())
        all += m.text + "|";
    return all;
}

// A test calls Place to set up the simulated drive and then ReadOut to run the detection.
// DriveClock looks at the drive itself, so what the messages claim can be checked against what was
// really written.
class DetectIdTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        BuildErrorCodeMap();
        std::filesystem::create_directories(Folder() / "Configuration/System");
        WriteFile("param.ini", "[Device Info]\r\nControllerType=MV5180\r\n");
    }
    void TearDown() override
    {
        simulation.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
    }
    // A drive behind a bridge, mapping entry 1.
    void Place(const std::string& driveKeys)
    {
        simulation = std::make_unique<qtest::ScopedSimWorld>(
            "[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n" + driveKeys, backend);
        ASSERT_TRUE(simulation->World()) << simulation->Error();
        UsbBridgeMode = 1;
        // Entry 1 is Mapping[0], since the devices below are created with the number 1. The entry
        // is cleared first because the copy brings eight characters and no terminator.
        ROOT_Mapping& entry = ProgramRootDevice().Mapping[0];
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.SymbolicLink, "/dev/sdb", 8);
        ProgramRootDevice().TotalMapping = 1;
    }
    // ReadOutDrive gets the owning pointer itself and empties it on success and on failure alike,
    // which is why the tests check that device is null afterwards.
    DetectIdOutcome ReadOut(int station = 3)
    {
        device = std::make_unique<CSsdDevice>(1, 11, std::string(), uint8_t{0});
        DetectIdHooks hooks;
        // Stands in for the candidate search: an ID starting with these six bytes is candidate 2,
        // anything else 0 for no match. The 2 returns in the shown table as MicronIndex:2.
        hooks.match = [](const std::string& id) { return id.rfind("2c a4 64 32 aa 04", 0) == 0 ? 2 : 0; };
        hooks.partNumber = [](int) { return std::string("MT29F1T08"); };
        hooks.makerName = [](int) { return std::string("Micron"); };
        hooks.addMessage = [this](const std::string& m) { list.push_back(m); };
        return ReadOutDrive(device, station, ".\\param.ini", hooks);
    }
    // Bytes 107 and 108 of the drive's info block as the drive gives them now.
    std::pair<int, int> DriveClock()
    {
        // Uses a device of its own, because the one from ReadOut is gone by the time a test asks.
        // The first value is the interface, the second the clock.
        CSsdDevice d(1, 11, std::string(), uint8_t{0});
        uint8_t block[512] = {};
        EXPECT_TRUE(d.AccessInfoBlockRaw(block, false, 0)) << d.m_ErrorMessage;
        return {block[107], block[108]};
    }

    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
    std::unique_ptr<CSsdDevice> device;
    std::vector<std::string> list;
    qtest::ScriptedAnswerer answers;
};

TEST_F(DetectIdTest, ReadOutShowsCodeVersionInfoBlockAndSixteenCes)
{
    Place("CeCount = 4\nSmartProtectModeEntry = 2\n");
    // Taken before the read-out, so that the comparison at the end can show that the info block
    // was left alone.
    const auto before = DriveClock();
    const DetectIdOutcome outcome = ReadOut();
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(device);
    EXPECT_EQ(outcome.flashIdText.substr(0, 17), "2c a4 64 32 aa 04");
    const auto messages = answers.Messages();
    // Stops the test if messages are missing, so that the fixed positions used below exist.
    ASSERT_GE(messages.size(), 5u) << Joined(answers);
    EXPECT_EQ(messages[0].text, "m_ROMMode");
    // The protect-mode entry is the third (ID 09h): its first raw byte is 10.
    EXPECT_EQ(messages[1].text, "Protect Mode = 10");
    EXPECT_EQ(messages[2].text.rfind(" FW ver: ", 0), 0u) << messages[2].text;
    EXPECT_EQ(messages[3].text.rfind("Org - Info Block: interface=", 0), 0u) << messages[3].text;
    const std::string& table = messages.back().text;
    EXPECT_EQ(table.rfind("ID:" + outcome.flashIdText + "\r\nPartNo:MT29F1T08\r\nMicronIndex:2\r\n\r\nCE_00: ", 0), 0u)
        << table;
    // The table has sixteen rows whatever the drive holds. With CeCount = 4, rows CE_00 to CE_03
    // carry the ID and the rest are zeros.
    EXPECT_NE(table.find("CE_03: 2c_a4_64_32_aa_04_00_00\r\n"), std::string::npos) << table;
    EXPECT_NE(table.find("CE_04: 00_00_00_00_00_00_00_00\r\n"), std::string::npos) << table;
    EXPECT_NE(table.find("CE_15: 00_00_00_00_00_00_00_00\r\n"), std::string::npos) << table;
    EXPECT_EQ(table.find("CE_16"), std::string::npos);
    EXPECT_EQ(DriveClock(), before);   // nothing configured, nothing written
}

TEST_F(DetectIdTest, ClockAndInterfaceWrittenOnlyWhenEnabledAndWithinAByte)
{
    Place("");
    struct Case {
        const char* enable;        // MPUpdateClkEnable
        const char* clock;         // "Flash Clock" of 04_MP
        const char* interface;     // "Flash Interface"
        // The -1 is needed because all rows run on the same drive and a written value stays for
        // the next row. In the fourth row the interface is therefore still the 2 written by the
        // third.
        std::pair<int, int> after; // bytes 107, 108 on the drive afterwards (-1: as before)
        const char* shown;         // a message that must be among the findings
    };
    // A clock found in the table is written as its code, 200 as 7 and 266 as 8, while 150 is not
    // in it and is written as it is. An interface of 300 is refused without holding back the clock
    // of 266, but with a clock of 300 and no interface nothing is written.
    const Case cases[] = {
        {"0", "200", "", {-1, -1}, nullptr},
        {"1", "200", "", {-1, 7}, "New - Info Block: interface=%d, clock=7"},
        {"1", "150", "2", {2, 150}, "New - Info Block: interface=2, clock=150"},
        {"1", "266", "300", {-1, 8}, "[04_MP] Flash Interface = 300 is outside 0 to 255"},
        {"1", "300", "", {-1, -1}, "[04_MP] Flash Clock = 300 is outside 0 to 255"},
    };
    for (const Case& c : cases) {
        // The switch is in the tool's settings and the values are in the parameter file, so both
        // are rewritten for each row.
        WriteFile("Configuration/System/MPToolSetting.ini", std::string("[General Info]\r\nMPUpdateClkEnable=") +
                                                               c.enable + "\r\n");
        WriteFile("param.ini", std::string("[Device Info]\r\nControllerType=MV5180\r\n[04_MP]\r\nFlash Clock=") +
                                   c.clock + "\r\nFlash Interface=" + c.interface + "\r\n");
        const auto start = DriveClock();
        // The answerer keeps the messages of all rows, so the count marks where this row's
        // messages begin.
        const std::size_t asked = answers.Count();
        EXPECT_TRUE(ReadOut().completed) << c.clock;
        const auto now = DriveClock();
        EXPECT_EQ(now.first, c.after.first < 0 ? start.first : c.after.first) << c.clock << " " << c.interface;
        EXPECT_EQ(now.second, c.after.second < 0 ? start.second : c.after.second) << c.clock;
        std::string texts;
        for (std::size_t i = asked; i < answers.Count(); ++i)
            texts += answers.Messages()[i].text + "|";
        if (c.shown) {
            std::string wanted = c.shown;
            // Where a row leaves the interface alone, its number depends on the drive, so the
            // value just read takes the place of %d.
            if (wanted.find("%d") != std::string::npos)
                wanted.replace(wanted.find("%d"), 2, std::to_string(now.first));
            EXPECT_NE(texts.find(wanted), std::string::npos) << texts;
        }
        // The "New" message must appear exactly when at least one of the two bytes was written, so
        // a refused or disabled update may not announce itself.
        const bool written = c.after != std::pair<int, int>{-1, -1};
        EXPECT_EQ(texts.find("New - Info Block") != std::string::npos, written) << texts;
    }
}

TEST_F(DetectIdTest, BootCodeDriveShowsBootModeAndNoProtectMode)
{
    // The protect-mode entry is set as in the first test, so the missing "Protect Mode" message
    // comes from the boot code and not from a drive without the entry.
    Place("RunningCode = Boot\nSmartProtectModeEntry = 2\n");
    ReadOut();
    EXPECT_EQ(answers.Messages().at(0).text, "m_BootMode") << Joined(answers);
    EXPECT_EQ(Joined(answers).find("Protect Mode"), std::string::npos);
    EXPECT_FALSE(device);
}

TEST_F(DetectIdTest, FlashIdFailureListsTheDeviceMessageAndDeletesTheDevice)
{
    // All four CEs are without flash, so no ID can be read. The read-out then ends with the error
    // message, one line in the list and no device left.
    Place("CeCount = 4\nNoFlashCes = 0 1 2 3\n");
    const DetectIdOutcome outcome = ReadOut();
    EXPECT_FALSE(outcome.completed);
    EXPECT_FALSE(device);
    EXPECT_EQ(answers.Messages().back().text, "Device Get Info Failed!!!") << Joined(answers);
    EXPECT_EQ(list.size(), 1u);
}

TEST(FlashClockCodes, TableAndOtherNumbers)
{
    // The codes do not follow the clock's order: 133 has 9, above the 8 of 266, so they have to be
    // looked up and cannot be calculated. A number outside the table, such as 150, comes back
    // unchanged.
    const std::pair<int, int> cases[] = {{266, 8}, {200, 7}, {166, 6}, {133, 9}, {100, 5},
                                         {83, 4},  {50, 3},  {40, 2},  {10, 1},  {150, 150}};
    for (const auto& [mhz, code] : cases)
        EXPECT_EQ(FlashClockCode(mhz), code) << mhz;
}

}  // namespace
