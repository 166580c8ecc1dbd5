// The Set Param page's rules without a display: start-up and activation, the
// station layout of each station after a load and after Edit, the editor
// switch with the RDT limit mode and the CE map, the handlers' station rules,
// the geometry, captions, SMART IDs and the settings written at the click.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/SetParam.h"

using namespace settings;
using Page = CThirdPropertyPage;
using production::PageRect;

namespace {

// The position in this array is the station index the tests use. Shown() writes the name as
// TestStation, and the layout test checks that the page turns it back into the same index. Moving
// an entry would pair a station with another station's expected controls.
const char* const kStationNames[] = {"EraseAll", "RDT",    "RDTResult", "MP",      "EraseMP", "QC",
                                     "UpdateFW", "ReRDT",  "SortMP",    "SortRDT", "ScanBB",  "RMADBG"};

// The page reads process-wide values and files named relative to the working folder, so the
// fixture gives both a known state before a test and resets the globals after it. Tests then
// change a file, a global or a control and call the page's handlers directly, since setting a
// field such as a selection runs no handler by itself.
class SetParamTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        Tool("");
        WriteFile("param.ini", "[Device Info]\r\nMP_BoardType=0\r\n");
        // The first showing moves this to 2. Starting from 0 makes that change visible, so a value
        // left by an earlier test cannot pass for it.
        ScanState = 0;
    }
    void TearDown() override
    {
        // The hook outlives the test that set it, and one that returns false makes INI writes
        // fail. Clearing it here covers a test that ends early with the hook still in place, which
        // would otherwise spoil the writes of later tests.
        qp::SetIniBeforeRenameHookForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ScanState = 0;
    }
    // The section header is added here, so callers pass bare key lines, each ended by \r\n. A key
    // that a test still needs must be passed again with each call, TestStation included.
    void Tool(const std::string& lines) { WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n" + lines); }
    static std::string ToolKey(const char* key)
    {
        return qp::IniReadString("General Info", key, "<none>", 260, ".\\Configuration\\System\\MPToolSetting.ini");
    }
    // The page as the first showing leaves it at `station`.
    std::unique_ptr<Page> Shown(int station, const std::string& more = "")
    {
        // The settings must be on disk before the page starts, because start-up and activation
        // read them. `more` is put straight after the station line and so has to consist of
        // complete key lines.
        Tool(qp::Format("TestStation=%s\r\n", kStationNames[station]) + more);
        auto page = std::make_unique<Page>();
        // The size has to be set before OnSetActive, since the first activation places the
        // controls and later ones leave them where they are.
        page->SetClientRect(0, 0, 1266, 740);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }
    // Looks only at the given ids, so a control shown by mistake goes unnoticed unless its id is
    // in `ids`. Returning a set lets a failed comparison print the ids that differ.
    static std::set<int> ShownOf(const Page& page, const std::set<int>& ids)
    {
        std::set<int> shown;
        for (int id : ids)
            if (page.Control(id).visible)
                shown.insert(id);
        return shown;
    }
    // Ignores visibility: a hidden control still counts when it is enabled. The two states are
    // independent on this page, so tests of the editor switch must not infer one from the other.
    static std::set<int> EnabledOf(const Page& page, const std::set<int>& ids)
    {
        std::set<int> enabled;
        for (int id : ids)
            if (page.Control(id).enabled)
                enabled.insert(id);
        return enabled;
    }
};

