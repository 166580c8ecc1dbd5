// The flash-ID checks against simulated drives with the product settings of
// tests/data, and the ID rules on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/FlashId.h"
#include "platform/Ini.h"
#include "transport/SsdCommand.h"
#include "tests/support/TestData.h"
#include "tests/device/FixtureWorld.h"

namespace {

using devtest::FixtureWorldTest;

using qtest::DataFile;

// Runs the flash-ID checks on a simulated drive and compares what it finds with param.ini and
// paramFDB.ini, written afresh for each test. World keys decide which CEs answer and with what ID,
// while Settings edits the two files, so a test sets up both sides of the comparison before it
// calls the check. Results are read from the device's members, the report, the commands sent and
// the ScanAllID dump. The rule tests at the end need no drive and call the ID functions on plain
// bytes and text.
class FlashIdTest : public FixtureWorldTest {
protected:
    void SetUp() override {
        FixtureWorldTest::SetUp();
        param = DataFile("param.ini");
        fdb = DataFile("paramFDB.ini");
        // An empty text means the data file was not read. A fatal failure in SetUp keeps the test
        // body from running on empty settings.
        ASSERT_FALSE(param.empty());
        ASSERT_FALSE(fdb.empty());
        Settings();
    }
    // The data files, then "CHCEMap=5;skip_check_Flash=1" set in param.ini
    // [Options] and "Flash Info/Flh_Number=2;Options/..." in paramFDB.ini.
    void Settings(const std::string& paramOptions = "", const std::string& fdbKeys = "") {
        // Both files go back to their original text first, so edits from an earlier call do not
        // survive. A test that calls this twice has to repeat the keys it still needs.
        WriteFile("param.ini", param);
        WriteFile("paramFDB.ini", fdb);
        auto apply = [](const std::string& list, const char* file, const char* fixedSection) {
            std::istringstream in(list);
            std::string item;
            while (std::getline(in, item, ';')) {
                // With no fixed section the part before the slash names it: "Flash
                // Info/Flh_Number=2" sets Flh_Number in [Flash Info]. An empty list yields no
                // items and leaves the file as it was.
                std::string section = fixedSection ? fixedSection : item.substr(0, item.find('/'));
                if (!fixedSection) item.erase(0, item.find('/') + 1);
                const auto eq = item.find('=');
                // A failed ASSERT leaves just this lambda. The test is marked as failed but goes
                // on.
                ASSERT_TRUE(qp::IniWriteString(section, item.substr(0, eq), item.substr(eq + 1), file));
            }
        };
        apply(paramOptions, ".\\param.ini", "Options");
        apply(fdbKeys, ".\\paramFDB.ini", nullptr);
    }
    std::string param, fdb;
};

TEST_F(FlashIdTest, DefaultDrivePassesWithTheDataFiles) {
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->CheckFlashID(false, false, true, false)) << device->m_ErrorCode << " " << device->m_ErrorMessage;
    EXPECT_EQ(device->m_FlashIdText, "2c a4 64 32 aa 04 00");
    EXPECT_EQ(device->m_FlashMakerCode, 0x2C);
    // The drive has four flashes, so entry 3 is the last one filled and entry 4 reads as zeros.
    EXPECT_EQ(device->m_FlashIdList[3], "2c a4 64 32 aa 04 00");
    EXPECT_EQ(device->m_FlashIdList[4], "00 00 00 00 00 00 00");
    // The image holds 8 bytes per CE, so index 8 is the first byte of CE 1.
    EXPECT_EQ(device->m_ScanAllIdImage[8], 0x2C);
    const std::string report = Report();
    EXPECT_NE(report.find("   CE_03: 2C A4 64 32 AA 04 00 00 \r\n"), std::string::npos) << report;
    // The dump belongs to a failed check, so a pass must not leave one.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "ScanAllID-3.txt"));
}

TEST_F(FlashIdTest, SixtyFourReadsEachAfterAnApKey) {
    auto device = TesterSlot();
    ASSERT_TRUE(device->CheckFlashID(false, true, true, false));
    const auto sent = Sent();
    // After the system information: 64 pairs of AP key and flash-ID read.
    auto at = std::find(sent.begin(), sent.end(), "ATA/21/13");
    ASSERT_NE(at, sent.end());
    const std::vector<std::string> list(at + 1, sent.end());
    // Fatal, because the loop below indexes up to 127 and would run past a shorter list.
    ASSERT_EQ(list.size(), 128u) << "list-only ends after the list";
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(list[2 * n], "ATA/E0") << n;
        EXPECT_EQ(list[2 * n + 1], "ATA/21/14") << n;
    }
}

