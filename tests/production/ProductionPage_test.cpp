// The production page's initialisation, layout, captions and settings
// handlers, from fixture settings in a temporary station folder.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>

#include "platform/Ini.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/ProductionPage.h"
#include "ui/production/RunFiles.h"
#include "ui/production/StartupRules.h"

using namespace production;

namespace {

// Sets up a station folder on disk, runs the page's initialisation over it and then compares the
// controls and the ini files with what the settings call for. A test has to write its files before
// OnInitDialog, because that call reads them to fill the lists, boxes and layout. Handler tests
// continue from there: they put a control into the state a click would leave, call the handler
// directly, and read controls and files back. Dialogs and the link to the handler machine are
// overrides that count calls and replay prepared answers. UsbBridgeMode and AutoRunActive are
// globals outside the page, so the tests that depend on them set them first.
constexpr const char* kTool = ".\\Configuration\\System\\MPToolSetting.ini";

// The page with the later parts and the dialogs scripted.
class ScriptedPage : public CPropertyPage_MVMP {
public:
    // Answers are used from the front, one for each dialog call, so {1, 2, 0} means refused,
    // closed, accepted in that order. The tests treat 0 as the right password.
    std::deque<int> iniPasswordResults;
    std::deque<int> editPasswordResults;
    int iniPasswordAsked = 0;
    int editPasswordAsked = 0;
    int linkStarted = 0;
    int listenClosed = 0;
    int setupInfoUpdated = 0;
    int stationFoldersSet = 0;
    // False stands for a cancelled dialog. The rule the page offered is still kept in snShown, so
    // a cancelled call can be checked too.
    bool snDialogOk = false;
    SnRule snShown;
    SnRule snAnswer;

protected:
    // An empty queue answers 2, the result of a closed dialog, so a call the test did not prepare
    // for unlocks nothing and still shows up in the counter.
    int RunIniPasswordDialog() override
    {
        ++iniPasswordAsked;
        // The queue is tested before front() and again before pop_front(), as both are undefined
        // on an empty deque.
        const int r = iniPasswordResults.empty() ? 2 : iniPasswordResults.front();
        if (!iniPasswordResults.empty())
            iniPasswordResults.pop_front();
        return r;
    }
    int RunEditPasswordDialog() override
    {
        ++editPasswordAsked;
        const int r = editPasswordResults.empty() ? 2 : editPasswordResults.front();
        if (!editPasswordResults.empty())
            editPasswordResults.pop_front();
        return r;
    }
    // The incoming rule is copied before it is overwritten, so snShown holds what the page offered
    // and not the answer. On cancel the rule goes back unchanged along with false.
    bool RunSnSettingDialog(SnRule& rule) override
    {
        snShown = rule;
        if (snDialogOk)
            rule = snAnswer;
        return snDialogOk;
    }
    void StartHandlerLink() override { ++linkStarted; }
    void CloseListenSocket() override { ++listenClosed; }
    void UpdateSetupInfo() override { ++setupInfoUpdated; }
    // Points ReportFolder at a fixed folder below the station folder, which is where the yield
    // test puts its Total_*.log files.
    void SetupStationFolders() override
    {
        ++stationFoldersSet;
        ReportFolder = ".\\Reports";
    }
};

// Each test gets a fresh fixture object and with it a fresh page. A test that needs a second
// initialisation makes its own ScriptedPage, so nothing is carried over from the first.
class PageTest : public qtest::TempFolderTest {
protected:
    // The general text lands between the two section headers, so it must end in \r\n when it is
    // not empty. Otherwise [OP Setting] would be glued to the last value and its keys would not be
    // found under that section.
    void Settings(const std::string& general, const std::string& opSetting = "")
    {
        WriteFile("Configuration/System/MPToolSetting.ini",
                  "[General Info]\r\nLanguage=1\r\n" + general + "[OP Setting]\r\n" + opSetting);
    }
    // The default "<absent>" keeps a missing key apart from a key with an empty value. Several
    // tests depend on that difference.
    std::string Tool(const char* key, const char* section = "General Info")
    {
        return qp::IniReadString(section, key, "<absent>", 260, kTool);
    }
    // Call this after the files are written. Settings changed later reach the page only through a
    // handler or a new page.
    ScriptedPage& Init(int width = 1280, int height = 800)
    {
        page_.OnInitDialog(width, height);
        return page_;
    }
    ScriptedPage page_;
};

// 12 is none of 8, 16 and 24. Controls count from zero, so with 24 slots the last visible button
// is First + 23 and First + 24 is hidden.
TEST_F(PageTest, SlotNumberOutsideTheThreeCountsBecomes24AndIsWrittenBack)
{
    Settings("SlotNumber=12\r\n");
    auto& page = Init();
    EXPECT_EQ(page.SlotCount, 24);
    EXPECT_EQ(page.Control(kSlotCountList).SelectedText(), "24");
    EXPECT_EQ(Tool("SlotNumber"), "24");
    EXPECT_TRUE(page.Control(kSlotButtonFirst + 23).visible);
    EXPECT_FALSE(page.Control(kSlotButtonFirst + 24).visible);
}

// A missing key is handled differently from a wrong one: the page shows 8 slots but leaves the
// file alone, whereas 12 is replaced by 24 on disk.
TEST_F(PageTest, AbsentSlotNumberShowsOneRowOfEight)
{
    Settings("");
    auto& page = Init();
    EXPECT_EQ(page.SlotCount, 8);
    EXPECT_EQ(page.Control(kSlotCountList).SelectedText(), "8");
    // Runs over all kMaxSlots controls, so leftovers beyond the first row are caught for the
    // button, the status box and the bar alike.
    for (int k = 0; k < kMaxSlots; ++k) {
        EXPECT_EQ(page.Control(kSlotButtonFirst + k).visible, k < 8) << k;
        EXPECT_EQ(page.Control(kSlotEditFirst + k).visible, k < 8) << k;
        EXPECT_EQ(page.Control(kSlotBarFirst + k).visible, k < 8) << k;
    }
    EXPECT_EQ(Tool("SlotNumber"), "<absent>");
    EXPECT_EQ(page.linkStarted, 0);
    // Each slot button shows its own caption.
    EXPECT_EQ(page.Control(kSlotButtonFirst + 25).text, "26");
}

// The count comes out as 16 while the list has no selection, so code that needs the slot count
// must take it from SlotCount and not from the list.
TEST_F(PageTest, MachineModeShows16SlotsWithoutASelectionAndStartsTheLink)
{
    Settings("SlotNumber=16\r\nSemiAutoMachine=1\r\n");
    auto& page = Init();
    EXPECT_EQ(page.SlotCount, 16);
    EXPECT_EQ(page.Control(kSlotCountList).selection, -1);
    EXPECT_EQ(page.linkStarted, 1);
}

// SetStation is a hexadecimal bit mask in which each set bit adds one station. 3F has bits 0 to 5
// set and gives six entries. StationName02 replaces the caption of the second one, and a station
// without a name shows its two-digit number.
TEST_F(PageTest, StationListFollowsTheMask)
{
    Settings("TestStation=MP\r\nStationName02=Burn-in\r\n", "SetStation=3F\r\n");
    auto& page = Init();
    EXPECT_EQ(page.Control(kStationList).items,
              (std::vector<std::string>{"01", "Burn-in", "03", "04", "05", "06"}));
    // MP is station 3. The mask has no gaps below it, so the list position and StationIndex happen
    // to be equal here; the station choice test has them differ.
    EXPECT_EQ(page.Control(kStationList).selection, 3);
    EXPECT_EQ(page.StationIndex, 3);

    // 800 sets only bit 11, which stands for no station in the list. The list stays empty and the
    // selection is -1, so a reader of the selection has to allow for that.
    Settings("TestStation=MP\r\n", "SetStation=800\r\n");
    ScriptedPage other;
    other.OnInitDialog(1280, 800);
    EXPECT_TRUE(other.Control(kStationList).items.empty());
    EXPECT_EQ(other.Control(kStationList).selection, -1);
}

// The fixture values differ on purpose from what the lists show: "maxsize" in lower case, sizes
// unsorted and with stray blanks, and a board type of "Default".
TEST_F(PageTest, ListsFromTheSettingsAndTheParameterDatabase)
{
    Settings("BoardType=Default\r\nCapacity=maxsize\r\nFlashNo=4\r\nClass=S3_C1\r\nEnable_AutoClass=1\r\n");
    WriteFile("paramFDB.ini",
              "[Options]\r\nAutoCapacity_SizeArray=512, 1024 ,256\r\nFlhIDMask=AABBCCDDEEFF00\r\n"
              "[RDT]\r\nCycle=30\r\nCycle_SLC=300\r\nECC_threshold=40\r\nSLC_ECC_threshold=20\r\n");
    auto& page = Init();
    // The sizes are trimmed and sorted from large to small behind the two fixed entries, so "512,
    // 1024 ,256" becomes 1024, 512, 256.
    EXPECT_EQ(page.Control(kSizeList).items,
              (std::vector<std::string>{"default", "MaxSize", "1024", "512", "256"}));
    EXPECT_EQ(page.Control(kSizeList).SelectedText(), "MaxSize");
    // The match ignores case, and the list's own spelling is then written back to the file.
    EXPECT_EQ(Tool("Capacity"), "MaxSize");
    EXPECT_EQ(page.Control(kBoardTypeList).SelectedText(), "None");
    EXPECT_EQ(page.Control(kFlashCountList).SelectedText(), "4");
    EXPECT_EQ(page.Control(kClassList).SelectedText(), "S3_C1");
    EXPECT_EQ(page.Control(kClassList).items.back(), "Auto");
    EXPECT_EQ(page.Control(kFlashIdMaskEdit).text, "AABBCCDDEEFF00");
    EXPECT_EQ(page.FlashIdMaskCopy(), "AABBCCDDEEFF00");
    EXPECT_EQ(page.Control(kCycleEdit).text, "30");
    EXPECT_EQ(page.Control(kCycleSlcEdit).text, "300");
    EXPECT_EQ(page.Control(kEccEdit).text, "40");
    EXPECT_EQ(page.Control(kSlcEccEdit).text, "20");
}

// Whether the box is shown depends on the key being there and not on its value: DoMPAutoRun=0
// still shows it, unticked.
TEST_F(PageTest, AutoRunBoxOnlyWhenTheKeyExists)
{
    Settings("");
    EXPECT_FALSE(Init().Control(kAutoRun).visible);

    Settings("DoMPAutoRun=0\r\n");
    ScriptedPage shown;
    shown.OnInitDialog(1280, 800);
    EXPECT_TRUE(shown.Control(kAutoRun).visible);
    EXPECT_FALSE(shown.Control(kAutoRun).checked);
}

// Rectangles are x, y, width, height. The page is fixed at 1280 by 800 because the frames follow
// its size: the right frame starts at 1280 - 140 = 1140, and the slot frame ends 5 before it at
// 1135.
TEST_F(PageTest, LayoutAt1280By800)
{
    Settings("SlotNumber=24\r\nTestStation=ScanBB\r\nWatermark=QA\r\n");
    auto& page = Init();
    auto rect = [&](int id) { return page.Control(id).rect; };
    EXPECT_EQ(rect(kYieldGroup), (PageRect{0, 0, 165, 120}));
    EXPECT_EQ(rect(kSetupGroup), (PageRect{170, 0, 335, 120}));
    EXPECT_EQ(rect(kFlashLabel), (PageRect{180, 20, 304, 18}));
    EXPECT_EQ(rect(kMpFwLabel), (PageRect{180, 74, 297, 18}));
    EXPECT_EQ(rect(kSerialNumberEdit), (PageRect{595, 17, 175, 20}));
    EXPECT_EQ(rect(kSnEditButton), (PageRect{775, 17, 65, 20}));
    EXPECT_EQ(rect(kMappingGroup), (PageRect{856, 0, 278, 60}));
    EXPECT_EQ(rect(kSlotCountList), (PageRect{1048, 13, 64, 20}));
    EXPECT_EQ(rect(kCycleEdit), (PageRect{1030, 72, 59, 20}));
    EXPECT_EQ(rect(kOrg), (PageRect{1091, 72, 37, 20}));
    EXPECT_EQ(rect(kRightFrame), (PageRect{1140, 0, 140, 800}));
    EXPECT_EQ(rect(kScan), (PageRect{1160, 302, 110, 70}));
    EXPECT_EQ(rect(kWatermarkLabel), (PageRect{1150, 462, 110, 80}));
    EXPECT_EQ(page.WatermarkHeight, 80);
    EXPECT_EQ(page.Control(kWatermarkLabel).text, "QA");
    EXPECT_TRUE(page.Control(kBoardTypeList).visible);   // ScanBB shows the board controls
    EXPECT_EQ(rect(kSlotFrame), (PageRect{0, 140, 1135, 660}));
    // Slots: cell 136 wide, rows 218 apart, status boxes 165 high.
    EXPECT_EQ(rect(kSlotButtonFirst), (PageRect{0, 150, 136, 30}));
    EXPECT_EQ(rect(kSlotBarFirst), (PageRect{0, 181, 136, 10}));
    EXPECT_EQ(rect(kSlotEditFirst), (PageRect{0, 193, 136, 165}));
    // Slot 24 is in column 7 and row 2, both from zero. A column step is 136 + 5 = 141, so x = 7 *
    // 141 = 987, and y = 150 + 2 * 218 = 586. Its status box starts at 193 + 436 = 629 and ends at
    // 794.
    EXPECT_EQ(rect(kSlotButtonFirst + 23), (PageRect{987, 586, 136, 30}));
    EXPECT_EQ(rect(kSlotEditFirst + 23), (PageRect{987, 629, 136, 165}));
    // The last row ends inside the page.
    EXPECT_LE(rect(kSlotEditFirst + 23).y + rect(kSlotEditFirst + 23).height, 800);
}

TEST_F(PageTest, BoardControlsHiddenForOtherStations)
{
    Settings("TestStation=MP\r\n");
    auto& page = Init();
    EXPECT_FALSE(page.Control(kBoardTypeList).visible);
    EXPECT_FALSE(page.Control(kBoardTypeLabel).visible);
}

// The language file covers four cases at once: a value with blanks around it, which is trimmed, a
// plain value, an empty value and a missing key. The key names must match the file letter for
// letter, IDC_STATIC_YEILD included.
TEST_F(PageTest, CaptionsFromTheLanguageFile)
{
    Settings("");
    WriteFile("Configuration/System/ENG.ini",
              "[Main Function]\r\nIDC_BTN_Start_MV= Run \r\nIDC_STATIC_YEILD=Yield\r\nIDC_BTN_SN_SETTING=\r\n");
    auto& page = Init();
    EXPECT_EQ(page.Control(kStart).text, "Run");
    EXPECT_EQ(page.Control(kYieldGroup).text, "Yield");
    EXPECT_EQ(page.Control(kScan).text, "");         // key missing: blank caption
    EXPECT_EQ(page.Control(kSnEditButton).text, "");  // empty value blanks it
    // No key for this caption is in the file, yet it is not blank, so the rule that a missing key
    // blanks the text does not apply to it. The two leading blanks are part of the text.
    EXPECT_EQ(page.Control(kSetupGroup).text, "  Controller : MV5180");
    EXPECT_EQ(page.GetUIText(1234), "");   // no key: "Unknown", absent here
}

// The control keeps the file's bytes as they are, and decoding is a separate step that needs the
// encoding of the language file. Three characters of two bytes each become three of three bytes
// each in UTF-8.
TEST_F(PageTest, Big5CaptionsStay8BitAndDecode)
{
    // Written directly because Settings() fixes Language=1, which reads ENG.ini, while this test
    // needs CHT.ini.
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nLanguage=3\r\n");
    WriteFile("Configuration/System/CHT.ini", "[Main Function]\r\nIDC_BTN_SCAN_MV=\xB3\xCC\xA4\x70\xA4\xC6\r\n");
    auto& page = Init();
    EXPECT_EQ(page.Control(kScan).text, "\xB3\xCC\xA4\x70\xA4\xC6");
    // The flag marks text that is still in the language file's encoding. Without it a drawing
    // routine could not tell these bytes from text that needs no decoding.
    EXPECT_TRUE(page.Control(kScan).textFromLanguage);
    EXPECT_EQ(DecodeLanguageText(page.Control(kScan).text, LanguageEncodingOf("CHT.ini")),
              "\xE6\x9C\x80\xE5\xB0\x8F\xE5\x8C\x96");
}

// ---- handlers

TEST_F(PageTest, LockWithoutPasswordAsksNothing)
{
    Settings("LockIniFile=1\r\n");
    auto& page = Init();
    EXPECT_FALSE(page.Control(kStationList).enabled);
    // The box is changed before the handler runs, as a real click would do, because OnLock acts on
    // the state it finds.
    page.Control(kLock).checked = false;
    page.OnLock();
    EXPECT_EQ(page.iniPasswordAsked, 0);
    EXPECT_EQ(Tool("LockIniFile"), "0");
    EXPECT_TRUE(page.Control(kStationList).enabled);
    EXPECT_TRUE(page.Control(kSizeList).enabled);
    EXPECT_TRUE(page.Control(kClassList).enabled);
    // Unlocking does not enable every list: the parameter file list stays disabled while the
    // station, size and class lists open.
    EXPECT_FALSE(page.Control(kParamFileList).enabled);
    page.Control(kLock).checked = true;
    page.OnLock();
    EXPECT_EQ(Tool("LockIniFile"), "1");
    EXPECT_FALSE(page.Control(kClassList).enabled);
    EXPECT_EQ(page.iniPasswordAsked, 0);
}

// One dialog result and whether it opens the lock.
struct LockCase {
    int dialogResult;
    bool unlocked;
};

class LockPasswordTest : public PageTest, public ::testing::WithParamInterface<LockCase> {};

// Everything must agree with the dialog's answer. After a refusal the box is ticked again, the
// list stays disabled and the file keeps 1; otherwise the page would look unlocked while the
// stored setting says locked.
TEST_P(LockPasswordTest, UnlockingAsksTheIniPassword)
{
    Settings("LockIniFile=1\r\n", "INIPassword= 1234 \r\n");
    auto& page = Init();
    page.iniPasswordResults = {GetParam().dialogResult};
    page.Control(kLock).checked = false;
    page.OnLock();
    EXPECT_EQ(page.iniPasswordAsked, 1);
    EXPECT_EQ(page.Control(kLock).checked, !GetParam().unlocked);
    EXPECT_EQ(page.Control(kStationList).enabled, GetParam().unlocked);
    EXPECT_EQ(Tool("LockIniFile"), GetParam().unlocked ? "0" : "1");
}

INSTANTIATE_TEST_SUITE_P(Results, LockPasswordTest,
                         ::testing::Values(LockCase{0, true}, LockCase{1, false}, LockCase{2, false}));

TEST_F(PageTest, MappingBoxesStoreOnlyInBridgeMode)
{
    Settings("MappingType=1\r\n");
    auto& page = Init();
    // Set here because the variable is global and its value decides whether the handlers store
    // anything.
    UsbBridgeMode = 0;
    page.Control(kMappingByHub).checked = false;
    page.OnMappingByHub();
    EXPECT_EQ(Tool("MappingType"), "1");
    EXPECT_EQ(MappingType.load(), 1);
    EXPECT_FALSE(page.Control(kMappingByDriveNo).checked);

    UsbBridgeMode = 1;
    // The hub box is still unticked from the first step, so the same call now stores type 2 and
    // ticks the other box. The two boxes act as a pair: clearing one selects the other.
    page.OnMappingByHub();
    EXPECT_EQ(Tool("MappingType"), "2");
    EXPECT_TRUE(page.Control(kMappingByDriveNo).checked);
    page.Control(kMappingByDriveNo).checked = false;
    page.OnMappingByDriveNo();
    EXPECT_EQ(Tool("MappingType"), "1");
    EXPECT_TRUE(page.Control(kMappingByHub).checked);
}

// Choosing a count ends machine mode, but only if the count really changes. The steps go from the
// same count, to a new one, to that new one again.
TEST_F(PageTest, SlotCountChanges)
{
    Settings("SlotNumber=8\r\nSemiAutoMachine=1\r\n");
    auto& page = Init();
    qtest::RecordingSlotView view;
    page.SetSlotDisplay(1, &view);
    // Machine mode forced 16 at start-up, the settings' 8 won in the layout.
    ASSERT_EQ(page.SlotCount, 8);
    // 8 is already in use and machine mode is on, so the handler must leave at once. Closing the
    // listen socket here would cut the link for a choice that changed nothing.
    page.Control(kSlotCountList).selection = 0;   // 8 again
    page.OnSlotCountSelChange();
    EXPECT_EQ(page.listenClosed, 0);
    EXPECT_EQ(Tool("SemiAutoMachine"), "1");
    EXPECT_TRUE(view.Calls().empty());

    page.Control(kSlotCountList).selection = 1;   // 16
    page.OnSlotCountSelChange();
    EXPECT_EQ(page.SlotCount, 16);
    EXPECT_EQ(Tool("SlotNumber"), "16");
    // The key is emptied, not removed: the default "<absent>" would come back if it were gone.
    EXPECT_EQ(Tool("SemiAutoMachine"), "");
    EXPECT_EQ(page.listenClosed, 1);
    EXPECT_TRUE(page.Control(kSlotButtonFirst + 15).visible);
    EXPECT_FALSE(view.Calls().empty());

    // 16 again lays out and clears again; machine mode is off now.
    const auto before = view.Calls().size();
    // Hidden by hand so that a new layout can be noticed; without this the button would be visible
    // whether or not the handler laid out the page.
    page.Control(kSlotButtonFirst + 15).visible = false;
    page.OnSlotCountSelChange();
    EXPECT_TRUE(page.Control(kSlotButtonFirst + 15).visible);
    EXPECT_GT(view.Calls().size(), before);
    EXPECT_EQ(page.listenClosed, 1);
}

TEST_F(PageTest, StationChoiceWritesTheNameAndShowsTheYield)
{
    // F8 has bits 3 to 7 set, so the list starts at station 3. Position 0 is MP with index 3, and
    // position 1 is EraseMP with index 4.
    Settings("TestStation=EraseMP\r\n", "SetStation=F8\r\n");
    WriteFile("Reports/Total_QC.log", "[Total Results]\r\nTotal=12\r\nGood=10\r\nBad=2\r\n");
    auto& page = Init();
    // The initialisation's run logs refresh the setup once; count the choice's own.
    page.setupInfoUpdated = 0;
    EXPECT_EQ(page.Control(kStationList).selection, 1);
    page.Control(kStationList).selection = 1;
    page.OnStationSelChange();
    EXPECT_EQ(Tool("TestStation"), "EraseMP");
    EXPECT_EQ(page.StationIndex, 4);
    EXPECT_EQ(page.setupInfoUpdated, 1);
    // This counter was not reset after Init(), so a value of 1 also shows that the initialisation
    // did not call the function itself.
    EXPECT_EQ(page.stationFoldersSet, 1);
    EXPECT_EQ(page.Control(kTotalCount).text, "12");
    EXPECT_EQ(page.Control(kPassCount).text, "10");
    EXPECT_EQ(page.Control(kFailCount).text, "2");

    page.Control(kStationList).selection = 0;
    // This log has no Good key. The pass count must drop to 0 and not keep the 10 of the station
    // shown before.
    WriteFile("Reports/Total_Init.log", "[Total Results]\r\nTotal=3\r\n");
    page.OnStationSelChange();
    EXPECT_EQ(Tool("TestStation"), "MP");
    EXPECT_EQ(page.Control(kTotalCount).text, "3");
    EXPECT_EQ(page.Control(kPassCount).text, "0");
}

// A fresh station folder: the PC identity is written before the report
// folders, so the run record's NetCardID carries it from the first start.
TEST_F(PageTest, FreshFolderRecordsThePcIdentity)
{
    Settings("TestStation=MP\r\n");
    ASSERT_FALSE(std::filesystem::exists(Folder() / "PC_MAC_Address.txt"));
    Init();
    const std::string mac = qp::IniReadString("PC Info", "MAC_Address", "<absent>", 260, ".\\PC_MAC_Address.txt");
    // Needed before the comparison: if both files lacked the value, both reads would give
    // "<absent>" and the test would pass on equal defaults.
    ASSERT_NE(mac, "<absent>");
    EXPECT_EQ(qp::IniReadString("General Info", "NetCardID", "<absent>", 260, KindFolderPath("MP") + "\\Total_Init.log"),
              mac);
}

TEST_F(PageTest, ClassLockRefusesTheChoice)
{
    Settings("Class=S1\r\n", "LockINIClass=1\r\n");
    auto& page = Init();
    // The list has already moved to entry 5 when the handler runs, as after a real choice, so
    // refusing means putting the selection back to the stored class as well as not writing it.
    page.Control(kClassList).selection = 5;
    page.OnClassSelChange();
    EXPECT_EQ(page.Control(kClassList).SelectedText(), "S1");
    EXPECT_EQ(Tool("Class"), "S1");
}

TEST_F(PageTest, AutoRunAlsoSetsTheLoopFlag)
{
    Settings("DoMPAutoRun=1\r\n");
    auto& page = Init();
    EXPECT_TRUE(page.AutoRunLoop);
    // Set after Init() to stand for a run in progress. Unticking the box then has to clear both
    // this flag and the page's AutoRunLoop, or the run would go on.
    AutoRunActive = true;
    page.Control(kAutoRun).checked = false;
    page.OnAutoRun();
    EXPECT_EQ(Tool("DoMPAutoRun"), "0");
    EXPECT_FALSE(page.AutoRunLoop);
    EXPECT_FALSE(AutoRunActive);
    EXPECT_FALSE(page.Control(kAutoRun).enabled);   // the end of the run enables it
}

TEST_F(PageTest, SerialNumberRuleGoesToBothParameterFiles)
{
    Settings("UseLocalSN=1\r\nIniFilePath=.\\vendor.ini\r\n");
    // Settings() writes two sections only, so the [Options] section is added by reading the file
    // back and appending to it.
    WriteFile("Configuration/System/MPToolSetting.ini",
              ReadFile("Configuration/System/MPToolSetting.ini") + "[Options]\r\nUseBarCode=1\r\n");
    WriteFile("param.ini", "[General Info]\r\nModelName=OLD\r\n");
    auto& page = Init();
    page.snDialogOk = false;
    page.OnEditSerialNumber();
    // No serial number is stored yet, so the dialog is offered a default start of twenty digits
    // ending in 1.
    EXPECT_EQ(page.snShown.start, "00000000000000000001");
    EXPECT_EQ(page.snShown.modelName, "OLD");
    EXPECT_TRUE(page.snShown.modelRowEnabled);
    EXPECT_EQ(Tool("SerialNum"), "<absent>");   // cancelled: nothing written

    page.snDialogOk = true;
    page.snAnswer = {"A0001", "A9999", "A####", 5, true, 2, "NEW", "FW1", true, true};
    // The auto-run test uses the same global, so it is put into a known state before the save.
    AutoRunActive = false;
    page.OnEditSerialNumber();
    EXPECT_EQ(Tool("SerialNum"), "A0001");
    EXPECT_EQ(Tool("SerialNumLength"), "5");
    EXPECT_EQ(Tool("SerialNumAddDate"), "1");
    // The start number is also stored as the last one used, which makes numbering begin again from
    // the new rule.
    EXPECT_EQ(Tool("Last SN", "Global_Setting"), "A0001");
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 260, ".\\param.ini"), "NEW");
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 260, ".\\vendor.ini"), "NEW");
    EXPECT_EQ(qp::IniReadString("Options", "Set Firmware Name", "", 260, ".\\vendor.ini"), "FW1");
    EXPECT_EQ(page.Control(kModelNameEdit).text, "NEW");
    EXPECT_EQ(page.Control(kSerialNumberEdit).text, "Using Barcode!");
}

