// The "Set Param(new)" page's rules: the round trip of its four files through
// load and save, the fresh files' key order, Save's checks, the transactions
// and the copy to IniFilePath, the control handlers and the layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/NewSetting.h"

using namespace settings;
using Page = CPropertyPage_NewSetting;

namespace {

// "section/key=value" of every key of a file, in file order.
using KeyList = std::vector<std::string>;
// Walks sections and their keys in stored order, so comparing two lists checks the order of the
// keys as well as their values. Bytes that are not part of a section, key or value, such as blank
// lines, do not take part; tests that need an exact match use ReadFile or Snapshot.
KeyList Keys(const std::string& file)
{
    KeyList keys;
    for (const std::string& section : qp::IniSectionNames(file))
        for (const std::string& key : qp::IniKeyNames(section, file))
            keys.push_back(section + "/" + key + "=" + qp::IniReadString(section, key, "", 400, file));
    return keys;
}

// The keys of `before` with `changes` applied ("section/key" -> new value).
KeyList Changed(KeyList keys, const std::map<std::string, std::string>& changes)
{
    // Collects the names that were matched, so that a change for a key the file does not have
    // fails the test.
    std::set<std::string> used;
    for (std::string& line : keys) {
        // The name ends at the first '=', so a value may itself contain that sign.
        const std::string name = line.substr(0, line.find('='));
        const auto it = changes.find(name);
        if (it != changes.end()) {
            // Replaces the value where the line stands, so the expected list keeps the order of
            // the file before the save.
            line = name + "=" + it->second;
            used.insert(name);
        }
    }
    // A non-fatal check: the list is still returned, and the caller's comparison then shows the
    // difference too.
    EXPECT_EQ(used.size(), changes.size()) << "a listed change names no stored key";
    return keys;
}

// Joins the texts with a "|" after each, so one string comparison fixes the number, wording and
// order of the messages. An empty result means no message was shown.
std::string Messages(const qtest::ScriptedAnswerer& answers)
{
    std::string all;
    for (const auto& m : answers.Messages())
        all += m.text + "|";
    return all;
}

// The host path of the tool settings, relative to the temporary folder. The program side names the
// same file ".\\Configuration\\System\\MPToolSetting.ini".
constexpr const char* kTool = "Configuration/System/MPToolSetting.ini";
// The host path behind "C:\\SATA_Setting.ini": drive C: maps to the drive_c folder, so tests write
// through this name and read back through the Windows one.
constexpr const char* kSn = "drive_c/SATA_Setting.ini";

// Several values are picked because the page does not show or save them as stored:
// Scan_MaxBadPercent=-3 is shown and saved as 99, and Temperature_Fixed=255 is shown as "External"
// and saved as 0. MaxCurrent and "SSD Size" are keys the page does not write into a fresh file, so
// here they prove that a save leaves such keys alone.
const char* const kParam =
    "[General Info]\r\n"
    "ModelName=QUILLON 240GB\r\n"
    "MaxCurrent=400\r\n"
    "[Device Info]\r\n"
    "ISP_MPBINCode=.\\FW\\MP\\15002C0100MP0101.bin\r\n"
    "ISP_RDTBINCode=.\\FW\\RDT\\15002T0100RD0101.bin\r\n"
    "MP_BoardType=3\r\n"
    "SSD Size=240GB\r\n"
    "[Options]\r\n"
    "Pretest=2\r\n"
    "Set Firmware Name=QF01\r\n"
    "VendorInfo=Vendor X\r\n"
    "SetSSDSize=240\r\n"
    "AutoIncreseSerialNum=1\r\n"
    "KeepModelFWSN=1\r\n"
    "SkipMPScan=0\r\n"
    "Put_Thermal_Sensor=1\r\n"
    "DEVSLP_Enable=0\r\n"
    "Scan_MaxBadPercent=-3\r\n"
    "MaxCapacity=256\r\n"
    "MinCapacity=128\r\n"
    "CheckBBT=1\r\n"
    "SkipSortBBT=1\r\n"
    "SkipRDTScan=1\r\n"
    "Skip_Scan_Window_Test=1\r\n"
    "AfterMpDoResetSMART=1\r\n"
    "DisableSmart01=0\r\n"
    "DisableSmartC2=1\r\n"
    "DisableSmartC3=0\r\n"
    "DisableSmartC4=1\r\n"
    "DisableSmartC5=0\r\n"
    "DisableSmartC7=1\r\n"
    "Temperature_Fixed=255\r\n"
    "Temperature_Max=80\r\n"
    "CHCEMap=F\r\n"
    "[Other]\r\n"
    "SATA_SSC_Enable=1\r\n"
    "LogFolder=D:\\Logs\r\n";

// Holds one value for each list rule under test: 150 is above the ratio limit and becomes 99, 0
// shows as "Don't care", and an SLC threshold of 0 shows as "default". Cycle has its enable flag
// set and keeps its 3, while Cycle_SLC has its flag clear and loses its 2 on save.
const char* const kParamFdb =
    "[Options]\r\n"
    "EnableToggle2=1\r\n"
    "RDTClock=133\r\n"
    "MPClock=200\r\n"
    "SetCacheSize=Default\r\n"
    "[Flash Info]\r\n"
    "Flh_ID=2c a4 64 32 aa 04 00\r\n"
    "Flash Write Clock=83\r\n"
    "[RDT]\r\n"
    "only_do_Flash=1\r\n"
    "RDT_DynamicCE_En=0\r\n"
    "RDT_Plane_MaxBadBlkRatio_MV=5\r\n"
    "RDT_En_AutoCap_MaxBadPercent=0\r\n"
    "RDT_MaxEraseBadBlkRatio=150\r\n"
    "RDT_MaxProgBadBlkRatio=0\r\n"
    "RDT_MaxReadBadBlkRatio=7\r\n"
    "RDT_MaxEraseBadBlkCount=10\r\n"
    "RDT_MaxProgBadBlkCount=20\r\n"
    "RDT_MaxReadBadBlkCount=30\r\n"
    "Enable_Set_Cycle=1\r\n"
    "Cycle=3\r\n"
    "Enable_Set_Cycle_SLC=0\r\n"
    "Cycle_SLC=2\r\n"
    "ECC_threshold=40\r\n"
    "SLC_ECC_threshold=0\r\n";

// The serial number, its end and its mask are each 18 characters long, in step with
// SerialNumLength. UseBarCode is not part of the rule and has to survive a save.
const char* const kSnFile =
    "[General Info]\r\n"
    "SerialNum=QN0000000000000001\r\n"
    "SerialNumEnd=QN9999999999999999\r\n"
    "SerialNumMask=QN################\r\n"
    "SerialNumLength=18\r\n"
    "SerialNumAddDate=0\r\n"
    "SerialNumDateType=2\r\n"
    "[Options]\r\n"
    "UseBarCode=0\r\n";

// Gives each test its own four files plus the global paths that the page reads and changes. Tests
// that loop over cases write the files again inside the loop, because SetUp runs once per test and
// not once per case.
class NewSettingTest : public qtest::TempFolderTest {
protected:
    // The two parameter paths start on files other than this page's, so the load test can tell
    // that showing the page is what sets them.
    void SetUp() override
    {
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\other.ini");   // another page's choice
        ParamFdbIniPath.Set(".\\other_FDB.ini");
        // Both display switches start at 0 or absent, so the log folder and clock rows are hidden
        // unless a test writes this file again.
        Tool("UseLocalSN=0\r\nRDTLimit=0\r\n", "ShowLogFolder=0\r\n");
        WriteFile("param.ini", kParam);
        WriteFile("paramFDB.ini", kParamFdb);
        WriteFile(kSn, kSnFile);
    }
    // The hook and the paths are process-wide. Clearing them here keeps a test that ends early
    // from passing a failing hook or its own paths on to the next test.
    void TearDown() override
    {
        qp::SetIniBeforeRenameHookForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    // Replaces the whole file, so a switch from an earlier call is gone unless it is passed again.
    // Each argument must consist of complete lines ending in "\r\n"; otherwise the "[OP Setting]"
    // header would run on from the last value of `general`.
    void Tool(const std::string& general, const std::string& opSetting)
    {
        WriteFile(kTool, "[General Info]\r\nTestStation=MP\r\n" + general + "[OP Setting]\r\nSetUIPage=6D\r\n" +
                             opSetting);
    }
    // Brings the page up in the order a window would: size, initialisation, activation. Activation
    // loads the files, so a test must have written them before this call. Its ScriptedAnswerer
    // must exist by then too, since loading can already show a message.
    std::unique_ptr<Page> Shown()
    {
        auto page = std::make_unique<Page>();
        page->SetClientSize(1266, 740);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }
    // Presses Edit and requires that it was granted. A failed ASSERT leaves only this helper, so
    // the test body goes on after the failure is recorded.
    static void Edit(Page& page)
    {
        page.OnCommand(Page::kEdit);
        ASSERT_TRUE(page.Editing());
    }
    // Takes the raw text of the four files, so equal snapshots mean that not even spacing or line
    // ends changed. This is stricter than comparing Keys.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const char* f : {"param.ini", "paramFDB.ini", kSn, kTool})
            files[f] = ReadFile(f);
        return files;
    }
};

// ---- lists and lookups

TEST(NewSettingLists, ListsAndLookups)
{
    // The entries are not consecutive numbers: index 6 still holds "6", but index 7 holds "11". An
    // index must therefore not be taken for a size.
    EXPECT_EQ(CacheSizeItems()[6], "6");
    EXPECT_EQ(CacheSizeItems()[7], "11");
    EXPECT_EQ(CacheSizeItems().back(), "100");
    EXPECT_EQ(CapacityTable().size(), 39u);
    EXPECT_EQ(CapacityTable().back(), 0);
    // From the second entry on, then the first; case ignored.
    const std::vector<std::string> items = {"50", "83", "100", "500"};
    // The search starts at index 1, so "5" passes "83" and "100" and stops at "500" (index 3)
    // before it would come round to "50" at index 0.
    EXPECT_EQ(PrefixLookup(items, "5"), 3);
    // Even a full match at index 0 loses to a later entry that merely begins with the text;
    // ExactLookup is the one to use where that matters.
    EXPECT_EQ(PrefixLookup(items, "50"), 3);
    EXPECT_EQ(ExactLookup(items, "50"), 0);
    EXPECT_EQ(PrefixLookup(items, "7"), -1);
    EXPECT_EQ(ExactLookup({"Default", "Optimize"}, "optimize"), 1);
    EXPECT_EQ(ExactLookup({"default", "1"}, "DEFAULT"), 0);
    // With a single entry there is no second one to start from, and the search still reaches index
    // 0.
    EXPECT_EQ(PrefixLookup({"Default"}, "def"), 0);
}

// Numbers outside the range become "100", and text that does not begin with a number is kept. The
// leading number decides: "101GB" counts as 101 and is clamped, "1/3" counts as 1 and stays. A
// negative number goes to the upper limit, not to zero.
TEST(NewSettingLists, CacheSizeClampAtFocusLoss)
{
    EXPECT_EQ(ClampCacheSizeText("150"), "100");
    EXPECT_EQ(ClampCacheSizeText("100"), "100");
    EXPECT_EQ(ClampCacheSizeText("1/3"), "1/3");
    EXPECT_EQ(ClampCacheSizeText("Optimize"), "Optimize");
    EXPECT_EQ(ClampCacheSizeText("-5"), "100");
    EXPECT_EQ(ClampCacheSizeText("101GB"), "100");
}

// insert().second is false for a pair that is already in the set, so two rows with the same
// section and key fail here. The section is part of the name because the same key may occur in two
// sections.
TEST(NewSettingLists, KeyTableCoversEveryControlOnce)
{
    std::set<std::string> names;
    for (const NewSettingKey& row : NewSettingKeys())
        EXPECT_TRUE(names.insert(std::string(row.section) + "/" + row.key).second) << row.key;
}

// ---- load and save

TEST_F(NewSettingTest, LoadShowsTheStoredValuesTheWayThePageReadsThem)
{
    // Created before the page so that it catches messages shown during loading; with complete
    // files there must be none.
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(answers.Count(), 0u);
    // SetUp had left both globals on other.ini names, so these values can only come from showing
    // the page.
    EXPECT_EQ(ParamIniPath.Get(), ".\\param.ini");
    EXPECT_EQ(ParamFdbIniPath.Get(), ".\\paramFDB.ini");
    EXPECT_EQ(page->Control(Page::kMpBinEdit).text, ".\\FW\\MP\\15002C0100MP0101.bin");
    EXPECT_EQ(page->m_strRdtBinPath, ".\\FW\\RDT\\15002T0100RD0101.bin");
    // The file holds just "2"; the list shows the entry that begins with it.
    EXPECT_EQ(page->ComboText(Page::kPretestList), "2.Don't Ref. OBB");
    EXPECT_EQ(page->ComboText(Page::kBoardTypeList), "OneSIDE");
    EXPECT_EQ(page->ComboText(Page::kFlashIfList), "Toggle 2");
    EXPECT_EQ(page->Control(Page::kRdtClockList).items.size(), 7u);
    EXPECT_EQ(page->ComboText(Page::kRdtClockList), "133");
    EXPECT_EQ(page->ComboText(Page::kWriteClockList), "83");
    EXPECT_EQ(page->Control(Page::kStartSnEdit).text, "QN0000000000000001");
    EXPECT_EQ(page->m_nSerialNumLength, 18);
    EXPECT_EQ(page->m_nSerialNumDateType, 2);
    // One key feeds two controls: a non-zero SetSSDSize ticks the box, and the number itself goes
    // into the edit field.
    EXPECT_TRUE(page->Control(Page::kSetSsdSize).checked);
    EXPECT_EQ(page->Control(Page::kSsdSizeEdit).text, "240");
    EXPECT_TRUE(page->Control(Page::kSsdSizeEdit).visible);
    // This box and the next one show the opposite of their key, so a stored 1 leaves them clear.
    // Save has to invert them again.
    EXPECT_FALSE(page->Control(Page::kUseFixedSn).checked);            // AutoIncreseSerialNum=1
    EXPECT_FALSE(page->Control(Page::kCheckThirdPartyBbt).checked);    // SkipSortBBT=1
    EXPECT_EQ(page->ComboText(Page::kMaxBadList), "99");               // "-3"
    EXPECT_EQ(page->ComboText(Page::kMaxCapList), "256");
    EXPECT_EQ(page->ComboText(Page::kRdtMaxBadList), "5");
    EXPECT_EQ(page->ComboText(Page::kEraseRatio), "99");               // 150
    EXPECT_EQ(page->ComboText(Page::kProgRatio), "Don't care");
    EXPECT_EQ(page->ComboText(Page::kEccList), "40");
    EXPECT_EQ(page->ComboText(Page::kSlcEccList), "default");
    EXPECT_EQ(page->ComboText(Page::kFixedTempList), "External");      // "255"
    EXPECT_EQ(page->ComboText(Page::kMaxTempList), "80");
    EXPECT_EQ(page->ComboText(Page::kCacheSizeList), "Default");
    EXPECT_TRUE(page->Control(Page::kCeMapEnable).checked);
    // CHCEMap is a hexadecimal bit mask with one bit per CE box. F is binary 1111, so boxes 0 to 3
    // are ticked and 4 to 15 are clear.
    for (int ce = 0; ce < 16; ++ce)
        EXPECT_EQ(page->Control(Page::CeBox(ce)).checked, ce < 4) << ce;
    // The file does hold D:\Logs, but a hidden row is not loaded. Save must therefore skip it as
    // well, or this empty text would overwrite the stored folder.
    EXPECT_EQ(page->Control(Page::kLogFolderEdit).text, "");           // ShowLogFolder 0
    // Read-only until Edit.
    EXPECT_FALSE(page->Control(Page::kModelEdit).enabled);
    EXPECT_FALSE(page->Control(Page::kSave).enabled);
    EXPECT_TRUE(page->Control(Page::kEdit).enabled);
}

TEST_F(NewSettingTest, GoldenRoundTripChangesOnlyWhatThePageRewrites)
{
    // The lists are taken before the page is opened, so a write made while loading would show up
    // as a difference too.
    const KeyList p = Keys(".\\param.ini");
    const KeyList f = Keys(".\\paramFDB.ini");
    const KeyList s = Keys("C:\\SATA_Setting.ini");
    // Kept as raw text because this file must stay identical to the byte.
    const std::string tool = ReadFile(kTool);
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    Edit(*page);
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "");
    EXPECT_FALSE(page->Editing());

