// The Bin Level page's rules: the proposal from the attached drive, the load
// with its closing save, Save's checks and the edit cycle, first with a fake
// drive and then on a simulated drive behind the recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/FileReplace.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/support/TempFolder.h"
#include "transport/TallisLib.h"
#include "ui/settings/BinLevel.h"

using namespace settings;
using Page = CPropertyPage_BinLevel;

namespace {

// A drive as the page's probe sees it.
struct FakeDrive {
    // With the defaults, a proposal yields 480, 420, 384, 240: the size itself, then the allowed
    // capacities below it. A test changes these fields before it shows the page, because
    // activation already probes.
    bool answers = true;
    uint32_t sizeGb = 480;
    std::set<uint32_t> allowed{420, 384, 240};
    int probes = 0;
};

// Holds a reference to the fixture's FakeDrive, not a copy. The page creates a probe whenever it
// needs one, so the count and the settings have to live outside the probe, and the drive must
// outlive it.
class FakeProbe : public BinDriveProbe {
public:
    explicit FakeProbe(FakeDrive& drive) : m_Drive(drive) {}
    bool ReadSize() override
    {
        // Counted before the answer is known, so a failed read counts too and a zero means the
        // page never asked.
        ++m_Drive.probes;
        return m_Drive.answers;
    }
    uint32_t SizeGb() const override { return m_Drive.sizeGb; }
    // ProposeBins takes a non-zero percentage as "this capacity is allowed", so 3 stands for yes
    // and 0 for no; the exact figure does not matter here.
    uint8_t MaxBadPercentForSize(uint32_t gb) override { return m_Drive.allowed.count(gb) ? 3 : 0; }

private:
    FakeDrive& m_Drive;
};

// Puts "|" after each message, so one string comparison checks the texts, their order and their
// number. "Please scan first!" shown twice gives "Please scan first!|Please scan first!|".
std::string Messages(const qtest::ScriptedAnswerer& answers)
{
    std::string all;
    for (const auto& m : answers.Messages())
        all += m.text + "|";
    return all;
}

// Runs in the temporary folder of its base class, which is why the page and the helpers can use
// the relative path .\param.ini. The ini paths and RunInProgress are globals, so SetUp gives them
// known values and TearDown puts them back.
class BinLevelTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        // Both parameter paths start on other files on purpose: activation has to move them to
        // param.ini and paramFDB.ini, and the first activation test could not see that if they
        // already pointed there.
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\other.ini");   // the production page's choice
        ParamFdbIniPath.Set(".\\other_FDB.ini");
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\n");
        RunInProgress = false;
    }
    void TearDown() override
    {
        // The hook outlives the test that installed it. Left in place, it would make the ini
        // writes of later tests fail.
        qp::SetIniBeforeRenameHookForTesting({});
        RunInProgress = false;
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    // The [General Info] section ahead of the options lets a test see that a save leaves foreign
    // sections and keys as they were.
    void Param(const std::string& options) { WriteFile("param.ini", "[General Info]\r\nMaxCurrent=450\r\n[Options]\r\n" + options); }
    std::unique_ptr<Page> Shown()
    {
        auto page = std::make_unique<Page>();
        // Has to be set before OnSetActive, which may already ask for the drive. The lambda
        // captures the fixture, so the page must not outlive the test body.
        page->Probe = [this] { return std::make_unique<FakeProbe>(drive); };
        page->SetClientSize(1266, 740);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }
    // Returns the texts in bin order with Bin1 at index 0, so bin n is element n - 1.
    static std::vector<std::string> Shown9(const Page& page)
    {
        std::vector<std::string> texts;
        for (int bin = 1; bin <= Page::kBins; ++bin)
            texts.push_back(page.Control(Page::BinCombo(bin)).SelectedText());
        return texts;
    }
    // Sets the selection directly, without a command to the page and without regard to whether the
    // list is enabled. The fatal assertion leaves just this helper: the test goes on with the old
    // selection and is marked as failed.
    static void Pick(Page& page, int bin, const std::string& text)
    {
        auto& combo = page.Control(Page::BinCombo(bin));
        const auto it = std::find(combo.items.begin(), combo.items.end(), text);
        ASSERT_NE(it, combo.items.end()) << text;
        combo.selection = static_cast<int>(it - combo.items.begin());
    }
    static void Edit(Page& page)
    {
        page.OnCommand(Page::kEdit);
        ASSERT_TRUE(page.Editing());
    }
    std::string Stored(int bin) const
    {
        return qp::IniReadString("Options", qp::Format("SetBin%dCap", bin), "<none>", 40, ".\\param.ini");
    }

    FakeDrive drive;
};