// A rule the serial-number settings file does not take is reported and
// leaves every file as it was.
TEST_F(PageTest, SerialNumberRuleThatCannotBeWrittenChangesNothing)
{
    Settings("UseLocalSN=1\r\n");
    WriteFile("param.ini", "[General Info]\r\nModelName=OLD\r\n");
    auto& page = Init();
    page.snDialogOk = true;
    page.snAnswer = {"A0001", "A9999", "A####", 5, true, 2, "NEW", "FW1", true, true};
    // Installed after Init(), so the page's own start-up writes are not affected. Only the
    // replacement of MPToolSetting.ini is refused; other files could still be written.
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& path) { return !path.ends_with("/MPToolSetting.ini"); });
    qtest::ScriptedAnswerer answers;
    page.OnEditSerialNumber();
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_TRUE(answers.Messages()[0].text.starts_with("Serial number settings not written: "))
        << answers.Messages()[0].text;
    EXPECT_EQ(Tool("SerialNum"), "<absent>");
    EXPECT_EQ(Tool("Last SN", "Global_Setting"), "<absent>");
    // The hook would have let this file through, so OLD shows that the page stopped after the
    // first failure and did not go on to the parameter files.
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 260, ".\\param.ini"), "OLD");
}

// Other programs read the port table: it changes whole or not at all.
TEST_F(PageTest, AutoMappingTableIsWrittenWholeOrNotAtAll)
{
    auto& page = Init();
    std::filesystem::create_directories(Folder() / "drive_c/MP_SSD_NODE");
    const std::string file = "C:\\MP_SSD_NODE\\AutoMapping.ini";
    std::array<CPropertyPage_MVMP::AutoMappingEntry, 24> entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {"old" + std::to_string(i), "node" + std::to_string(i)};
    ASSERT_TRUE(page.WriteAutoMappingTable(entries));
    const std::string before = ReadFile("drive_c/MP_SSD_NODE/AutoMapping.ini");

    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {i == 5 ? std::string("NULL") : "new" + std::to_string(i), "n" + std::to_string(i)};
    entries[7].link = "two\r\nlines";  // a text no settings line can hold
    int replacements = 0;
    // Refuses the first replacement and lets later ones pass. A writer that replaced the file once
    // for each key would fail once and still change the rest, which the comparison with the old
    // content would reveal.
    qp::SetIniBeforeRenameHookForTesting([&](const std::string&) { return ++replacements != 1; });
    EXPECT_FALSE(page.WriteAutoMappingTable(entries));
    EXPECT_EQ(ReadFile("drive_c/MP_SSD_NODE/AutoMapping.ini"), before);
    EXPECT_TRUE(page.WriteAutoMappingTable(entries));
    qp::SetIniBeforeRenameHookForTesting({});
    EXPECT_EQ(qp::IniReadString("Port4", "SymbolicLink", "", 64, file), "new4");
    // A link of "NULL" empties the whole entry: the node is stored empty too, although "n5" was
    // given. The default "?" proves that the keys exist with an empty value.
    EXPECT_EQ(qp::IniReadString("Port5", "SymbolicLink", "?", 64, file), "");
    EXPECT_EQ(qp::IniReadString("Port5", "PortNode", "?", 64, file), "");
    // Only the link that cannot be held on one line is emptied; the node beside it is kept. One
    // bad text must not make the whole table fail.
    EXPECT_EQ(qp::IniReadString("Port7", "SymbolicLink", "?", 64, file), "");
    EXPECT_EQ(qp::IniReadString("Port7", "PortNode", "", 64, file), "n7");
}