    // The 255 was shown as "External", which is written as 0, and the -3 was shown as 99 and is
    // written that way. The other keys keep their value and their place, including those the page
    // has no control for.
    EXPECT_EQ(Keys(".\\param.ini"), Changed(p, {{"Options/Temperature_Fixed", "0"},
                                                {"Options/Scan_MaxBadPercent", "99"}}));
    // Clock keys as they were (ShowClkInterface 0); ECC "default" keeps the key.
    EXPECT_EQ(Keys(".\\paramFDB.ini"), Changed(f, {{"Options/SetCacheSize", "0"},
                                                   {"RDT/RDT_MaxEraseBadBlkRatio", "99"},
                                                   {"RDT/Cycle_SLC", ""}}));
    // The serial rule goes back with the values that were loaded, so the file has the same keys
    // even though Save handles it.
    EXPECT_EQ(Keys("C:\\SATA_Setting.ini"), s);
    // With UseLocalSN=0 the rule belongs to the file on C:, so saving has no reason to touch the
    // tool settings.
    EXPECT_EQ(ReadFile(kTool), tool);
    // A second round changes nothing more.
    const KeyList p2 = Keys(".\\param.ini");
    Edit(*page);
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Keys(".\\param.ini"), p2);
}

TEST_F(NewSettingTest, ShownClockAndLogFolderRowsAreWrittenAndUnlistedValuesSurvive)
{
    Tool("UseLocalSN=0\r\n", "ShowLogFolder=1\r\nShowClkInterface=1\r\n");
    // Neither 7 for the board type nor 150 for the clock is an entry of its list, which puts both
    // through the path for unlisted values.
    qp::IniWriteString("Device Info", "MP_BoardType", "7", ".\\param.ini");
    qp::IniWriteString("Options", "RDTClock", "150", ".\\paramFDB.ini");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(page->Control(Page::kLogFolderEdit).text, "D:\\Logs");
    EXPECT_EQ(page->ComboText(Page::kBoardTypeList), "7");
    // The text is "7" although nothing is selected. Save has to go by the text here; going by the
    // index would lose the stored value.
    EXPECT_EQ(page->Control(Page::kBoardTypeList).selection, -1);
    EXPECT_EQ(page->ComboText(Page::kRdtClockList), "150");
    Edit(*page);
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "");
    EXPECT_EQ(qp::IniReadString("Device Info", "MP_BoardType", "", 20, ".\\param.ini"), "7");
    EXPECT_EQ(qp::IniReadString("Options", "RDTClock", "", 20, ".\\paramFDB.ini"), "150");
    EXPECT_EQ(qp::IniReadString("Options", "MPClock", "", 20, ".\\paramFDB.ini"), "200");
    EXPECT_EQ(qp::IniReadString("Flash Info", "Flash Write Clock", "", 20, ".\\paramFDB.ini"), "83");
    EXPECT_EQ(qp::IniReadString("Other", "LogFolder", "", 40, ".\\param.ini"), "D:\\Logs");

    // Flash IF at "Default" writes both clocks as "0".
    Edit(*page);
    page->Control(Page::kFlashIfList).selection = 0;
    page->OnCommand(Page::kFlashIfList);
    page->OnCommand(Page::kSave);
    // The selection also decides this key: the first entry is stored as 0.
    EXPECT_EQ(qp::IniReadString("Options", "EnableToggle2", "", 20, ".\\paramFDB.ini"), "0");
    EXPECT_EQ(qp::IniReadString("Options", "RDTClock", "", 20, ".\\paramFDB.ini"), "0");
    EXPECT_EQ(qp::IniReadString("Options", "MPClock", "", 20, ".\\paramFDB.ini"), "0");
}