TEST(BinLevelLists, ProposalWalksTheCandidatesBelowTheDriveSize)
{
    const auto allow = [](std::set<uint32_t> allowed) {
        return [allowed](uint32_t gb) -> uint8_t { return allowed.count(gb) ? 1 : 0; };
    };
    // The size comes first and is not repeated, although 480 is among the allowed capacities too.
    EXPECT_EQ(ProposeBins(480, allow({480, 420, 384, 240})), (std::vector<int>{480, 420, 384, 240}));
    // The drive size needs no allowance of its own: with nothing allowed it is still proposed,
    // alone.
    EXPECT_EQ(ProposeBins(1024, allow({})), (std::vector<int>{1024}));
    // Nine at most, the size itself first.
    EXPECT_EQ(ProposeBins(2000, [](uint32_t) -> uint8_t { return 9; }),
              (std::vector<int>{2000, 1024, 960, 896, 840, 720, 600, 480, 420}));
    // "0" is the last of the 41 entries, hence index 40. A text outside the list gives -1, which
    // callers have to tell apart from a valid index.
    EXPECT_EQ(BinCapacityList().size(), 41u);
    EXPECT_EQ(BinProposalCandidates().size(), 23u);
    EXPECT_EQ(BinCapacityIndex("0"), 40);
    EXPECT_EQ(BinCapacityIndex("480"), 12);
    EXPECT_EQ(BinCapacityIndex("250"), -1);
    EXPECT_EQ(BinCapacityIndex("0480"), -1);   // exact text only
}

// An empty message means that CheckBinOrder accepts the bins.
struct OrderCase {
    std::array<int, 9> bins;
    const char* message;
};