// Builds the union of the parts. An id named in more than one part is kept once, so the groups
// below may overlap without changing a comparison.
std::set<int> Join(std::initializer_list<std::set<int>> parts)
{
    std::set<int> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// ---- start-up and activation

TEST_F(SetParamTest, StartUpListsAndDefaults)
{
    // Covers the three ways a station gets its list entry. StationName01 is absent and gives "01",
    // StationName03 is empty and falls back to "03", and StationName04 is trimmed to "MP". The
    // keys count from 1 and the list from 0, so StationName04 is item 3.
    Tool("StationName03=\r\nStationName04= MP \r\nOpenIniFile=0\r\n");
    Page page;
    page.OnInitDialog();
    const auto& stations = page.Control(Page::kStation).items;
    // Stops the test here if the list is short, because the checks below index into it up to item
    // 11.
    ASSERT_EQ(stations.size(), 12u);
    EXPECT_EQ(stations[0], "01");
    EXPECT_EQ(stations[2], "03");
    EXPECT_EQ(stations[3], "MP");
    EXPECT_EQ(stations[11], "12");
    EXPECT_FALSE(page.Control(Page::kOpenConfigFile).checked);
    // The current folder's parameter file while no path is stored.
    const std::string& path = page.Control(Page::kPath).text;
    EXPECT_EQ(path, qp::WorkingFolder() + "/param.INI");
    // "default" takes position 0 and the numbers follow, so the list position equals the value: 1
    // + 560 = 561 items, with "560" at position 560.
    EXPECT_EQ(page.Control(Page::kEcc).items.size(), 561u);
    EXPECT_EQ(page.Control(Page::kEcc).items[0], "default");
    EXPECT_EQ(page.Control(Page::kEcc).items[560], "560");
    EXPECT_EQ(page.Control(Page::kRdtMaxBad).items.size(), 101u);
    EXPECT_EQ(page.Control(Page::kFixedTemp).items[2], "2");
    EXPECT_EQ(page.Control(Page::kMaxTemp).items.front(), "0");
    for (int id : {Page::kMaxCap, Page::kMinCap}) {
        EXPECT_EQ(page.Control(id).items.size(), 39u);
        EXPECT_EQ(page.Control(id).SelectedText(), "0");
    }
    // In these lists the letters begin at position 10, so "A" is 10 and "M" is 10 + 12 = 22. Other
    // tests select characters by such positions.
    EXPECT_EQ(page.Control(Page::kFw1).SelectedText(), "A");
    EXPECT_EQ(page.Control(Page::kFw2).SelectedText(), "M");
    // The fourth character has one choice more than the fifth: position 36, which puts a "." into
    // the firmware label. The fifth list ends at position 35, "Z".
    EXPECT_EQ(page.Control(Page::kFw4).items.size(), 37u);
    EXPECT_EQ(page.Control(Page::kFw5).items.size(), 36u);
    EXPECT_EQ(page.Control(Page::kWorkingOrder).text, "00000000");
    EXPECT_EQ(page.Control(Page::kModelName).typingLimit, 40);
    EXPECT_EQ(page.Control(Page::kFwName).typingLimit, 8);
    EXPECT_EQ(page.Control(Page::kTotalCap).text, "128GB");
    // The station index starts at 0: the short Pretest list.
    EXPECT_EQ(page.Control(Page::kPretest).items.size(), 3u);
    // Only "Edit" among the command buttons.
    EXPECT_EQ(EnabledOf(page, {Page::kSave, Page::kSaveAs, Page::kCreateIni, Page::kCancel, Page::kEdit}),
              std::set<int>{Page::kEdit});
    // Start-up leaves exactly one candidate, and the flash list shows it as "Unknown". The size is
    // asserted first so that a failure points at the candidate list rather than at the control
    // filled from it.
    ASSERT_EQ(FlashCandidateList.size(), 1u);
    EXPECT_EQ(page.Control(Page::kFlash).items, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(page.Control(Page::kMessages).items,
              std::vector<std::string>{"Tool for Setting config. ini file.\n"});
    // Start-up fills the controls but leaves the station layout to the first activation, which
    // clears this flag.
    EXPECT_TRUE(page.LayoutPending());
    EXPECT_EQ(page.Controls().size(), 149u);
}

// An absent OpenIniFile key and a stored 0 differ: absent means checked, while the 0 in the
// previous test unchecks the box.
TEST_F(SetParamTest, OpenConfigFileCheckedWhenAbsent)
{
    Page page;
    page.OnInitDialog();
    EXPECT_TRUE(page.Control(Page::kOpenConfigFile).checked);
}

TEST_F(SetParamTest, ActivationPathScanStateAndLayoutOnce)
{
    // A path other than the expected one, so that the checks below prove the first showing
    // replaced it with .\param.ini.
    ParamIniPath.Set(".\\other.ini");
    auto page = Shown(3);
    EXPECT_EQ(ScanState.load(), 2);
    EXPECT_EQ(page->Control(Page::kPath).text, ".\\param.ini");
    EXPECT_EQ(ParamIniPath.Get(), ".\\param.ini");
    EXPECT_FALSE(page->LayoutPending());
    for (int id : {Page::kPathGroup, Page::kPath, Page::kMessages, Page::kOpenConfigFile, Page::kAnimation,
                   Page::kDetectId})
        EXPECT_FALSE(page->Control(id).visible) << id;

    // A stored path is shown; the loaded file stays what it was.
    Tool("TestStation=MP\r\nIniFilePath= D:\\lines\\p.ini \r\n");
    // A marker value that exists only in memory. The second activation may change the path shown
    // on the page, but this global has to come out unchanged.
    ParamIniPath.Set(".\\x.ini");
    const PageRect before = page->Control(Page::kWorkingOrder).rect;
    // A smaller client area would move the controls if activation laid them out again. Comparing
    // one rectangle from before and after shows that the second OnSetActive does not.
    page->SetClientRect(0, 0, 900, 600);
    page->OnSetActive();
    EXPECT_EQ(page->Control(Page::kPath).text, "D:\\lines\\p.ini");
    EXPECT_EQ(ParamIniPath.Get(), ".\\x.ini");
    EXPECT_EQ(page->Control(Page::kWorkingOrder).rect, before);   // laid out once
}

TEST_F(SetParamTest, InitDialogTakesStoredPath)
{
    Tool("IniFilePath=C:\\lines\\param.ini\r\n");
    // Start-up treats the two paths separately: the stored path goes into the edit with its
    // folder, while this global becomes .\param.ini whatever it held before. A later activation
    // updates just the text.
    ParamIniPath.Set(".\\before.ini");
    Page page;
    page.OnInitDialog();
    EXPECT_EQ(page.Control(Page::kPath).text, "C:\\lines\\param.ini");
    EXPECT_EQ(ParamIniPath.Get(), ".\\param.ini");
}

// ---- geometry

TEST_F(SetParamTest, WorkedExampleGeometry)
{
    // Collecting the result in a map exposes a control that is placed twice: emplace refuses the
    // second entry and returns false. Plain assignment would hide the clash and keep the last
    // rectangle.
    std::map<int, PageRect> at;
    for (const auto& [id, rect] : ArrangeSetParamControls(SetParamGeometry{0, 0, 900, 600}))
        EXPECT_TRUE(at.emplace(id, rect).second) << "placed twice: " << id;
    // Hand-checked rectangles for a 900 by 600 page. The standard group takes two thirds of the
    // width and a third of the height, 600 by 200. CE boxes stand four to a row: box 11 is the
    // fourth in its row, at x = 630 + 3 * 56 = 798, and box 12 starts the next row at x = 630, 20
    // lower.
    const std::pair<int, PageRect> expected[] = {
        {Page::kStandardGroup, {0, 0, 600, 200}},   {Page::kWorkingOrder, {100, 45, 180, 20}},
        {Page::kModelName, {389, 45, 180, 20}},     {Page::kFlash, {100, 170, 360, 20}},
        {Page::kDetect, {465, 170, 45, 20}},        {Page::kUpgradeFwGroup, {0, 205, 600, 40}},
        {Page::kMpBin, {60, 221, 480, 20}},         {Page::kBurnInGroup, {0, 251, 600, 40}},
        {Page::kOtherGroup, {0, 302, 600, 288}},    {Page::kCountPercent, {10, 461, 130, 20}},
        {Page::kRdtEraseLabel, {10, 481, 97, 20}},  {Page::kRdtEraseCount, {107, 481, 29, 20}},
        {Page::kRdtEraseRatio, {142, 481, 55, 20}}, {Page::kRdtGroup, {610, 205, 280, 120}},
        {Page::kCeMapGroup, {610, 330, 280, 165}},
        // The CE boxes are 56 wide, side by side: "CE10" and its box need 55.
        {Page::CeBox(0), {630, 380, 56, 20}},       {Page::CeBox(1), {686, 380, 56, 20}},
        {Page::CeBox(11), {798, 440, 56, 20}},      {Page::CeBox(12), {630, 460, 56, 20}},
    };
    for (const auto& [id, rect] : expected) {
        // The id must be known to exist before at[id] is used. The index operator would insert an
        // empty rectangle for a missing id and so also distort the count compared at the end of
        // the test.
        ASSERT_TRUE(at.count(id)) << id;
        EXPECT_EQ(at[id], rect) << id;
    }
    // The layout leaves the firmware characters, the two scan boxes, the path
    // group and the message list where they are.
    for (int id : {Page::kFw1, Page::kBurnFw5, Page::kSbfLabel, Page::kScanBarCode, Page::kScanWwn, Page::kPath,
                   Page::kMessages})
        EXPECT_FALSE(at.count(id)) << id;
    // All but the 13 firmware-character controls, the two scan boxes, the
    // five of the path group and the message list.
    EXPECT_EQ(at.size(), 149u - 21u);
}

TEST_F(SetParamTest, ShownRowsDoNotOverlapAtAnyStation)
{
    // A page of the size the window gives it: no two shown controls of one
    // row cover each other (group frames hold their rows).
    for (int station = 0; station < 12; ++station) {
        // Shown() has already laid out the station once. The handler is then run for the same
        // station, so the check covers the positions and visibility left after a pick from the
        // list.
        auto page = Shown(station);
        page->Control(Page::kStation).selection = station;
        page->OnSelchangeTestStation();
        std::vector<std::pair<int, PageRect>> shown;
        // Group frames enclose the rows they belong to and would overlap them by design, so they
        // are left out of the comparison.
        for (const auto& [id, c] : page->Controls())
            if (c.visible && c.kind != production::ControlKind::GroupBox)
                shown.emplace_back(id, c.rect);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Starting at i + 1 compares each pair once and keeps a control from being compared
            // with itself.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                const PageRect& a = shown[i].second;
                const PageRect& b = shown[j].second;
                // The strict comparisons let controls touch. A box at x = 630 that is 56 wide ends
                // at 686, and a neighbour starting at 686 gives 686 < 686, which is false, so the
                // two do not overlap.
                const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                                     b.y < a.y + a.height;
                EXPECT_FALSE(overlap) << "station " << station << ": " << shown[i].first << " and " << shown[j].first;
            }
        }
    }
}