TEST_F(NewSettingTest, FreshFilesShowTheWriteOrder)
{
    Tool("UseLocalSN=0\r\n", "ShowLogFolder=1\r\nShowClkInterface=1\r\n");
    std::filesystem::remove("param.ini");
    std::filesystem::remove("paramFDB.ini");
    std::filesystem::remove(kSn);
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    // Three files are missing, yet only the parameter file is reported.
    EXPECT_EQ(Messages(answers), "Cannot find Param File!!|");
    Edit(*page);
    page->OnCommand(Page::kSave);
    // Still the one message from loading: saving creates the missing files without a further
    // warning.
    EXPECT_EQ(Messages(answers), "Cannot find Param File!!|");

    // A section stands where its first key was written, so General Info comes after Options
    // because ModelName is written late. Most flags start at 0, but CheckBBT starts at 1, and the
    // model and log folder have default texts.
    const KeyList p = {
        "Device Info/ISP_MPBINCode=", "Device Info/ISP_RDTBINCode=", "Device Info/MP_BoardType=0",
        "Options/Pretest=0", "Options/Set Firmware Name=", "Options/VendorInfo=", "Options/SetSSDSize=0",
        "Options/AutoIncreseSerialNum=0", "Options/KeepModelFWSN=0", "Options/SkipMPScan=0",
        "Options/Put_Thermal_Sensor=0", "Options/DEVSLP_Enable=0", "Options/Scan_MaxBadPercent=0",
        "Options/MaxCapacity=0", "Options/MinCapacity=0", "Options/CheckBBT=1", "Options/SkipSortBBT=0",
        "Options/SkipRDTScan=0", "Options/Skip_Scan_Window_Test=0", "Options/AfterMpDoResetSMART=0",
        "Options/DisableSmart01=0", "Options/DisableSmartC2=0", "Options/DisableSmartC3=0",
        "Options/DisableSmartC4=0", "Options/DisableSmartC5=0", "Options/DisableSmartC7=0",
        "Options/Temperature_Fixed=0", "Options/Temperature_Max=0", "Options/CHCEMap=0",
        "General Info/ModelName=SATA SSD", "Other/SATA_SSC_Enable=0", "Other/LogFolder=.\\LogBySN"};
    EXPECT_EQ(Keys(".\\param.ini"), p);
    // The two ECC threshold keys are absent because "default" means that the key is not written.
    // The count and cycle fields are created with empty values, not with 0.
    const KeyList f = {
        "Options/EnableToggle2=0", "Options/RDTClock=0", "Options/MPClock=0", "Options/SetCacheSize=0",
        "Flash Info/Flash Write Clock=0", "RDT/only_do_Flash=0", "RDT/RDT_DynamicCE_En=0",
        "RDT/RDT_Plane_MaxBadBlkRatio_MV=0", "RDT/RDT_En_AutoCap_MaxBadPercent=0", "RDT/RDT_MaxEraseBadBlkRatio=0",
        "RDT/RDT_MaxProgBadBlkRatio=0", "RDT/RDT_MaxReadBadBlkRatio=0", "RDT/RDT_MaxEraseBadBlkCount=",
        "RDT/RDT_MaxProgBadBlkCount=", "RDT/RDT_MaxReadBadBlkCount=", "RDT/Enable_Set_Cycle=0", "RDT/Cycle=",
        "RDT/Enable_Set_Cycle_SLC=0", "RDT/Cycle_SLC="};
    EXPECT_EQ(Keys(".\\paramFDB.ini"), f);
    // The default rule is 20 characters long: the start, the end and the mask agree with
    // SerialNumLength=20.
    const KeyList s = {"General Info/SerialNum=00000000000000000001", "General Info/SerialNumEnd=99999999999999999999",
                       "General Info/SerialNumMask=####################", "General Info/SerialNumLength=20",
                       "General Info/SerialNumAddDate=0", "General Info/SerialNumDateType=0"};
    EXPECT_EQ(Keys("C:\\SATA_Setting.ini"), s);
}