TEST(BinLevelLists, OrderCheck)
{
    // A non-zero bin has to be smaller than the bin just before it. In 512, 0, 256 the third bin
    // is compared with the 0 and not with 512, so it is refused; 256 after 256 is refused as well.
    // Zeros may follow anything, so unused bins belong at the end. The last row shows that the
    // check reaches Bin9: 60 after 32.
    const OrderCase cases[] = {
        {{512, 256, 0, 0, 0, 0, 0, 0, 0}, ""},
        {{1024, 960, 896, 840, 720, 600, 480, 420, 384}, ""},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {{512, 0, 256, 0, 0, 0, 0, 0, 0}, "Error : Bin3 Capacity > Bin2 Capacity!"},
        {{256, 256, 0, 0, 0, 0, 0, 0, 0}, "Error : Bin2 Capacity > Bin1 Capacity!"},
        {{0, 8, 0, 0, 0, 0, 0, 0, 0}, "Error : Bin2 Capacity > Bin1 Capacity!"},
        {{480, 420, 384, 240, 128, 120, 64, 32, 60}, "Error : Bin9 Capacity > Bin8 Capacity!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckBinOrder(c.bins), c.message) << c.bins[0] << "," << c.bins[1] << "," << c.bins[2];
}

TEST_F(BinLevelTest, ActivationProposesFromThe480GbDriveAndWritesTheNineBins)
{
    // Bin1 = 0 is what starts the proposal. It replaces Bin1 to Bin4, including the stored 960 in
    // Bin2, while Bin5 to Bin9 keep their stored values because the proposal has just four
    // entries.
    Param("ShowBinLevel=1\r\nSetBin1Cap=0\r\nSetBin2Cap=960\r\nSetBin5Cap=128\r\nSetBin6Cap=120\r\n"
          "SetBin7Cap=64\r\nSetBin8Cap=32\r\nSetBin9Cap=16\r\n");
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    // One probe serves the whole activation; the closing save does not ask the drive again.
    EXPECT_EQ(drive.probes, 1);
    EXPECT_EQ(Shown9(*page), (std::vector<std::string>{"480", "420", "384", "240", "128", "120", "64", "32", "16"}));
    EXPECT_TRUE(page->Control(Page::kEnable).checked);
    EXPECT_EQ(ParamIniPath.Get(), ".\\param.ini");
    EXPECT_EQ(ParamFdbIniPath.Get(), ".\\paramFDB.ini");
    // Keys that exist are changed in place. Bin3 and Bin4 had no key, so theirs are added at the
    // end of the section, after Bin9. MaxCurrent and its section stay untouched.
    EXPECT_EQ(ReadFile("param.ini"),
              "[General Info]\r\nMaxCurrent=450\r\n[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=480\r\nSetBin2Cap=420\r\n"
              "SetBin5Cap=128\r\nSetBin6Cap=120\r\nSetBin7Cap=64\r\nSetBin8Cap=32\r\nSetBin9Cap=16\r\n"
              "SetBin3Cap=384\r\nSetBin4Cap=240\r\n");
    // Read-only until Edit.
    EXPECT_FALSE(page->Control(Page::BinCombo(1)).enabled);
    EXPECT_FALSE(page->Control(Page::kSave).enabled);
    EXPECT_TRUE(page->Control(Page::kEdit).enabled);
}

TEST_F(BinLevelTest, ADriveSizeOutsideTheListLeavesBin1AtZero)
{
    Param("ShowBinLevel=1\r\nSetBin1Cap=0\r\n");
    // 490 is no entry of the capacity list, so Bin1 has nothing to select and stays at "0". The
    // candidates below 490 still fill Bin2 to Bin4; 480 is left out because this drive does not
    // allow it. The save at activation stores the result without the order check that Save makes.
    drive.sizeGb = 490;
    auto page = Shown();
    EXPECT_EQ(Shown9(*page), (std::vector<std::string>{"0", "420", "384", "240", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Stored(1), "0");
    EXPECT_EQ(Stored(2), "420");
}

TEST_F(BinLevelTest, AMissingParameterFileIsSaidAndCreated)
{
    // No parameter file is written first, so ShowBinLevel and Bin1 have nothing to read: the box
    // stays clear and the missing Bin1 counts as 0, which starts the proposal.
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(Messages(answers), "Cannot find Param File!!|");
    EXPECT_FALSE(page->Control(Page::kEnable).checked);
    EXPECT_EQ(Shown9(*page)[0], "480");   // proposed, but "Enable" is clear: only ShowBinLevel
    EXPECT_EQ(ReadFile("param.ini"), "[Options]\r\nShowBinLevel=0\r\n");
}

TEST_F(BinLevelTest, NoDriveShowsScanFirstAndWritesNothing)
{
    const std::string before = "[General Info]\r\nMaxCurrent=450\r\n[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\n"
                               "SetBin2Cap=256\r\n";
    WriteFile("param.ini", before);
    drive.answers = false;
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(Messages(answers), "Please scan first!|");
    // The stored 256 of Bin2 is not shown either: without an answer from the drive the load stops
    // before it takes over the bins. The file must then stay as it is, since saving these zeros
    // would lose the 256.
    EXPECT_EQ(Shown9(*page), std::vector<std::string>(9, "0"));
    EXPECT_EQ(ReadFile("param.ini"), before);

    // Save with "Enable" checked asks the drive as well and is refused.
    Edit(*page);
    Pick(*page, 1, "512");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "Please scan first!|Please scan first!|");
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(ReadFile("param.ini"), before);
}

TEST_F(BinLevelTest, WhileARunIsInProgressShowingTheTabSendsNothingAndWritesNothing)
{
    const std::string before = "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\n";
    WriteFile("param.ini", before);
    // Set before the page is shown, because activation itself would probe: Bin1 is 0 here. Unlike
    // a drive that does not answer, a run in progress ends the load without a message.
    RunInProgress = true;
    qtest::ScriptedAnswerer answers;
    auto page = Shown();
    EXPECT_EQ(drive.probes, 0);
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    EXPECT_EQ(Shown9(*page), std::vector<std::string>(9, "0"));
    EXPECT_EQ(ReadFile("param.ini"), before);
}

// The nine bin keys in order, Bin1 and Bin2 given, the rest "0".
std::string NineBins(const std::string& bin1, const std::string& bin2)
{
    // The text matches what a save leaves when the nine keys stand in this order, so tests can
    // compare the whole file instead of single keys.
    std::string lines = "SetBin1Cap=" + bin1 + "\r\nSetBin2Cap=" + bin2 + "\r\n";
    for (int bin = 3; bin <= 9; ++bin)
        lines += "SetBin" + std::to_string(bin) + "Cap=0\r\n";
    return lines;
}

// A row describes one edit from a fresh page: the state of the box, the picks, and the message
// that Save must show.
struct SaveCase {
    const char* name;
    bool enable;
    std::vector<const char*> bins;   // Bin1.. as picked; the rest "0"
    const char* message;             // "" saves
};

TEST_F(BinLevelTest, SaveChecksInOrderAndWritesOnlyWhenTheyPass)
{
    // The order check comes first and does not depend on the box. The comparison of Bin1 with the
    // 480 GB drive applies with the box checked: 512 is refused there, while 1024 passes with the
    // box clear, because then no bin is stored.
    const SaveCase cases[] = {
        {"falling", true, {"480", "256"}, ""},
        {"zero then non-zero", true, {"480", "0", "256"}, "Error : Bin3 Capacity > Bin2 Capacity!"},
        {"equal", true, {"256", "256"}, "Error : Bin2 Capacity > Bin1 Capacity!"},
        {"above the drive", true, {"512", "256"}, "Error : Bin1 Size(512 GB) > Device Size(480 GB)"},
        {"order checked with Enable clear", false, {"480", "0", "256"}, "Error : Bin3 Capacity > Bin2 Capacity!"},
        {"above the drive with Enable clear", false, {"1024"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bin1 is non-zero, so activation proposes nothing, and the nine keys are present, so its
        // closing save has nothing to add. The file is therefore the same before Edit, and a later
        // difference can come from Save alone.
        const std::string before = "[Options]\r\nShowBinLevel=1\r\n" + NineBins("384", "240");
        WriteFile("param.ini", before);
        qtest::ScriptedAnswerer answers;
        auto page = Shown();
        ASSERT_EQ(answers.Count(), 0u) << Messages(answers);
        ASSERT_EQ(ReadFile("param.ini"), before);   // nothing changed: not rewritten
        Edit(*page);
        page->Control(Page::kEnable).checked = c.enable;
        // Setting the check mark does not notify the page, so the command has to be sent by hand,
        // as a click would do.
        page->OnCommand(Page::kEnable);
        for (int bin = 1; bin <= Page::kBins; ++bin)
            Pick(*page, bin, bin <= static_cast<int>(c.bins.size()) ? c.bins[static_cast<std::size_t>(bin - 1)] : "0");
        page->OnCommand(Page::kSave);
        if (*c.message) {
            EXPECT_EQ(Messages(answers), std::string(c.message) + "|");
            EXPECT_TRUE(page->Editing());
            EXPECT_TRUE(page->Control(Page::kSave).enabled);
            EXPECT_EQ(ReadFile("param.ini"), before);
        } else {
            EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
            EXPECT_FALSE(page->Editing());
            EXPECT_FALSE(page->Control(Page::kSave).enabled);
            EXPECT_TRUE(page->Control(Page::kEdit).enabled);
            // The one row that saves with the box checked picks two bins, so bins[0] and bins[1]
            // exist here.
            if (c.enable) {
                EXPECT_EQ(Stored(1), c.bins[0]);
                EXPECT_EQ(Stored(2), c.bins[1]);
                EXPECT_EQ(Stored(9), "0");
            } else {
                // Only ShowBinLevel: the stored bins stay.
                EXPECT_EQ(ReadFile("param.ini"), "[Options]\r\nShowBinLevel=0\r\n" + NineBins("384", "240"));
            }
        }
    }
}

TEST_F(BinLevelTest, AHandEditedBinSurvivesActivationAndSave)
{
    // 250 is not in the capacity list and has blanks around it. The load trims it and adds it as
    // an extra entry to keep it from turning into 0, and the closing save writes it back as "250".
    Param("ShowBinLevel=1\r\nSetBin1Cap=480\r\nSetBin2Cap= 250 \r\nSetBin3Cap=128\r\n");
    auto page = Shown();
    EXPECT_EQ(drive.probes, 0);   // Bin1 stored: no proposal
    EXPECT_EQ(Shown9(*page), (std::vector<std::string>{"480", "250", "128", "0", "0", "0", "0", "0", "0"}));
    // The extra entry goes into the list of the bin that holds it: Bin2 has 41 + 1 entries, Bin3
    // the usual 41.
    EXPECT_EQ(page->Control(Page::BinCombo(2)).items.size(), 42u);
    EXPECT_EQ(page->Control(Page::BinCombo(3)).items.size(), 41u);
    EXPECT_EQ(Stored(2), "250");

    qtest::ScriptedAnswerer answers;
    Edit(*page);
    Pick(*page, 3, "120");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    EXPECT_EQ(Stored(2), "250");
    EXPECT_EQ(Stored(3), "120");
    EXPECT_EQ(Shown9(*page)[1], "250");

    // Picked away from it, it is gone at the next load.
    Edit(*page);
    Pick(*page, 2, "240");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Stored(2), "240");
    // No activation lies between Save and this check, so a successful Save reloads the lists
    // itself. As the file now holds 240, the extra entry is not added again.
    EXPECT_EQ(page->Control(Page::BinCombo(2)).items.size(), 41u);
}

TEST_F(BinLevelTest, EditCancelAndLeavingAskExitWithoutSaving)
{
    // Bin1 is stored, so the drive is not asked and the messages below come from the edit cycle
    // alone.
    Param("ShowBinLevel=0\r\nSetBin1Cap=480\r\n");
    auto page = Shown();
    EXPECT_FALSE(page->Control(Page::kEnable).enabled);
    EXPECT_TRUE(page->OnKillActive());   // not editing: nothing asked

    // The answers are used up in order: the first for leaving the page, the other two for the
    // Cancel button. The last OnKillActive must not ask, which the three messages at the end
    // confirm.
    qtest::ScriptedAnswerer answers({qp::MessageAnswer::Cancel, qp::MessageAnswer::Cancel, qp::MessageAnswer::Ok});
    Edit(*page);
    EXPECT_TRUE(page->Control(Page::kEnable).enabled);
    EXPECT_FALSE(page->Control(Page::BinCombo(1)).enabled);   // the box is clear
    page->Control(Page::kEnable).checked = true;
    page->OnCommand(Page::kEnable);
    EXPECT_TRUE(page->Control(Page::BinCombo(1)).enabled);
    EXPECT_TRUE(page->Control(Page::kCapacityLabel).enabled);

    EXPECT_FALSE(page->OnKillActive());   // Cancel keeps the page
    page->OnCommand(Page::kCancel);       // Cancel keeps editing
    EXPECT_TRUE(page->Editing());
    page->OnCommand(Page::kCancel);       // OK ends it without writing
    EXPECT_FALSE(page->Editing());
    EXPECT_TRUE(page->LeaveConfirmed());
    EXPECT_FALSE(page->Control(Page::BinCombo(1)).enabled);
    EXPECT_TRUE(page->Control(Page::kEnable).checked);   // shown until the next activation
    EXPECT_TRUE(page->OnKillActive());
    EXPECT_EQ(Messages(answers), "Exit without saving?|Exit without saving?|Exit without saving?|");
    // The box is still shown as checked, but the file keeps 0: ending the edit discards nothing on
    // screen and writes nothing to disk.
    EXPECT_EQ(qp::IniReadString("Options", "ShowBinLevel", "", 8, ".\\param.ini"), "0");
}

TEST_F(BinLevelTest, EditIsRefusedWhileTheIniIsLocked)
{
    // Replaces the settings file from SetUp before the page exists, so the lock is in place
    // whenever the page reads it.
    WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\nTestStation=MP\r\nLockIniFile=1\r\n");
    Param("ShowBinLevel=1\r\nSetBin1Cap=480\r\n");
    auto page = Shown();
    qtest::ScriptedAnswerer answers;
    page->OnCommand(Page::kEdit);
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Messages(answers), "INI is Locked!!|");
}

TEST_F(BinLevelTest, AFailedWriteKeepsTheFileWholeAndEditingOn)
{
    WriteFile("param.ini", "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=480\r\nSetBin2Cap=240\r\n");
    auto page = Shown();
    // Taken after activation, which adds the missing Bin3 to Bin9 as "0"; the text written above
    // would not match.
    const std::string before = ReadFile("param.ini");
    ASSERT_EQ(before, "[Options]\r\nShowBinLevel=1\r\n" + NineBins("480", "240"));
    Edit(*page);
    Pick(*page, 2, "420");
    // Returning false makes the write fail before the new file takes the place of the old one. It
    // is installed after activation so that Save is the first write to fail.
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    qtest::ScriptedAnswerer answers;
    page->OnCommand(Page::kSave);
    ASSERT_EQ(answers.Count(), 1u);
    // The message must name the file and carry the reason from LastFileError, so the user learns
    // what could not be written and why.
    EXPECT_NE(answers.Messages()[0].text.find("param.ini"), std::string::npos) << Messages(answers);
    EXPECT_NE(answers.Messages()[0].text.find(qp::LastFileError()), std::string::npos) << Messages(answers);
    EXPECT_TRUE(page->Editing());
    EXPECT_TRUE(page->Control(Page::kSave).enabled);
    EXPECT_EQ(ReadFile("param.ini"), before);
}

TEST_F(BinLevelTest, ArrangeControlsUsesTheSmallSpacingOnASmallPage)
{
    Page page;
    page.SetClientSize(1266, 740);
    page.ArrangeControls();
    const auto large = page.Control(Page::kShowGroup).rect;
    EXPECT_EQ(large.x, 10);
    // Integer arithmetic: 1266 * 4 / 10 is 506, and a fifth of that gives the button group 101.
    // The height is 308 + 36 = 344.
    EXPECT_EQ(large.width, 1266 * 4 / 10);
    EXPECT_EQ(large.height, 11 * 28 + 8 + 20 + 8);
    EXPECT_EQ(page.Control(Page::kSave).rect.height, 20);
    EXPECT_EQ(page.Control(Page::kEdit).rect.y - page.Control(Page::kSave).rect.y, 22);
    EXPECT_EQ(page.Control(Page::BinCombo(2)).rect.y - page.Control(Page::BinCombo(1)).rect.y, 28);
    EXPECT_EQ(page.Control(Page::kButtonGroup).rect.width, large.width / 5);

    // This page gets the small spacing: margin 5 instead of 10 and rows 23 apart instead of 28, so
    // the group is 253 + 26 = 279 high.
    page.SetClientSize(790, 600);
    page.ArrangeControls();
    const auto small = page.Control(Page::kShowGroup).rect;
    EXPECT_EQ(small.x, 5);
    EXPECT_EQ(small.height, 11 * 23 + 8 + 10 + 8);
    EXPECT_EQ(page.Control(Page::BinCombo(2)).rect.y - page.Control(Page::BinCombo(1)).rect.y, 23);
    // Label, list and "GB" of equal widths, inside the setting group.
    const auto group = page.Control(Page::kSettingGroup).rect;
    // The nine rows are checked one by one, as the last row is the first to run out of the group
    // when a spacing or a height changes.
    for (int bin = 1; bin <= Page::kBins; ++bin) {
        const auto label = page.Control(Page::BinLabel(bin)).rect;
        const auto gb = page.Control(Page::GbLabel(bin)).rect;
        EXPECT_EQ(label.width, page.Control(Page::BinCombo(bin)).rect.width);
        EXPECT_EQ(gb.width, label.width);
        EXPECT_LE(gb.x + gb.width, group.x + group.width);
        EXPECT_LE(gb.y + gb.height, group.y + group.height);
    }
    EXPECT_LE(group.y + group.height, small.y + small.height);
}

// ---- on a simulated drive

// A 480 GB drive (4 CEs; B0KB sizes it by blocks x SizeFactor) at disk 1.
constexpr const char* kDrive480 = "[Disk 1]\nKind = Tester\nDrive = 1\nB0KB = 1\nSizeFactor = 245760\n";
// Sizes fall, percentages rise (the device core sorts both): 400 GB and
// above allow nothing, every capacity below it 5 %.
constexpr const char* kFdb =
    "[Flash Info]\r\nFlh_Number=4\r\nFlh_SingleCE_Capacity=122880\r\n[Options]\r\nAutoCapacity_DynamicCE_En=0\r\n"
    "AutoCapacity_SizeArray=400, 300\r\nAutoCapacity_MaxBadPercent_4CE=0, 5\r\n";

// Repeats the main cases with the page's own probe instead of the fake. The page talks to a
// simulated drive, and the recorder between them shows which paths were opened and which commands
// were sent.
class BinLevelDriveTest : public BinLevelTest {
protected:
    void SetUp() override
    {
        // Goes first, because the files below are written relative to the folder and state it
        // prepares.
        BinLevelTest::SetUp();
        BuildErrorCodeMap();
        WriteFile("paramFDB.ini", kFdb);
        UsbBridgeMode = 0;   // tester mode: index 1 opens \\.\PhysicalDrive1
        SataPortMode = 0;
    }
    void TearDown() override
    {
        simulation.reset();
        // The root device is global and may still describe the drive of this test. Cleared, it
        // cannot lead the next test to a mapping that no longer exists.
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        UsbBridgeMode = 1;
        BinLevelTest::TearDown();
    }
    // Call it before the page is shown, since activation may already open the drive. A failed
    // assertion ends this helper but not the test.
    void UseWorld(const std::string& text)
    {
        simulation = std::make_unique<qtest::ScopedSimWorld>(text, backend);
        ASSERT_TRUE(simulation->World()) << simulation->Error();
    }
    // Leaves Probe at its default, which is the difference from Shown().
    std::unique_ptr<Page> ShownOnDrive()
    {
        auto page = std::make_unique<Page>();
        page->SetClientSize(1266, 740);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }

    std::shared_ptr<qtest::RecordingBackend> backend = std::make_shared<qtest::RecordingBackend>();
    std::unique_ptr<qtest::ScopedSimWorld> simulation;
};

TEST_F(BinLevelDriveTest, ActivationProposesFromTheDrive)
{
    UseWorld(kDrive480);
    Param("ShowBinLevel=1\r\nSetBin1Cap=0\r\n");
    qtest::ScriptedAnswerer answers;
    auto page = ShownOnDrive();
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    // 480 stands first without an allowance. 420 is skipped because the table allows 0 % from 400
    // GB up; from 384 down the allowance is 5 %, and the eight next candidates fill the nine bins,
    // ending at 120.
    EXPECT_EQ(Shown9(*page),
              (std::vector<std::string>{"480", "384", "360", "320", "300", "240", "220", "180", "120"}));
    for (int bin = 1; bin <= Page::kBins; ++bin)
        EXPECT_EQ(Stored(bin), Shown9(*page)[static_cast<std::size_t>(bin - 1)]) << bin;
    // Proves that the sizes came through real commands to the simulated drive; the loop then makes
    // sure that no other disk was opened on the way.
    EXPECT_FALSE(backend->ScsiCalls().empty());
    for (const auto& path : backend->OpenedPaths())
        EXPECT_EQ(path, "\\\\.\\PhysicalDrive1");
}

TEST_F(BinLevelDriveTest, SaveChecksBin1AgainstTheDrive)
{
    UseWorld(kDrive480);
    Param("ShowBinLevel=1\r\nSetBin1Cap=384\r\n");
    auto page = ShownOnDrive();
    Edit(*page);
    qtest::ScriptedAnswerer answers;
    Pick(*page, 1, "512");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(Messages(answers), "Error : Bin1 Size(512 GB) > Device Size(480 GB)|");
    EXPECT_EQ(Stored(1), "384");
    // Equal to the drive size is allowed. The count stays at 1 because the refused 512 left the
    // one message and this save adds none.
    Pick(*page, 1, "480");
    page->OnCommand(Page::kSave);
    EXPECT_EQ(answers.Count(), 1u) << Messages(answers);
    EXPECT_EQ(Stored(1), "480");
}

TEST_F(BinLevelDriveTest, WhileARunIsInProgressNoCommandReachesTheDrive)
{
    UseWorld(kDrive480);
    const std::string before = "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\n";
    WriteFile("param.ini", before);
    RunInProgress = true;
    qtest::ScriptedAnswerer answers;
    auto page = ShownOnDrive();
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    // Stricter than comparing the file: the recorder must have seen no event at all, although Bin1
    // = 0 would normally start a probe.
    EXPECT_TRUE(backend->Events().empty());
    EXPECT_EQ(ReadFile("param.ini"), before);
}

TEST_F(BinLevelDriveTest, NothingMappedAtIndex1ReachesNoDrive)
{
    // A bridge at disk 1 that the port mapping does not name.
    UseWorld("[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\n");
    UsbBridgeMode = 1;
    // With the mapping empty, index 1 names no port. The page must report that and not fall back
    // on the disk that happens to have number 1.
    std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
    const std::string before = "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\n";
    WriteFile("param.ini", before);
    qtest::ScriptedAnswerer answers;
    auto page = ShownOnDrive();
    EXPECT_EQ(Messages(answers), "Please scan first!|");
    EXPECT_TRUE(backend->Events().empty());
    EXPECT_EQ(ReadFile("param.ini"), before);
}

TEST_F(BinLevelDriveTest, AFailedTransactionKeepsParamIniWhole)
{
    UseWorld(kDrive480);
    const std::string before = "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\n";
    WriteFile("param.ini", before);
    // Installed before the page is shown, so that the save at activation fails as well as the
    // later Save.
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    qtest::ScriptedAnswerer answers;
    auto page = ShownOnDrive();   // the activation's save fails: traced, not asked
    EXPECT_EQ(answers.Count(), 0u) << Messages(answers);
    EXPECT_EQ(ReadFile("param.ini"), before);
    EXPECT_EQ(Shown9(*page)[0], "480");

    Edit(*page);
    page->OnCommand(Page::kSave);
    EXPECT_EQ(answers.Count(), 1u);
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(ReadFile("param.ini"), before);
    qp::SetIniBeforeRenameHookForTesting({});
    // The same page saves once the write can succeed: the failed attempt kept both the edit mode
    // and the proposed bins, so 384 reaches Bin2 without being picked again.
    page->OnCommand(Page::kSave);
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Stored(2), "384");
}

}  // namespace