TEST_F(SetParamTest, ResizeMovesControlsOnlyBeforeFirstActivation)
{
    Tool("TestStation=MP\r\n");
    Page page;
    page.SetClientRect(0, 0, 900, 600);
    page.OnInitDialog();
    page.OnSize(1200, 700);
    // The group follows the new size, not the 900 by 600 set earlier: 1200 * 2 / 3 = 800, and 700
    // / 3 = 233 with the fraction dropped.
    EXPECT_EQ(page.Control(Page::kStandardGroup).rect, (PageRect{0, 0, 800, 233}));
    page.OnSetActive();
    const PageRect placed = page.Control(Page::kMpBin).rect;
    // Going back to 900 by 600 would give a group of 600 by 200 if the layout still ran. After the
    // first activation OnSize has to leave the controls alone, so 800 by 233 must remain.
    page.OnSize(900, 600);
    EXPECT_EQ(page.Control(Page::kMpBin).rect, placed);
    EXPECT_EQ(page.Control(Page::kStandardGroup).rect, (PageRect{0, 0, 800, 233}));
}

// ---- station layout

// The controls the station layout names, with the sets each station shows.
const std::set<int> kCommonShown = {1561, 1536, 1664, 1554, 1530, 1641};
// Shown at stations 1 to 5 and 7 to 9. The set includes 1224, 1545 and 1546, the DDR row, which
// the check after Edit skips.
const std::set<int> kSizeRows = {1541, 1219, 1542, 1545, 1224, 1546, 1553};
// Expected at stations 1, 7 and 9 and hidden at the others. 1568 and 1589 are not editors, so the
// check for enabled editors after a load leaves them out.
const std::set<int> kRdtRows = {1568, 1549, 1225, 1275, 1589, 1602, 1600, 1601, 1607, 1609, 1610, 1762, 1537, 1763, 1555};
// Goes with the rows above at stations 1, 7 and 9. 1215, 1931 and 1932 stay disabled after Edit in
// ratio mode, although they are visible there.
const std::set<int> kRdtFail = {1815, 1563, 1816, 1564, 1817, 1565, 1215, 1931, 1932};
const std::set<int> kPretestRow = {1892, 1893};
// The comparison sees only what is listed here. Ids such as 1567, 1221 and 1533 belong to no
// station's expected set and are listed so that showing one by mistake fails the test. A control
// newly handled by the station layout should be added here as well as to its stations.
const std::set<int> kWatched = Join({kCommonShown, kSizeRows, kRdtRows, kRdtFail, kPretestRow,
                                     {1567, 1221, 1533, 1534, 1551, 1572, 1543, 1570, 1547, 1548, 1526, 1527, 1528,
                                      1529, 1532, 1573, 1574, 1583, 1577, 1575, 1810, 1519, 1576, 1811, 1556, 1818,
                                      1566, 1933, 1569, 1578, 1648, 1235, 1890, 1891, 1579, 1813, 1558, 1814, 1562,
                                      1580, 1581, 1582}});