TEST_F(NewSettingTest, TheRuleGoesToTheFileUseLocalSnNames)
{
    // Both targets run through the same steps, and only the flag decides which file receives the
    // rule.
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local);
        Tool(local ? "UseLocalSN=1\r\n" : "UseLocalSN=0\r\n", "");
        // Starts each pass with a file that holds no rule. Otherwise the serial number from SetUp
        // would be found there, and the check on the other file could not work.
        WriteFile(kSn, "[Options]\r\nUseBarCode=0\r\n");
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        // An empty start serial saves the default rule; the date type stays.
        page->m_strSerialNum.clear();
        // Both date fields get values that differ from their defaults. The save resets the
        // add-date flag to 0 but keeps type 4, so the two are told apart.
        page->m_nSerialNumDateType = 4;
        page->m_bSerialNumAddDate = true;
        Edit(*page);
        page->OnCommand(Page::kSave);
        EXPECT_EQ(Messages(answers), "");
        const std::string ruleFile = local ? ".\\Configuration\\System\\MPToolSetting.ini" : "C:\\SATA_Setting.ini";
        const std::string other = local ? "C:\\SATA_Setting.ini" : ".\\Configuration\\System\\MPToolSetting.ini";
        EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 40, ruleFile), "00000000000000000001");
        EXPECT_EQ(qp::IniReadString("General Info", "SerialNumMask", "", 40, ruleFile), "####################");
        EXPECT_EQ(qp::IniReadString("General Info", "SerialNumAddDate", "", 40, ruleFile), "0");
        EXPECT_EQ(qp::IniReadString("General Info", "SerialNumDateType", "", 40, ruleFile), "4");
        EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "<none>", 40, other), "<none>");
    }
}