// The same button serves both steps: the first press opens the fields and turns the caption to
// "Save", the second writes them and locks them again.
TEST_F(PageTest, RdtSaveWithoutIniFilePathWritesOnlyTheDatabaseFile)
{
    Settings("");
    WriteFile("paramFDB.ini", "[RDT]\r\nCycle=1\r\n");
    auto& page = Init();
    page.OnRdtEdit();   // no Password.cfg: no password asked
    EXPECT_EQ(page.editPasswordAsked, 0);
    EXPECT_EQ(page.Control(kRdtEditButton).text, "Save");
    EXPECT_TRUE(page.Control(kCycleEdit).enabled);
    page.Control(kCycleEdit).text = "77";
    page.Control(kEccEdit).text = "9";
    page.OnRdtEdit();
    EXPECT_EQ(page.Control(kRdtEditButton).text, "Edit");
    EXPECT_FALSE(page.Control(kCycleEdit).enabled);
    EXPECT_EQ(qp::IniReadString("RDT", "Cycle", "", 260, ".\\paramFDB.ini"), "77");
    EXPECT_EQ(qp::IniReadString("RDT", "ECC_threshold", "", 260, ".\\paramFDB.ini"), "9");
    EXPECT_EQ(qp::IniReadString("RDT", "Enable_Set_Cycle", "", 260, ".\\paramFDB.ini"), "1");
    // No sections means that nothing was written to param.ini, neither RDT values nor an empty
    // section.
    EXPECT_EQ(qp::IniSectionNames(".\\param.ini").size(), 0u);
}