// Gives the exact part of kWatched that may be visible at station s. Stations 1, 7 and 9 share one
// layout and 3, 4 and 8 another. Stations 6, 10 and 11 fall to the default and show just the
// common controls, while 0 and 2 spell out their sets because they lack some of those.
std::set<int> ExpectedShown(int s)
{
    switch (s) {
    case 0: return Join({{1664, 1554, 1530}, kPretestRow});
    case 1:
    case 7:
    case 9:
        return Join({kCommonShown, kSizeRows, {1570, 1547}, kRdtRows, {1576, 1811, 1556, 1890, 1891}, kRdtFail,
                     kPretestRow});
    case 2: return Join({{1561, 1536, 1664, 1554, 1530}, kSizeRows, {1547, 1810, 1519}});
    case 3:
    case 4:
    case 8:
        return Join({kCommonShown, kSizeRows,
                     {1534, 1570, 1547, 1573, 1574, 1583, 1577, 1575, 1810, 1519, 1543, 1818, 1566, 1933, 1578,
                      1648, 1235, 1890, 1891, 1813, 1558, 1814, 1562, 1580, 1581, 1579, 1582},
                     kPretestRow});
    case 5: return Join({kCommonShown, kSizeRows, {1551}});
    default: return kCommonShown;
    }
}

TEST_F(SetParamTest, StationLayoutAfterLoadAndAfterEdit)
{
    for (int s = 0; s < 12; ++s) {
        SCOPED_TRACE(kStationNames[s]);
        // A new page for each station, so that no visibility, check mark or editing state carries
        // over from the one before.
        auto page = Shown(s);
        ASSERT_EQ(page->StationIndex(), s);

        // After the load: the station's controls, none of them enabled.
        EXPECT_EQ(ShownOf(*page, kWatched), ExpectedShown(s));
        // (The group frames and the burn-in characters are no editors.)
        std::set<int> enabled = EnabledOf(*page, kWatched);
        for (int id : {1526, 1527, 1528, 1529, 1532, 1548, 1568, 1589})
            enabled.erase(id);
        // The message is evaluated only when the check fails, that is, when the set has an
        // element. That is why begin() may be dereferenced here although the set is normally
        // empty.
        EXPECT_TRUE(enabled.empty()) << *enabled.begin();
        EXPECT_EQ(page->Control(1547).checked, s == 1 || s == 7 || s == 9);
        EXPECT_FALSE(page->Control(1570).checked);
        // The whole chain of comparisons is the condition of the ?: operator, so the Pretest list
        // has 3 entries at stations 0, 1, 7 and 9 and 5 at the others.
        EXPECT_EQ(page->Control(Page::kPretest).items.size(), s == 0 || s == 1 || s == 7 || s == 9 ? 3u : 5u);

        // Set by hand before Edit to find out which stations clear it. Without this an unchecked
        // box afterwards could mean either cleared or never touched.
        page->Control(1579).checked = true;
        page->OnBtnEdit();
        ASSERT_TRUE(page->Editing());
        // Edit may enable controls but must not show or hide them, hence the same expected set as
        // after the load.
        EXPECT_EQ(ShownOf(*page, kWatched), ExpectedShown(s));
        // Enabled: every editor but the station's own exceptions.
        std::set<int> disabled = {1217, 1520, 1664, 1554, 1530, 1641};
        if (s == 0 || s == 1 || s == 2 || s == 5 || s == 7 || s == 9)
            disabled.insert({1218, 1779});
        // The list above starts with 1217 disabled everywhere, and these stations take it out
        // again. At station 3, for example, 1217 ends up enabled while 1547 and 1570 are added by
        // the rules below.
        if (s == 3 || s == 4 || s == 5 || s == 8)
            disabled.erase(1217);
        if (s == 1 || s == 2 || s == 3 || s == 4 || s == 7 || s == 8 || s == 9)
            disabled.insert(1547);
        if (s == 1 || s == 3 || s == 4 || s == 5 || s == 7 || s == 8 || s == 9)
            disabled.insert(1570);
        disabled.insert({1215, 1931, 1932});   // RDTLimit absent: ratio mode
        for (int id : Join({kWatched, {1216, 1217, 1218, 1779, 1520}})) {
            if (id == 1224 || id == 1545 || id == 1546)
                continue;   // the DDR row keeps its template state
            // Works in both directions: an id missing from `disabled` has to be enabled, even if
            // this station hides it. An exception that is added or dropped therefore shows up
            // either way.
            EXPECT_EQ(page->Control(id).enabled, !disabled.count(id)) << id;
        }
        EXPECT_EQ(page->Control(1547).checked, s == 1 || s == 7 || s == 9);
        // "Check && Keep RDT result" keeps its state at 3 and the stations
        // that do not touch it.
        EXPECT_EQ(page->Control(1579).checked, s == 3 || s == 6 || s == 10 || s == 11);
    }
}