TEST_F(NewSettingTest, LongStoredModelNameAndInvertedBoxes)
{
    // 45 characters, to prove that a long stored name passes through the edit field and the save
    // without being cut.
    const std::string model(45, 'M');
    qp::IniWriteString("General Info", "ModelName", model, ".\\param.ini");
    qp::IniWriteString("Options", "SkipSortBBT", "2", ".\\param.ini");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(page->Control(Page::kModelEdit).text, model);
    EXPECT_TRUE(page->Control(Page::kCheckThirdPartyBbt).checked);   // only 1 clears it
    Edit(*page);
    // Both boxes are inverted on save: a ticked box writes AutoIncreseSerialNum=0, and a clear one
    // writes SkipSortBBT=1.
    page->Control(Page::kUseFixedSn).checked = true;
    page->Control(Page::kCheckThirdPartyBbt).checked = false;
    // Blanks around the name are removed on save, while those inside other texts, such as "QUILLON
    // 240GB", stay.
    page->Control(Page::kFwNameEdit).text = "  FW9  ";
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "");
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 250, ".\\param.ini"), model);
    EXPECT_EQ(qp::IniReadString("Options", "AutoIncreseSerialNum", "", 20, ".\\param.ini"), "0");
    EXPECT_EQ(qp::IniReadString("Options", "SkipSortBBT", "", 20, ".\\param.ini"), "1");
    EXPECT_EQ(qp::IniReadString("Options", "Set Firmware Name", "", 20, ".\\param.ini"), "FW9");
}

TEST_F(NewSettingTest, EditedListValues)
{
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    Edit(*page);
    // "default" keeps the earlier threshold; a typed temperature not in the
    // list leaves "255"; "Auto" writes the auto flag.
    page->SetComboText(Page::kEccList, "default");
    // Differs from choosing "External", which writes 0: text that matches no entry leaves the key
    // as it was.
    page->SetComboText(Page::kFixedTempList, "hot");
    // One list serves two keys. "Auto" sets the flag to 1 and the ratio to 0, where a number such
    // as 5 goes with a flag of 0.
    page->SetComboText(Page::kRdtMaxBadList, "Auto");
    page->SetComboText(Page::kCacheSizeList, "Optimize");
    page->Control(Page::kCeMapEnable).checked = true;
    // Adds bit 9 to the loaded map: 0x200 + 0xF gives 0x20F, stored as "20F" without a prefix.
    page->Control(Page::CeBox(9)).checked = true;
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "");
    EXPECT_EQ(qp::IniReadString("RDT", "ECC_threshold", "", 20, ".\\paramFDB.ini"), "40");
    // After the save the list shows the threshold that is really in the file, not the "default"
    // that was chosen.
    EXPECT_EQ(page->ComboText(Page::kEccList), "40");
    EXPECT_EQ(qp::IniReadString("Options", "Temperature_Fixed", "", 20, ".\\param.ini"), "255");
    EXPECT_EQ(qp::IniReadString("RDT", "RDT_En_AutoCap_MaxBadPercent", "", 20, ".\\paramFDB.ini"), "1");
    EXPECT_EQ(qp::IniReadString("RDT", "RDT_Plane_MaxBadBlkRatio_MV", "", 20, ".\\paramFDB.ini"), "0");
    EXPECT_EQ(qp::IniReadString("Options", "SetCacheSize", "", 20, ".\\paramFDB.ini"), "1");
    EXPECT_EQ(qp::IniReadString("Options", "CHCEMap", "", 20, ".\\param.ini"), "20F");
}

// ---- Save's checks

struct CheckCase {
    // Goes into the trace, so a failure inside the loop names its case.
    const char* name;
    std::string model = "SSD";
    // ce0 counts only while ceMap is set; with the map off, a clear first box is accepted.
    bool ceMap = false, ce0 = true;
    // Each loop has a box and a count as text. A count takes part in the sum only if its box is
    // ticked.
    bool xlc = false;
    const char* xlcCount = "";
    bool slc = false;
    const char* slcCount = "";
    // The exact text expected from Save, without the "|" that Messages adds.
    const char* message = "";   // "" passes
};

TEST_F(NewSettingTest, SaveChecksInOrder)
{
    // The "model before CE0" row breaks all three rules at once and expects only the first
    // message, which fixes the order model, CE0, loops. The loop limit applies to the sum of the
    // ticked counts: 20 with an empty SLC count is 20 and passes, 20 + 11 = 31 is refused, and 30
    // passes because the 99 belongs to a clear box. Blanks around " 31 " are ignored, and a
    // negative count gets the same message as one that is too high.
    const CheckCase cases[] = {
        {"slash", "A/B", false, true, false, "", false, "", "Model can't have \\ / * %"},
        {"backslash", "A\\B", false, true, false, "", false, "", "Model can't have \\ / * %"},
        {"star", "A*B", false, true, false, "", false, "", "Model can't have \\ / * %"},
        {"percent", "100%", false, true, false, "", false, "", "Model can't have \\ / * %"},
        {"model before CE0", "A%", true, false, true, "40", false, "", "Model can't have \\ / * %"},
        {"CE0 clear", "SSD", true, false, false, "", false, "", "CH0 CE0 should be checked!!!"},
        {"CE0 clear, map off", "SSD", false, false, false, "", false, "", ""},
        {"20 and empty SLC", "SSD", true, true, true, "20", true, "", ""},
        {"20 and 11", "SSD", false, true, true, "20", true, "11", "RDT Loop > 30!!!"},
        {"30, SLC clear", "SSD", false, true, true, "30", false, "99", ""},
        {"31", "SSD", false, true, true, " 31 ", false, "", "RDT Loop > 30!!!"},
        {"negative", "SSD", false, true, true, "-1", false, "", "RDT Loop > 30!!!"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that passes does save, so both files are put back before the next one loads them.
        WriteFile("param.ini", kParam);
        WriteFile("paramFDB.ini", kParamFdb);
        const auto before = Snapshot();
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        Edit(*page);
        // The controls are set directly, without their handlers, so Save alone has to judge what
        // stands in them.
        page->Control(Page::kModelEdit).text = c.model;
        page->Control(Page::kCeMapEnable).checked = c.ceMap;
        page->Control(Page::CeBox(0)).checked = c.ce0;
        page->Control(Page::kXlcLoop).checked = c.xlc;
        page->Control(Page::kXlcLoopEdit).text = c.xlcCount;
        page->Control(Page::kSlcLoop).checked = c.slc;
        page->Control(Page::kSlcLoopEdit).text = c.slcCount;
        page->OnCommand(Page::kSave);
        // A refused save must write none of the files and must leave the user in editing with the
        // input still changeable.
        if (*c.message) {
            EXPECT_EQ(Messages(answers), std::string(c.message) + "|");
            EXPECT_EQ(Snapshot(), before);
            EXPECT_TRUE(page->Editing());
            EXPECT_TRUE(page->Control(Page::kSave).enabled);
            EXPECT_TRUE(page->Control(Page::kModelEdit).enabled);
        } else {
            EXPECT_EQ(Messages(answers), "");
            EXPECT_FALSE(page->Editing());
            EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 40, ".\\param.ini"), c.model);
        }
    }
}