// `profile` describes the drive, and the two option texts are passed to Settings. `name` becomes
// part of the test's name, so it has to be unique and free of spaces.
struct MapCase {
    const char* name;
    const char* profile;
    const char* paramOptions;
    const char* fdbLines;
    bool pass;
    const char* message;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class FlashIdVerdictTest : public FlashIdTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(FlashIdVerdictTest, Verdict) {
    const MapCase& c = GetParam();
    Settings(c.paramOptions, c.fdbLines);
    auto device = TesterSlot(c.profile);
    device->AddReportLine("START", 0);
    EXPECT_EQ(device->CheckFlashID(false, false, true, false), c.pass) << device->m_ErrorMessage;
    // An empty message leaves the error fields unchecked. They cannot simply be expected empty on
    // a pass, since a skipped failure leaves its code behind.
    if (*c.message) {
        EXPECT_EQ(device->m_ErrorCode, "F_x02");
        EXPECT_EQ(device->m_ErrorMessage, c.message);
    }
}

// Without CEs 1 and 3 the flashes sit at 0 and 2, which gives the map 1 + 4 = 5, so a setting of 7
// fails as "7 != 5". A setting of 3 on a full drive counts CEs 0 and 1 alone, which agrees with
// Flh_Number=2 although four flashes answer.
INSTANTIATE_TEST_SUITE_P(
    Drives, FlashIdVerdictTest,
    ::testing::Values(
        MapCase{"MapOfTheTwoFlashes", "NoFlashCes = 1,3\n", "CHCEMap=5", "Flash Info/Flh_Number=2", true, ""},
        MapCase{"MapNamingAMissingFlash", "NoFlashCes = 1,3\n", "CHCEMap=7", "Flash Info/Flh_Number=2", false,
                "Got Different Flash ID CE Map (7 != 5)"},
        MapCase{"MapVerdictIgnoresTheSkip", "NoFlashCes = 1,3\n", "CHCEMap=7;skip_check_Flash=1",
                "Flash Info/Flh_Number=2", false, "Got Different Flash ID CE Map (7 != 5)"},
        MapCase{"NonHexMapReadsItsLeadingDigits", "NoFlashCes = 1,3\n", "CHCEMap=5z", "Flash Info/Flh_Number=2", true,
                ""},
        MapCase{"FlashOutsideTheMapIsNotCounted", "", "CHCEMap=3", "Flash Info/Flh_Number=2", true, ""},
        MapCase{"LostCe", "NoFlashCes = 3\n", "CHCEMap=", "", false,
                "Found CE lost on SSD sample(System:4,Scan:3,INI:4) !!!- (Check ScanAllID.txt file)"},
        MapCase{"LostCeInDynamicModeIsNotCounted", "NoFlashCes = 3\n", "CHCEMap=",
                "Options/AutoCapacity_DynamicCE_En=2", true, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(FlashIdTest, DifferentCeIsListedUnderItsOwnNumber) {
    Settings("CHCEMap=");
    // With CE 1 empty, CE 4 is the fourth flash present. The report and label have to give its
    // real number, 4, and not its place among those found.
    auto device = TesterSlot("CeCount = 6\nNoFlashCes = 1\nFault1 = WrongFlashId ce=4\n");
    device->AddReportLine("START", 0);
    // Emptied so that the comparison below covers just what this check writes.
    device->m_FailLabelText = "";
    EXPECT_FALSE(device->CheckFlashID(false, false, true, false));
    EXPECT_EQ(device->m_ErrorCode, "F_x02");
    const std::string report = Report();
    EXPECT_NE(report.find("      Check Following Flash- Have got Different Flash ID !!! \r\n"), std::string::npos);
    EXPECT_NE(report.find("         CENo: 4 - 2c b4 64 32 aa 04 00 \r\n"), std::string::npos) << report;
    EXPECT_EQ(device->m_FailLabelText, "CE:4, ");
    EXPECT_EQ(device->m_FailLabelFlag, 1);
    EXPECT_EQ(device->m_ErrorMessage, "Got Different Flash ID on SSD sample !!!- (ScanAllID.txt file)");
    EXPECT_NE(report.find("   Print ScanAllFlashID Table as following: \r\n"), std::string::npos);
    // The table prints all eight bytes joined by underscores, while the list of differing CEs
    // above prints seven with spaces.
    EXPECT_NE(report.find("        CE_4: 2c_b4_64_32_aa_04_00_00 \r\n"), std::string::npos);
}

TEST_F(FlashIdTest, LostCeWithTheSkipPassesButLeavesItsRecord) {
    Settings("skip_check_Flash=1;CHCEMap=");
    auto device = TesterSlot("NoFlashCes = 3\n");
    EXPECT_TRUE(device->CheckFlashID(false, false, true, false));
    // The skip changes the result but not the record: the code is still set and the dump still
    // written. A caller has to go by the return value and not by m_ErrorCode.
    EXPECT_EQ(device->m_ErrorCode, "F_x02");
    // 64 entries of 8 bytes make 512. file_size throws if the dump is missing, which fails the
    // test too.
    EXPECT_EQ(std::filesystem::file_size(Folder() / "ScanAllID-3.txt"), 512u);
    EXPECT_EQ(static_cast<uint8_t>(ReadFile("ScanAllID-3.txt")[0]), 0x2C);
}

TEST_F(FlashIdTest, DeviceCodeNormalisedInTheSearchOnly) {
    // The drive answers D7 where the setting says E7, so the search can match only after
    // normalising. The text and the Scan-all image then hold E7, while the ID list keeps the D7
    // that was read.
    Settings("", "Flash Info/Flh_ID=98 e7 94 32 76 55 08");
    auto device = TesterSlot("FlashId = 98 D7 94 32 76 55 08 00\n");
    ASSERT_TRUE(device->CheckFlashID(false, false, true, false)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_FlashIdText, "98 e7 94 32 76 55 08");
    EXPECT_EQ(device->m_FlashIdNormalized, 1);
    EXPECT_EQ(device->m_FlashIdList[0], "98 d7 94 32 76 55 08");
    EXPECT_EQ(device->m_ScanAllIdImage[1], 0xE7) << "the Scan-all entries follow the search";
}

TEST_F(FlashIdTest, NoMatchingFlash) {
    Settings("", "Flash Info/Flh_ID=ec d7 94 32 76 55 08");
    auto device = TesterSlot();
    // The first argument demands the product's own ID. As none matches, all 64 CEs are read before
    // the search gives up.
    EXPECT_FALSE(device->CompareFlashIDWithIni(true, false));
    EXPECT_EQ(device->m_ErrorCode, "I_x09");
    EXPECT_EQ(device->m_ErrorMessage, "Don't get corrected FlashID.");
    // Counted before the second search, whose reads would be added to the same recording.
    EXPECT_EQ(CountSent("ATA/21/14"), 64);
    EXPECT_TRUE(device->CompareFlashIDWithIni(false, false)) << "the first plausible one without the product's";
    EXPECT_EQ(device->m_FlashIdText, "2c a4 64 32 aa 04 00");
}

TEST_F(FlashIdTest, SecondInfoRead) {
    auto device = TesterSlot();
    // A filler pattern, so that a changed first byte proves the read filled the buffer.
    std::memset(device->m_SecondInfo.get(), 0xEE, 512);
    ASSERT_TRUE(device->CheckFlashID(true, false, true, false)) << device->m_ErrorMessage;
    EXPECT_EQ(CountSent("ATA/21/15"), 0) << "the Scan-all check is skipped";
    EXPECT_EQ(CountSent("ATA/21/28"), 1);
    EXPECT_NE(device->m_SecondInfo[0], 0xEE);
    // UseWorld builds a new world before it lets go of the old one. Releasing the old one here
    // keeps the two from existing at the same time.
    simulation.reset();
    auto refused = TesterSlot("Fault1 = Timeout cmd=21/28\n");
    EXPECT_FALSE(refused->CheckFlashID(true, false, true, false));
    EXPECT_EQ(refused->m_ErrorCode, "I_x45");
}

TEST_F(FlashIdTest, SecondInfoReadThatReportsFailureButCarriesTheMark) {
    auto device = TesterSlot("Fault1 = VendorReadMark cmd=21/28\n");
    device->AddReportLine("START", 0);
    // Six letters form the mark, so the values 1, 2, 3 land at indexes 6 to 8. Finding 3 at index
    // 8 after the check proves that the data came from this block.
    uint8_t image[512] = {'M', 'o', 'r', 'v', 'e', 'k', 1, 2, 3};
    ASSERT_TRUE(device->SetApKey(true, 300));
    ASSERT_TRUE(device->Command().WriteInfoBlock(image, 0));
    // The read reports a failure, yet the check passes because the mark is in the data it brought.
    ASSERT_TRUE(device->CheckFlashID(true, false, true, false)) << device->m_ErrorMessage;
    EXPECT_EQ(device->m_SecondInfo[8], 3);
    EXPECT_NE(Report().find("[ Success ] Read Second SystemInfo. \r\n"), std::string::npos);
}

// ---- present CEs and their unique IDs

TEST_F(FlashIdTest, UniqueIdsOnlyWithAnInterfaceFlag) {
    auto plain = TesterSlot();
    ASSERT_TRUE(plain->GetSystemInfo());
    EXPECT_TRUE(plain->SetUpPresentCEs());
    EXPECT_EQ(CountSent("ATA/21/16"), 0);
    simulation.reset();
    // Leaves just the second slot's blocks to be collected below.
    backend->Clear();
    auto flagged = TesterSlot("InterfaceFlagB = 1\nNoFlashCes = 1\n");
    ASSERT_TRUE(flagged->GetSystemInfo());
    EXPECT_TRUE(flagged->SetUpPresentCEs());
    std::vector<int> ces;
    // Byte 9 of a unique-ID read carries the CE number. CE 1 has no flash and is passed over, and
    // the others keep their own numbers.
    for (const auto& block : Blocks(0x71))
        if (block[4] == 0x21 && block[5] == 0x16) ces.push_back(block[9]);
    EXPECT_EQ(ces, (std::vector<int>{0, 2, 3}));
}

TEST_F(FlashIdTest, FailedUniqueIdReadIsAndedButTheOthersAreRead) {
    auto device = TesterSlot("InterfaceFlagA = 1\nUniqueIdFailCe = 1\n");
    device->AddReportLine("START", 0);
    ASSERT_TRUE(device->GetSystemInfo());
    EXPECT_FALSE(device->SetUpPresentCEs());
    // All four CEs are read although CE 1 fails. The failure shows in the result and does not stop
    // the loop.
    EXPECT_EQ(CountSent("ATA/21/16"), 4);
    EXPECT_EQ(device->m_ErrorMessage, "Issue ReadUniqueID Command Failed !!!");
    EXPECT_NE(Report().find("[ Fail ]  Error Message : Issue ReadUniqueID Command Failed !!!"), std::string::npos);
}

TEST_F(FlashIdTest, FlashNumberAgainstTheSettings) {
    Settings("", "Flash Info/Flh_Number=6");
    auto device = TesterSlot();
    device->AddReportLine("START", 0);
    EXPECT_FALSE(device->CheckFlashNumberWithIni());
    EXPECT_EQ(device->m_ErrorCode, "M_D09");
    EXPECT_EQ(device->m_ErrorMessage,
              "Flash Number(4) < param.ini setting(6) have CE open or put number is uncorrectly!");
    // Flh_Number=6 is given again because Settings starts from the original files. The same device
    // then passes, so the settings are read on each call and not kept from the first.
    Settings("skip_check_Flash=1", "Flash Info/Flh_Number=6");
    EXPECT_TRUE(device->CheckFlashNumberWithIni());
}

// A field counts only when a separator closes it: "abc" has no field 0, while "abc," has one. The
// last item of a list is lost unless the text ends with the separator. Spaces around a field are
// trimmed.
TEST_F(FlashIdTest, TextField) {
    auto device = StationDevice();
    EXPECT_EQ(device->GetTextField(" a , b ,c", ',', 1), "b");
    EXPECT_EQ(device->GetTextField("a,b,", ',', 2), "");
    EXPECT_EQ(device->GetTextField("a,b", ',', 5), "");
    EXPECT_EQ(device->GetTextField("abc", ',', 0), "");
    EXPECT_EQ(device->GetTextField("abc,", ',', 0), "abc");
}

// ---- the ID rules

TEST(FlashIdRules, Plausible) {
    const uint8_t good[] = {0x2C, 0xA4, 0x64, 0x32, 0, 0, 0};
    const uint8_t zero[] = {0, 0xA4, 0x64, 0x32, 0, 0, 0};
    const uint8_t floating[] = {0xFF, 0x12, 0xFF, 0xFF, 0, 0, 0};
    const uint8_t repeated[] = {0x45, 0x45, 0x45, 0x32, 0, 0, 0};
    const uint8_t noDevice[] = {0x2C, 0, 0, 0, 1, 1, 1};
    EXPECT_TRUE(device::IsPlausibleFlashId(good));
    EXPECT_FALSE(device::IsPlausibleFlashId(zero));
    EXPECT_FALSE(device::IsPlausibleFlashId(floating));
    EXPECT_FALSE(device::IsPlausibleFlashId(repeated));
    EXPECT_FALSE(device::IsPlausibleFlashId(noDevice));
}

TEST(FlashIdRules, Normalisation) {
    uint8_t a[] = {0x98, 0xDE, 0x95, 0x32, 0x7A, 0x55, 0x0A};
    EXPECT_TRUE(device::NormalizeFlashId(a, false));
    EXPECT_EQ(a[1], 0xEE);
    // True means that the ID belongs to the normalised kind, not that a byte was changed. A second
    // pass over the same ID therefore gives the same answer.
    EXPECT_TRUE(device::NormalizeFlashId(a, false)) << "EE itself counts";
    uint8_t b[] = {0x98, 0xD7, 0x94, 0x32, 0x76, 0x55, 0x08};
    // This ID is accepted only with the flag set, and a refusal leaves the bytes alone. With the
    // flag, D7 becomes E7, just as DE became EE above.
    EXPECT_FALSE(device::NormalizeFlashId(b, false));
    EXPECT_EQ(b[1], 0xD7);
    EXPECT_TRUE(device::NormalizeFlashId(b, true));
    EXPECT_EQ(b[1], 0xE7);
    // Differs from `b` in the last byte alone, 0C for 08, and that is enough to be accepted
    // without the flag.
    uint8_t c[] = {0x98, 0xD7, 0x94, 0x32, 0x76, 0x55, 0x0C};
    EXPECT_TRUE(device::NormalizeFlashId(c, false));
    uint8_t other[] = {0x2C, 0xDE, 0x95, 0x32, 0x7A, 0x55, 0x0A};
    // Another maker byte is refused even with the flag set and a device byte of DE.
    EXPECT_FALSE(device::NormalizeFlashId(other, true));
}

TEST(FlashIdRules, MaskedComparison) {
    // Each pair of digits masks one ID byte. The second is 03: A4 and B4 both give 0 and match,
    // while A5 gives 1 and does not.
    const char* mask = "FF036F000F3200";
    EXPECT_TRUE(device::FlashIdMatches("2c a4 64 32 aa 04 00", "2C A4 64 32 AA 04 00", mask));
    EXPECT_TRUE(device::FlashIdMatches("2c a4 64 32 aa 04 00", "2c b4 64 32 aa 04 00", mask)) << "masked bits";
    EXPECT_FALSE(device::FlashIdMatches("2c a4 64 32 aa 04 00", "2c a5 64 32 aa 04 00", mask));
    // The missing side counts as zeros, and 2C under the mask FF is not zero.
    EXPECT_FALSE(device::FlashIdMatches("2c a4 64 32 aa 04 00", "", mask));
    EXPECT_TRUE(device::FlashIdMatches("00 00 00 00 00 00 00", "", mask)) << "a missing side reads as 0";
    EXPECT_TRUE(device::FlashIdMatches("2c a4 64 32", "2c a4 64 32 00 00 00", mask)) << "a short side reads as 0";
    EXPECT_TRUE(device::FlashIdMatches("2c a4 64 32 aa 04 00", "98 d7 94 32 76 55 08", "")) << "no mask: all match";
}

}  // namespace