TEST_F(SetParamTest, StationEdgeCases)
{
    {
        auto page = Shown(0);
        for (int id : {Page::kSetSsdSize, Page::kDeviceType, Page::kSelfBurnInTable, Page::kSelfBurnInPreTest,
                       Page::kCheckBurnInMark, Page::kPutThermalSensor, Page::kUsePartialSize, Page::kTotalCap})
            EXPECT_FALSE(page->Control(id).visible) << id;
    }
    {
        // Station 5's table box is hidden and carries the PC burn-in caption.
        WriteFile("Configuration/System/ENG.ini",
                  "[Set Param]\r\nIDC_CHECK_CheckSelfBurnInTable=Own table caption\r\n"
                  "STR_CheckPCBurnInMark=PC burn-in mark\r\n");
        // Language=1 makes the page read ENG.ini. Both captions are defined there with different
        // texts, so the check can tell which key supplied the caption.
        auto page = Shown(5, "Language=1\r\n");
        EXPECT_FALSE(page->Control(Page::kSelfBurnInTable).visible);
        EXPECT_EQ(page->Control(Page::kSelfBurnInTable).text, "PC burn-in mark");
        EXPECT_FALSE(page->Control(Page::kSelfBurnInPreTest).visible);
        EXPECT_TRUE(page->Control(Page::kCheckBurnInMark).visible);
        EXPECT_FALSE(page->Control(Page::kPretest).visible);
        // The next station gives it its own caption again.
        page->Control(Page::kStation).selection = 3;
        // The selection alone changes nothing on the page. The handler has to run to lay out
        // station 3 and put the box's own caption back.
        page->OnSelchangeTestStation();
        EXPECT_EQ(page->Control(Page::kSelfBurnInTable).text, "Own table caption");
    }
    {
        // The controller handler alone at station 2: the 200 MHz box shown,
        // "Set SSD Size" hidden; the station layout that follows it in a load
        // hides the box and shows the size rows.
        auto page = Shown(2);
        page->OnSelchangeControllerType();
        EXPECT_TRUE(page->Control(Page::kFlashClk200).visible);
        EXPECT_TRUE(page->Control(Page::kSelfBurnInPreTest).visible);
        EXPECT_FALSE(page->Control(Page::kSetSsdSize).visible);
        // Visibility here depends on which handler ran last. A load has to end with the station
        // layout, otherwise the state checked just above would remain.
        page->OnSelchangeTestStation();
        EXPECT_FALSE(page->Control(Page::kFlashClk200).visible);
        EXPECT_TRUE(page->Control(Page::kSetSsdSize).visible);
        EXPECT_TRUE(page->Control(Page::kMaxBad).visible);
        EXPECT_FALSE(page->Control(Page::kPretest).visible);
    }
    {
        // Set SSD Size checked: the size rows take its edit and unit.
        auto page = Shown(3);
        page->Control(Page::kSetSsdSize).checked = true;
        page->OnSelchangeTestStation();
        EXPECT_TRUE(page->Control(Page::kSsdSize).visible);
        EXPECT_TRUE(page->Control(Page::kSsdSizeUnit).visible);
    }
    {
        // Station 6: the burn-in and RDT groups and the feature rows are
        // hidden; "Count / Percent", "Flash Interface" and the CE map are no
        // station's business.
        auto page = Shown(6);
        for (const auto& [id, c] : page->Controls()) {
            if (c.visible && c.rect.y > page->Control(Page::kMpBin).rect.y && c.rect.x < page->Control(Page::kRdtGroup).rect.x &&
                id != Page::kOtherGroup && id != Page::kCountPercent && id != Page::kFlashInterfaceLabel &&
                id != Page::kFlashInterface)
                ADD_FAILURE() << "shown below the MP BIN row: " << id;
        }
        EXPECT_FALSE(page->Control(Page::kRdtGroup).visible);
        EXPECT_FALSE(page->Control(Page::kPretest).visible);
    }
}

// ---- handlers

TEST_F(SetParamTest, FirmwareCharactersAndUltraMlc)
{
    auto page = Shown(3);
    // Seeds the label with filler so that a handler's effect shows at its own place. The second
    // character is the fifth of the label, so choosing "U" turns SBFxxxxx into SBFxUxxx and leaves
    // the rest.
    page->Control(Page::kSbfLabel).text = "SBFxxxxx";
    page->Control(Page::kFw2).selection = 30;   // "U"
    page->OnCommand(Page::kFw2);
    EXPECT_TRUE(page->UltraMlc());
    EXPECT_EQ(page->Control(Page::kSbfLabel).text, "SBFxUxxx");
    page->Control(Page::kFw2).selection = 22;   // "M"
    page->OnCommand(Page::kFw2);
    EXPECT_FALSE(page->UltraMlc());
    // Position 36 is the "." and 35 is "Z". Written to the seventh and eighth places after the "M"
    // above, they give SBFxMx.Z.
    page->Control(Page::kFw4).selection = 36;
    page->OnCommand(Page::kFw4);
    page->Control(Page::kFw5).selection = 35;
    page->OnCommand(Page::kFw5);
    EXPECT_EQ(page->Control(Page::kSbfLabel).text, "SBFxMx.Z");
    // No selection changes nothing.
    page->Control(Page::kFw1).selection = -1;
    page->OnCommand(Page::kFw1);
    EXPECT_EQ(page->Control(Page::kSbfLabel).text, "SBFxMx.Z");
}

TEST_F(SetParamTest, SelfBurnInTableNeedsFirmwareC)
{
    auto page = Shown(3);
    page->OnBtnEdit();
    const std::initializer_list<int> group = {Page::kBurnInGroup, Page::kRdtBinLabel, Page::kRdtBin,
                                              Page::kRdtBinLoad};
    page->Control(Page::kSelfBurnInTable).checked = true;
    // The table box is checked but the first firmware character is not "C", so the handler has to
    // keep the group hidden. Both conditions are needed, and the second half of the test changes
    // just the character.
    page->Control(Page::kFw1).selection = 22;   // "M"
    page->OnChkSelfBurnInTable();
    for (int id : group)
        EXPECT_FALSE(page->Control(id).visible) << id;
    EXPECT_FALSE(page->SelfBurnInPreTest());

    // Checked and enabled beforehand so that the handler's effect on it can be seen. Once the
    // table is accepted, SelfBurnInPreTest() reports true while this box is cleared and disabled,
    // so the flag cannot be read from the box.
    page->Control(Page::kSelfBurnInPreTest).checked = true;
    page->Control(Page::kSelfBurnInPreTest).enabled = true;
    page->Control(Page::kFw1).selection = 12;   // "C"
    page->OnChkSelfBurnInTable();
    for (int id : group)
        EXPECT_TRUE(page->Control(id).visible) << id;
    EXPECT_TRUE(page->SelfBurnInPreTest());
    EXPECT_FALSE(page->Control(Page::kSelfBurnInPreTest).checked);
    EXPECT_FALSE(page->Control(Page::kSelfBurnInPreTest).enabled);

    // At a station outside MP the group stays hidden.
    auto qc = Shown(5);
    qc->Control(Page::kSelfBurnInTable).checked = true;
    qc->Control(Page::kFw1).selection = 12;
    qc->OnChkSelfBurnInTable();
    EXPECT_FALSE(qc->Control(Page::kBurnInGroup).visible);
}