// ---- transactions and the copy to IniFilePath

TEST_F(NewSettingTest, AFailedWriteLeavesEveryFileAsItWas)
{
    // Whichever of the three files fails, the other two must also keep their old content, so each
    // takes its turn as the failing one.
    for (const char* failing : {"param.ini", "paramFDB.ini", "SATA_Setting.ini"}) {
        SCOPED_TRACE(failing);
        const auto before = Snapshot();
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        Edit(*page);
        // The page now differs from the stored files, so a save that got through only in part
        // would show in the snapshot.
        page->Control(Page::kModelEdit).text = "CHANGED";
        page->Control(Page::kSkipSdr).checked = false;
        page->m_strSerialNum = "QN0000000000000099";
        const std::string name = failing;
        // Returning false makes the write fail just before the new file takes the place of the old
        // one. The lambda does so only for a path that ends in "/" plus the name; the slash keeps
        // longer file names with the same ending out. The size is tested first, because a shorter
        // path would make the start position for substr wrap round.
        qp::SetIniBeforeRenameHookForTesting([name](const std::string& real) {
            return real.size() < name.size() + 1 || real.substr(real.size() - name.size() - 1) != "/" + name;
        });
        page->OnCommand(Page::kSave);
        // Removed before the checks, since the ASSERT below can leave the test at once.
        qp::SetIniBeforeRenameHookForTesting({});
        ASSERT_EQ(answers.Count(), 1u);
        EXPECT_NE(answers.Messages()[0].text.find(failing), std::string::npos) << answers.Messages()[0].text;
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(page->Editing());
        EXPECT_TRUE(page->Control(Page::kSave).enabled);
        EXPECT_TRUE(page->Control(Page::kCancel).enabled);
        EXPECT_TRUE(page->Control(Page::kModelEdit).enabled);
        // The failed save must not reload the page, or the user's input would be lost.
        EXPECT_EQ(page->Control(Page::kModelEdit).text, "CHANGED");
    }
}

// One value of IniFilePath and what Save should make of it.
struct CopyCase {
    const char* name;
    const char* iniFilePath;
    bool copied;
    // A part that the single message must contain. "was not copied" marks a target that is refused
    // because it is one of the page's own files; other texts mean that the write itself failed.
    const char* messagePart;   // "" no message
};