TEST_F(PageTest, RdtEditAsksTheEditPassword)
{
    Settings("");
    // It is the presence of this file that brings up the password dialog. Its content plays no
    // part here, since the dialog's answers are scripted.
    WriteFile("Configuration/System/Password.cfg", "x");
    auto& page = Init();
    qtest::ScriptedAnswerer answers;
    page.editPasswordResults = {1, 2, 0};
    page.OnRdtEdit();   // wrong password: "Fail"
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Fail");
    page.OnRdtEdit();   // closed: silent
    EXPECT_EQ(answers.Count(), 1u);
    EXPECT_EQ(page.Control(kRdtEditButton).text, "Edit");
    page.OnRdtEdit();
    EXPECT_EQ(page.Control(kRdtEditButton).text, "Save");
    page.OnRdtEdit();   // Save
    // The caption is compared trimmed: " Edit " still asks before editing.
    page.Control(kRdtEditButton).text = " Edit ";
    page.editPasswordResults = {2};
    page.OnRdtEdit();
    // Three questions before the first edit and one for " Edit " make four; the press that saved
    // asked nothing.
    EXPECT_EQ(page.editPasswordAsked, 4);
    // A refused edit leaves the caption exactly as it was, blanks included, because trimming is
    // done for the comparison only.
    EXPECT_EQ(page.Control(kRdtEditButton).text, " Edit ");
    EXPECT_FALSE(page.Control(kCycleEdit).enabled);
}

}  // namespace