TEST_F(SetParamTest, DeviceTypeDefaults)
{
    auto page = Shown(3);
    const struct {
        int pos;
        const char* form;
        const char* model;
    } cases[] = {{0, "2.5\"", "SATA SSD"},     {2, "Module", "SATA SSD"}, {3, "CFast", "CFast"},
                 {5, "BGA_NAND_uSSD", "SATA SSD"}, {8, "Module", "SATA SSD"}, {10, "2.5 Lite", "SATA SSD"}};
    for (const auto& c : cases) {
        // Spoils both fields before each device type. The handler must then put them back to "32"
        // and unchecked each time, rather than on the first call alone.
        page->Control(Page::kDdrSize).text = "x";
        page->Control(Page::kUsePartialSize).checked = true;
        page->Control(Page::kDeviceType).selection = c.pos;
        page->OnCommand(Page::kDeviceType);
        EXPECT_EQ(page->FormFactor(), c.form) << c.pos;
        EXPECT_EQ(page->Control(Page::kModelName).text, c.model) << c.pos;
        EXPECT_EQ(page->Control(Page::kDdrSize).text, "32");
        EXPECT_FALSE(page->Control(Page::kUsePartialSize).checked);
    }
    // Type 3 sets the model to "CFast" first. The controller handler called next overwrites it
    // with "SATA SSD", so the order of the two handlers decides which model name remains.
    page->Control(Page::kDeviceType).selection = 3;
    page->OnSelchangeDeviceType();
    page->OnSelchangeControllerType();
    EXPECT_EQ(page->Control(Page::kModelName).text, "SATA SSD");
    EXPECT_EQ(page->SataSpeed(), 3);
    EXPECT_EQ(page->m_nDeviceMode, 11);
}

TEST_F(SetParamTest, ScanBarCodeAndSameSerialCaption)
{
    WriteFile("Configuration/System/ENG.ini",
              "[Set Param]\r\nIDC_STATIC_SN=Start Serial Num\r\nSTR_FixedSerialNum=Fixed Serial Num\r\n");
    auto page = Shown(3, "Language=1\r\n");
    page->OnBtnEdit();
    page->Control(Page::kUseSameSn).checked = true;
    page->OnCommand(Page::kUseSameSn);
    EXPECT_EQ(page->Control(Page::kStartSnLabel).text, "Fixed Serial Num");
    // Checked while the same-serial box is still on, so the handler has to undo that choice too:
    // it clears and disables the box, disables the start serial and brings back the ordinary
    // caption. Unchecking enables both again.
    page->Control(Page::kScanBarCode).checked = true;
    page->OnCommand(Page::kScanBarCode);
    EXPECT_FALSE(page->Control(Page::kUseSameSn).checked);
    EXPECT_FALSE(page->Control(Page::kUseSameSn).enabled);
    EXPECT_FALSE(page->Control(Page::kStartSn).enabled);
    EXPECT_EQ(page->Control(Page::kStartSnLabel).text, "Start Serial Num");
    page->Control(Page::kScanBarCode).checked = false;
    page->OnCommand(Page::kScanBarCode);
    EXPECT_TRUE(page->Control(Page::kUseSameSn).enabled);
    EXPECT_TRUE(page->Control(Page::kStartSn).enabled);
}

TEST_F(SetParamTest, SerialRuleDialogOkAndCancel)
{
    auto page = Shown(3);
    page->m_SnRule.start = "00000000000000000001";
    production::SnRule seen;
    page->RunSnSettingDialog = [&seen](production::SnRule& rule) {
        // Copies the rule as the dialog receives it, before the lines below change it. This is how
        // the test sees that both row flags were off when the dialog opened.
        seen = rule;
        rule.start = "AB0000000000001";
        rule.length = 15;
        return true;
    };
    // Set to true on the page so that the false seen by the dialog must come from the handler.
    page->m_SnRule.modelRowEnabled = true;
    page->OnCommand(Page::kSnSetting);
    EXPECT_FALSE(seen.modelRowEnabled);
    EXPECT_FALSE(seen.firmwareRowEnabled);
    EXPECT_EQ(seen.start, "00000000000000000001");
    EXPECT_EQ(page->Control(Page::kStartSn).text, "AB0000000000001");
    EXPECT_EQ(page->SnRuleMembers().length, 15);

    // Changes the rule and then returns false, as a cancelled dialog might. The changed text must
    // reach neither the edit nor the page's own rule, so a cancelled dialog's changes have to be
    // dropped.
    page->RunSnSettingDialog = [](production::SnRule& rule) {
        rule.start = "changed";
        return false;
    };
    page->OnCommand(Page::kSnSetting);
    EXPECT_EQ(page->Control(Page::kStartSn).text, "AB0000000000001");
    EXPECT_EQ(page->SnRuleMembers().start, "AB0000000000001");
}

TEST_F(SetParamTest, MessagesRepaintAndOverrideBoxes)
{
    auto page = Shown(3);
    int repaints = 0;
    page->RepaintNow = [&repaints] { ++repaints; };
    page->AddMessage("Save ...");
    EXPECT_EQ(repaints, 1);
    // A reference, so the later checks see the list as it is after ClearMessages() without
    // fetching it again.
    const auto& list = page->Control(Page::kMessages);
    EXPECT_EQ(list.items.back(), "Save ...\n");
    // The newest line is selected after it is added. The text passed in has no line end;
    // AddMessage appends it.
    EXPECT_EQ(list.selection, static_cast<int>(list.items.size()) - 1);
    page->ClearMessages();
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(repaints, 2);

    page->Control(Page::kSataOverride).checked = true;
    page->OnCommand(Page::kSataOverride);
    EXPECT_TRUE(page->Control(Page::kSataSpeed).enabled);
    page->Control(Page::kSataOverride).checked = false;
    page->OnCommand(Page::kSataOverride);
    EXPECT_FALSE(page->Control(Page::kSataSpeed).enabled);
    page->Control(Page::kDevslpControl).checked = true;
    page->OnCommand(Page::kDevslpControl);
    EXPECT_TRUE(page->m_bDevslpControl);
}

// ---- editor switch