TEST_F(NewSettingTest, CopyOfTheFlashDataFile)
{
    // The link points to the folder it lies in, so linked\param.ini and param.ini are one file
    // under two names. Comparing the path texts would not notice that.
    std::filesystem::create_directory_symlink(".", "linked");
    std::filesystem::create_directory("folder");
    // Has to exist so that "sub\\..\\param.ini" can be resolved to the same file.
    std::filesystem::create_directory("sub");
    const CopyCase cases[] = {
        {"empty", "", false, ""},
        {"another file", ".\\products\\p1.ini", true, ""},
        {"P", ".\\param.ini", false, "was not copied"},
        {"P through a linked folder", ".\\linked\\param.ini", false, "was not copied"},
        {"P by another spelling", "sub\\..\\param.ini", false, "was not copied"},
        {"F", ".\\paramFDB.ini", false, "was not copied"},
        {"missing folder", ".\\nowhere\\p1.ini", false, "nowhere"},
        {"a folder", ".\\folder", false, "folder not written"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories("products");
        // The old content serves as a marker: it is still there exactly when no copy was made.
        WriteFile("products/p1.ini", "[Options]\r\nOld=1\r\n");
        WriteFile("param.ini", kParam);
        WriteFile("paramFDB.ini", kParamFdb);
        Tool(std::string("IniFilePath=") + c.iniFilePath + "\r\n", "");
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        Edit(*page);
        page->OnCommand(Page::kSave);
        const std::string param = ReadFile("param.ini");
        // If the flash data had been copied onto the parameter file, the model name would be gone.
        EXPECT_NE(param.find("ModelName=QUILLON 240GB"), std::string::npos);
        // The copy is compared as a whole file with paramFDB.ini as saved, in both directions:
        // equal if it should be copied, different if not.
        EXPECT_EQ(ReadFile("products/p1.ini") == ReadFile("paramFDB.ini"), c.copied);
        if (!c.copied) {
            EXPECT_EQ(ReadFile("products/p1.ini"), "[Options]\r\nOld=1\r\n");
        }
        if (*c.messagePart) {
            ASSERT_EQ(answers.Count(), 1u);
            EXPECT_NE(answers.Messages()[0].text.find(c.messagePart), std::string::npos)
                << answers.Messages()[0].text;
        } else {
            EXPECT_EQ(Messages(answers), "");
        }
        // A refused target is only a warning, so the save counts as done and editing ends. A
        // failed write keeps editing on. For "nowhere" the search finds nothing and the text is
        // not empty, giving true; for "" the second condition gives false.
        const bool failed = std::string(c.messagePart).find("was not copied") == std::string::npos && *c.messagePart;
        EXPECT_EQ(page->Editing(), failed);
        // A target that is a folder must not be removed or replaced by a file.
        EXPECT_TRUE(std::filesystem::is_directory("folder"));
    }
}

TEST_F(NewSettingTest, ReadOnlyCopyTargetKeepsItsContent)
{
    // Root may write regardless of permission bits, so the copy would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    std::filesystem::create_directories("locked");
    WriteFile("locked/p1.ini", "[Options]\r\nOld=1\r\n");
    // Takes the write right from the folder, not from the file: creating a new file or renaming
    // one into place needs that right on the folder.
    std::filesystem::permissions("locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Tool("IniFilePath=.\\locked\\p1.ini\r\n", "");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    Edit(*page);
    page->OnCommand(Page::kSave);
    // Given back before the first check, because the ASSERT may leave the test and the temporary
    // folder could then not be cleared.
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_NE(answers.Messages()[0].text.find("p1.ini"), std::string::npos);
    EXPECT_EQ(ReadFile("locked/p1.ini"), "[Options]\r\nOld=1\r\n");
    EXPECT_TRUE(page->Editing());
}

// ---- the editing cycle and the handlers

TEST_F(NewSettingTest, EditRefusedByTheLockFlagOrThePassword)
{
    Tool("LockIniFile=1\r\n", "");
    {
        // A scope of its own, so the messages and the page of the locked case are gone before the
        // second part counts its messages.
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        page->OnCommand(Page::kEdit);
        EXPECT_FALSE(page->Editing());
        EXPECT_EQ(Messages(answers), "INI is Locked!!|");
        EXPECT_FALSE(page->Control(Page::kSave).enabled);
    }
    Tool("", "");
    // With this file present, Edit asks through the password dialog; the tests without it get into
    // editing directly.
    WriteFile("Configuration/System/Password.cfg", "x1x2x3x4");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    // Stands in for the dialog. Any result but 0 is meant as a refusal here, and 0 lets the user
    // in.
    page->RunEditPasswordDialog = [] { return 1; };
    page->OnCommand(Page::kEdit);
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Messages(answers), "Fail|");
    page->RunEditPasswordDialog = [] { return 0; };
    page->OnCommand(Page::kEdit);
    EXPECT_TRUE(page->Editing());
    // Editing does not unlock everything: Edit itself goes off, and the start serial stays closed
    // because it is changed through the serial dialog.
    EXPECT_FALSE(page->Control(Page::kEdit).enabled);
    EXPECT_FALSE(page->Control(Page::kStartSnEdit).enabled);
    EXPECT_FALSE(page->Control(Page::kControllerList).enabled);
}

TEST_F(NewSettingTest, EditingEnablesByTheDependentBoxes)
{
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    Edit(*page);
    // Percent / Count clear: ratios on, counts off; it writes RDTLimit at once.
    EXPECT_TRUE(page->Control(Page::kEraseRatio).enabled);
    EXPECT_FALSE(page->Control(Page::kEraseCount).enabled);
    // Setting the field does not run the handler, so the tests follow it with OnCommand, as a
    // click would.
    page->Control(Page::kPercentCount).checked = true;
    page->OnCommand(Page::kPercentCount);
    // This is stored before Save is pressed, so Cancel does not take it back. The snapshot for the
    // Cancel check is therefore taken further down.
    EXPECT_EQ(qp::IniReadString("General Info", "RDTLimit", "", 20, kToolSettingPath), "1");
    EXPECT_FALSE(page->Control(Page::kReadRatio).enabled);
    EXPECT_TRUE(page->Control(Page::kReadCount).enabled);

    // The maximum temperature only at entries 0 and 1.
    for (int entry : {0, 1, 2, 50}) {
        page->Control(Page::kFixedTempList).selection = entry;
        page->OnCommand(Page::kFixedTempList);
        // Entries 2 and 50 name a fixed temperature, for which the maximum has no use.
        EXPECT_EQ(page->Control(Page::kMaxTempList).enabled, entry <= 1) << entry;
    }

    // Clearing "Enable" clears the CE boxes; checking it again leaves them clear.
    page->Control(Page::kCeMapEnable).checked = false;
    page->OnCommand(Page::kCeMapEnable);
    // The boxes are both cleared and disabled, so the map loaded from the file is lost on screen.
    EXPECT_FALSE(page->Control(Page::CeBox(0)).checked);
    EXPECT_FALSE(page->Control(Page::CeBox(3)).enabled);
    page->Control(Page::kCeMapEnable).checked = true;
    page->OnCommand(Page::kCeMapEnable);
    EXPECT_FALSE(page->Control(Page::CeBox(3)).checked);
    EXPECT_TRUE(page->Control(Page::CeBox(3)).enabled);

    // Flash IF picks the clocks.
    page->Control(Page::kFlashIfList).selection = 1;
    page->OnCommand(Page::kFlashIfList);
    EXPECT_EQ(page->ComboText(Page::kRdtClockList), "100");
    EXPECT_EQ(page->ComboText(Page::kMpClockList), "200");
    page->Control(Page::kFlashIfList).selection = 3;
    page->OnCommand(Page::kFlashIfList);
    // The choice also changes what the clock lists contain: this entry offers three clocks, and 50
    // is preset in both lists.
    EXPECT_EQ(page->Control(Page::kMpClockList).items.size(), 3u);
    EXPECT_EQ(page->ComboText(Page::kRdtClockList), "50");
    EXPECT_EQ(page->ComboText(Page::kMpClockList), "50");

    // Set SSD Size clear empties and hides the size.
    page->Control(Page::kSetSsdSize).checked = false;
    page->OnCommand(Page::kSetSsdSize);
    EXPECT_EQ(page->Control(Page::kSsdSizeEdit).text, "");
    EXPECT_FALSE(page->Control(Page::kGbLabel).visible);

    // Cancel keeps the edits on screen, writes nothing, and the next showing
    // brings the stored values back.
    const auto before = Snapshot();
    page->Control(Page::kModelEdit).text = "EDITED";
    page->OnCommand(Page::kCancel);
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(page->Control(Page::kModelEdit).text, "EDITED");
    EXPECT_FALSE(page->Control(Page::kModelEdit).enabled);
    EXPECT_EQ(Snapshot(), before);
    // Activation reads the files again, which drops the edits that Cancel had left on screen.
    page->OnSetActive();
    EXPECT_EQ(page->Control(Page::kModelEdit).text, "QUILLON 240GB");
}

// The folder browser as the window answers it.
class FolderView : public production::PageView {
public:
    // Runs while the page's handler is still waiting for the answer, so it can record whether Save
    // is blocked during that time.
    std::string AskFolder(const std::string&) override
    {
        saveWhileAsked = page->Control(Page::kSave).enabled;
        return answer;
    }
    // Not owned, and it must be set before the browser is opened, since AskFolder uses it without
    // a check.
    Page* page = nullptr;
    std::string answer;
    // Starts as true, so finding false later proves that AskFolder was really called.
    bool saveWhileAsked = true;
};

TEST_F(NewSettingTest, LogFolderBrowser)
{
    // The row has to be shown, because a hidden log folder is neither loaded nor saved.
    Tool("", "ShowLogFolder=1\r\n");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    FolderView view;
    view.page = page.get();
    page->SetView(&view);
    Edit(*page);
    view.answer = "/data/logs";
    page->OnCommand(Page::kLogFolderLoad);
    EXPECT_FALSE(view.saveWhileAsked);
    EXPECT_EQ(page->Control(Page::kLogFolderEdit).text, "/data/logs");
    // The block during the question is lifted again once there is an answer.
    EXPECT_TRUE(page->Control(Page::kSave).enabled);
    view.answer.clear();   // cancelled: the folder stays
    page->OnCommand(Page::kLogFolderLoad);
    EXPECT_EQ(page->Control(Page::kLogFolderEdit).text, "/data/logs");
    page->OnCommand(Page::kSave);
    // The view is declared after the page and so is destroyed first; detaching it keeps the page
    // from holding a pointer to a dead object.
    page->SetView(nullptr);
    EXPECT_EQ(qp::IniReadString("Other", "LogFolder", "", 60, ".\\param.ini"), "/data/logs");
}

TEST_F(NewSettingTest, SerialRuleThroughTheDialog)
{
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    Edit(*page);
    production::SnRule seen;
    // Copies the rule as the page passed it in, then changes the start and the length as a user
    // would. Returning true means the dialog was accepted, and the page takes over the changed
    // rule.
    page->RunSnSettingDialog = [&seen](production::SnRule& rule) {
        seen = rule;
        rule.start = "AB0000000001";
        rule.length = 12;
        return true;
    };
    page->OnCommand(Page::kSnSetting);
    EXPECT_EQ(seen.start, "QN0000000000000001");
    EXPECT_EQ(seen.length, 18);
    EXPECT_FALSE(seen.modelRowEnabled);
    EXPECT_FALSE(seen.firmwareRowEnabled);
    EXPECT_EQ(page->Control(Page::kStartSnEdit).text, "AB0000000001");
    // Accepting the dialog changes the page only; the file keeps the old serial number until Save.
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 40, "C:\\SATA_Setting.ini"), "QN0000000000000001");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNum", "", 40, "C:\\SATA_Setting.ini"), "AB0000000001");
    EXPECT_EQ(qp::IniReadString("General Info", "SerialNumLength", "", 40, "C:\\SATA_Setting.ini"), "12");
}

// ---- layout

TEST_F(NewSettingTest, WorkedLayoutAtWidth1000)
{
    // Only the size is set before arranging, without initialising or activating the page, so the
    // layout depends on nothing but the size and the tool settings.
    auto page = std::make_unique<Page>();
    page->SetClientSize(1000, 600);
    page->ArrangeControls();
    using production::PageRect;
    // The numbers hang together: 10 margin + 8 inset = 18 for the label, 18 + 92 + 4 = 114 for the
    // edit field and 114 + 246 + 4 = 364 for the button. Its right edge at 402 leaves 8 to the
    // group's edge at 410. Labels sit 3 lower than the field in their row.
    EXPECT_EQ(page->Control(Page::kMpBinLabel).rect, (PageRect{18, 26, 92, 20}));
    EXPECT_EQ(page->Control(Page::kMpBinEdit).rect, (PageRect{114, 23, 246, 20}));
    EXPECT_EQ(page->Control(Page::kMpBinLoad).rect, (PageRect{364, 23, 38, 20}));
    EXPECT_EQ(page->Control(Page::kCommonGroup).rect, (PageRect{10, 10, 400, 218}));
    // Groups are 10 apart: 10 + 218 + 10 = 238 downwards, and 10 + 400 + 10 = 420, then 420 + 400
    // + 10 = 830 across.
    EXPECT_EQ(page->Control(Page::kMpGroup).rect.y, 238);
    EXPECT_EQ(page->Control(Page::kRdtGroup).rect.x, 420);
    EXPECT_EQ(page->Control(Page::kButtonGroup).rect.x, 830);
    // SetUp turned the log folder off and left the other switches out, and a switch that is absent
    // hides its row as well.
    EXPECT_FALSE(page->Control(Page::kLogFolderEdit).visible);
    EXPECT_FALSE(page->Control(Page::kWriteClockList).visible);
    EXPECT_FALSE(page->Control(Page::kRdtClockList).visible);
    EXPECT_FALSE(page->Control(Page::kDevSlp).visible);
    const int controllerY = page->Control(Page::kControllerLabel).rect.y;

    // The Log Folder row takes a row only at 1; the clocks show on any non-zero value.
    Tool("", "ShowLogFolder=1\r\nShowClkInterface=2\r\nShowCacheSize=1\r\n");
    // Arranging reads the switches again on each call, so a changed file takes effect without a
    // new page.
    page->ArrangeControls();
    // One more row adds 22, a height of 20 and a gap of 2, to the group and to what lies below the
    // row: 218 + 22 = 240.
    EXPECT_EQ(page->Control(Page::kCommonGroup).rect.height, 240);
    EXPECT_EQ(page->Control(Page::kControllerLabel).rect.y, controllerY + 22);
    EXPECT_TRUE(page->Control(Page::kLogFolderEdit).visible);
    EXPECT_TRUE(page->Control(Page::kRdtClockList).visible);
    EXPECT_TRUE(page->Control(Page::kCacheSizeList).visible);
    // The write clock does not follow the switch for the other two clocks and stays hidden here.
    EXPECT_FALSE(page->Control(Page::kWriteClockLabel).visible);
    Tool("", "ShowLogFolder=2\r\n");
    page->ArrangeControls();
    EXPECT_FALSE(page->Control(Page::kLogFolderEdit).visible);
    EXPECT_EQ(page->Control(Page::kCommonGroup).rect.height, 218);
}

// The large metrics need a width of at least 800 and a height of at least 500. Falling one short
// in either direction is enough for the small ones, with a margin of 5 instead of 10 and a row
// height of 15 instead of 20.
TEST(NewSettingLayout, MetricsSwitchAt800By500)
{
    EXPECT_EQ(MetricsFor(800, 500).margin, 10);
    EXPECT_EQ(MetricsFor(799, 500).margin, 5);
    EXPECT_EQ(MetricsFor(800, 499).row, 15);
    EXPECT_EQ(MetricsFor(1366, 700).row, 20);
}

}  // namespace