TEST_F(SetParamTest, RdtLimitModeAndCeMap)
{
    const std::set<int> ratios = {Page::kRdtEraseRatio, Page::kRdtProgRatio, Page::kRdtReadRatio};
    const std::set<int> counts = {Page::kRdtEraseCount, Page::kRdtProgCount, Page::kRdtReadCount};
    for (const char* limit : {"", "RDTLimit=1\r\n"}) {
        SCOPED_TRACE(limit);
        // True for the run that stores RDTLimit=1, where the counts are to be editable after Edit.
        // In the other run the ratios are.
        const bool countMode = *limit != 0;
        auto page = Shown(1, limit);
        EXPECT_EQ(page->Control(Page::kCountPercent).checked, countMode);
        // Before Edit neither column accepts input, whichever mode is stored. The mode decides
        // only which of the two opens once editing starts.
        EXPECT_TRUE(EnabledOf(*page, Join({ratios, counts})).empty());
        page->OnBtnEdit();
        EXPECT_EQ(page->Control(Page::kCountPercent).checked, countMode);
        EXPECT_EQ(EnabledOf(*page, Join({ratios, counts})), countMode ? counts : ratios);
    }

    auto page = Shown(3);
    page->OnBtnEdit();
    EXPECT_FALSE(page->Control(Page::kCh0Group).enabled);
    EXPECT_FALSE(page->Control(Page::CeBox(15)).enabled);
    // A CE box is enabled when both the editor switch and this box are on. The steps below turn
    // one off at a time: the switch disables box 9 and enables it again, and unchecking the map
    // disables it and clears its mark.
    page->Control(Page::kCeMapEnable).checked = true;
    page->OnCommand(Page::kCeMapEnable);
    EXPECT_TRUE(page->Control(Page::kCh1Group).enabled);
    EXPECT_TRUE(page->Control(Page::CeBox(0)).enabled);
    page->Control(Page::CeBox(9)).checked = true;
    page->ApplyRdtLimitMode(false);
    EXPECT_FALSE(page->Control(Page::CeBox(9)).enabled);
    page->ApplyRdtLimitMode(true);
    EXPECT_TRUE(page->Control(Page::CeBox(9)).enabled);
    page->Control(Page::kCeMapEnable).checked = false;
    page->OnCommand(Page::kCeMapEnable);
    EXPECT_FALSE(page->Control(Page::CeBox(9)).checked);
    EXPECT_FALSE(page->Control(Page::CeBox(9)).enabled);
    // The five flash controls stay disabled whatever the switch says.
    for (int id : {Page::kUsePartialSize, Page::kFlashLabel, Page::kFlash, Page::kDetect, Page::kManual})
        EXPECT_FALSE(page->Control(id).enabled) << id;
}

TEST_F(SetParamTest, CountPercentWritesAtOnceOrRestores)
{
    auto page = Shown(1);
    page->OnBtnEdit();
    // Changing this box stores RDTLimit straight away, with no Save needed, and swaps the editable
    // column from ratios to counts.
    page->Control(Page::kCountPercent).checked = true;
    page->OnCommand(Page::kCountPercent);
    EXPECT_EQ(ToolKey("RDTLimit"), "1");
    EXPECT_TRUE(page->Control(Page::kRdtEraseCount).enabled);
    EXPECT_FALSE(page->Control(Page::kRdtEraseRatio).enabled);

    // Has to exist before the failing write, because the failure raises a message that it receives
    // and counts.
    qtest::ScriptedAnswerer answers;
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    page->Control(Page::kCountPercent).checked = false;
    page->OnCommand(Page::kCountPercent);
    // Cleared before the checks, so that a failing ASSERT cannot leave this test with writes still
    // blocked.
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_NE(answers.Messages()[0].text.find("MPToolSetting.ini"), std::string::npos) << answers.Messages()[0].text;
    EXPECT_TRUE(page->Control(Page::kCountPercent).checked);   // the stored mode
    EXPECT_TRUE(page->Control(Page::kRdtEraseCount).enabled);
    EXPECT_EQ(ToolKey("RDTLimit"), "1");
}

TEST_F(SetParamTest, BoardTypeWritesAtItsStationsWhileEnabled)
{
    // Reads the file afresh at each call, so a later check cannot be satisfied by an earlier
    // result.
    const auto stored = [] { return qp::IniReadString("Device Info", "MP_BoardType", "<none>", 20, ".\\param.ini"); };
    {
        auto page = Shown(0);
        page->OnBtnEdit();
        // Enabled by hand so that the station rule alone can stop the write. At station 0 the
        // stored value must stay "0" despite selection 4.
        page->Control(Page::kBoardType).enabled = true;   // hidden there, yet enabled by the switch
        page->Control(Page::kBoardType).selection = 4;
        page->OnCommand(Page::kBoardType);
        EXPECT_EQ(stored(), "0");
    }
    auto page = Shown(3);
    page->Control(Page::kBoardType).selection = 2;
    page->OnCommand(Page::kBoardType);   // editing off: disabled, nothing written
    EXPECT_EQ(stored(), "0");
    page->OnBtnEdit();
    page->Control(Page::kBoardType).selection = 2;
    page->OnCommand(Page::kBoardType);
    EXPECT_EQ(stored(), "2");

    qtest::ScriptedAnswerer answers;
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    // The value on disk is 2 by now. When the write of 5 fails, the page has to return the
    // selection to 2, so that the list and the file still agree.
    page->Control(Page::kBoardType).selection = 5;
    page->OnCommand(Page::kBoardType);
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_NE(answers.Messages()[0].text.find("param.ini"), std::string::npos);
    EXPECT_EQ(page->Control(Page::kBoardType).selection, 2);
    EXPECT_EQ(stored(), "2");
}

// ---- leaving, Cancel

TEST_F(SetParamTest, LeaveAndCancelWhileEditing)
{
    // Leaving and Cancel each ask one question while editing and none otherwise. The answer counts
    // rely on this: two questions from leaving plus two from Cancel make the 4 checked at the end.
    auto page = Shown(3);
    EXPECT_TRUE(page->OnKillActive());   // not editing: no question
    qtest::ScriptedAnswerer answers;
    page->OnBtnEdit();
    EXPECT_TRUE(page->Control(Page::kSave).enabled);
    // Answers are queued before the call that asks, because the question is put and answered
    // inside OnKillActive.
    answers.Push(qp::MessageAnswer::Cancel);
    EXPECT_FALSE(page->OnKillActive());
    EXPECT_TRUE(page->Editing());
    answers.Push(qp::MessageAnswer::Ok);
    EXPECT_TRUE(page->OnKillActive());
    EXPECT_FALSE(page->Editing());
    EXPECT_TRUE(page->EditingClosed());
    // Leaving closes the whole edit state: among the command buttons and the station controls only
    // Edit stays enabled.
    EXPECT_EQ(EnabledOf(*page, {Page::kSave, Page::kSaveAs, Page::kCreateIni, Page::kCancel, Page::kEdit,
                                Page::kStation, Page::kStationLabel}),
              std::set<int>{Page::kEdit});
    EXPECT_TRUE(page->OnKillActive());
    EXPECT_EQ(answers.Count(), 2u);

    // Cancel: answered Cancel keeps editing, OK ends it with the editors off.
    page->OnBtnEdit();
    // Shows that Cancel ends editing without reloading the values: the text is still "edited"
    // afterwards, though its control is disabled.
    page->Control(Page::kWorkingOrder).text = "edited";
    answers.Push(qp::MessageAnswer::Cancel);
    page->OnCommand(Page::kCancel);
    EXPECT_TRUE(page->Editing());
    answers.Push(qp::MessageAnswer::Ok);
    page->OnCommand(Page::kCancel);
    EXPECT_FALSE(page->Editing());
    EXPECT_FALSE(page->Control(Page::kWorkingOrder).enabled);
    EXPECT_EQ(page->Control(Page::kWorkingOrder).text, "edited");
    // Not editing any more, so this press must ask nothing. The count stays at 4.
    page->OnCommand(Page::kCancel);
    EXPECT_EQ(answers.Count(), 4u);
}

TEST_F(SetParamTest, EditRefusedByTheLock)
{
    // The lock is read from the stored settings. Edit has to stop after one message, with the page
    // still out of editing mode.
    auto page = Shown(3, "LockIniFile=1\r\n");
    qtest::ScriptedAnswerer answers;
    page->OnBtnEdit();
    EXPECT_FALSE(page->Editing());
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "INI is Locked!!");
}

// ---- captions

TEST_F(SetParamTest, CaptionsFromTheLanguageFile)
{
    WriteFile("Configuration/System/ENG.ini",
              "[Set Param]\r\nIDC_BTN_INI_SAVE= Save it \r\nIDC_STATIC_RDT=RDT Setting\r\nUnknown=what\r\n");
    // Holds a different text for the same key, so the two pages below show that the language
    // number picks the file: 1 reads ENG.ini and 2 reads CHS.ini.
    WriteFile("Configuration/System/CHS.ini", "[Set Param]\r\nIDC_BTN_INI_SAVE=CHS save\r\n");
    auto page = Shown(3, "Language=1\r\n");
    EXPECT_EQ(page->Control(Page::kSave).text, "Save it");
    EXPECT_TRUE(page->Control(Page::kSave).textFromLanguage);
    EXPECT_EQ(page->Control(Page::kDetect).text, "");   // key missing: blank
    EXPECT_EQ(page->Control(Page::kMpBinLabel).text, "MP BIN");   // no key of its own: template text
    EXPECT_EQ(page->GetUIText(0), "what");   // id 0 reads the "Unknown" key, sets nothing
    EXPECT_EQ(page->GetUIText(Page::kStartSnLabel, kCaptionFixedSerialNum), "");

    auto chs = Shown(3, "Language=2\r\n");
    EXPECT_EQ(chs->Control(Page::kSave).text, "CHS save");
}

// ---- SMART IDs

TEST_F(SetParamTest, SmartIdBoxesAndSaves)
{
    {
        // The boxes work in reverse: a check mark means that the ID is missing from the stored
        // list. C3 and C5 are both stored here, so both boxes start unchecked.
        auto page = Shown(3, "SmartIDArray=C5,01 C3\r\n");
        EXPECT_EQ(page->SmartIdArray(), (std::vector<uint8_t>{0x01, 0xC3, 0xC5}));
        EXPECT_FALSE(page->Control(Page::kSmartC3).checked);
        EXPECT_FALSE(page->Control(Page::kSmartC5).checked);
    }
    // A checked box removes its ID and an unchecked one makes sure it is present. For "01, C2", C3
    // is unchecked and gets appended, while C5 is checked and has nothing to remove, giving "01,
    // C2, C3". In "01, C5" the new C3 goes to the end, so the saved list need not be in ascending
    // order.
    const struct {
        const char* stored;
        bool c3, c5;
        const char* saved;
    } cases[] = {
        {"01, C2, C3", true, true, "01, C2"},
        {"01, C2", false, true, "01, C2, C3"},
        {"01, C5", false, false, "01, C5, C3"},
        {"", false, false, "C3, C5"},
        {"C3, C3, C5", true, false, "C3, C5"},   // the first of two removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto page = Shown(3, std::string("SmartIDArray=") + c.stored + "\r\n");
        // Overrides the marks set by the load, so each case can combine a stored list with boxes
        // that contradict it.
        page->Control(Page::kSmartC3).checked = c.c3;
        page->Control(Page::kSmartC5).checked = c.c5;
        EXPECT_TRUE(page->UpdateSmartIdArray());
        EXPECT_EQ(ToolKey("SmartIDArray"), c.saved);
    }
    auto page = Shown(3, "SmartIDArray=\r\n");
    EXPECT_TRUE(page->Control(Page::kSmartC3).checked);
    EXPECT_TRUE(page->Control(Page::kSmartC5).checked);
    // 0x01 has no box on the page. The call must neither fail nor disturb the mark of C3.
    page->ShowSmartIdBox(0x01);   // no box: nothing changes
    EXPECT_TRUE(page->Control(Page::kSmartC3).checked);
}

}  // namespace
