// The serial-number rule dialog's rules on their controls: opening, the
// length, mask and date handlers, bar-code mode, the FW Name unlock and OK,
// with the serial-number file chosen by "UseLocalSN".
#include <gtest/gtest.h>

#include <deque>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/settings/SnSetting.h"

using namespace settings;
using Page = CSnSettingPage;

namespace {

// The two files that can hold the serial-number settings. The second is an absolute path on drive
// C:, which the tests find on disk under the temporary folder's drive_c.
constexpr const char* kTool = ".\\Configuration\\System\\MPToolSetting.ini";
constexpr const char* kSata = "C:\\SATA_Setting.ini";

// Takes the place of the windows the page would open: it counts the calls, keeps the result the
// dialog ended with and plays back prepared password results.
class RecordingView : public SnSettingView {
public:
    // Stays 0 until the page ends the dialog, so the tests read 0 as "still open".
    int ended = 0;
    int barCodeRuns = 0;
    // Results for the password dialog, used up from the front, one for each run.
    std::deque<int> passwordResults;
    int passwordRuns = 0;
    void EndDialog(int result) override { ended = result; }
    void RunBarCodeDialog() override { ++barCodeRuns; }
    int RunEditPasswordDialog() override
    {
        ++passwordRuns;
        // With nothing prepared the answer is 2, the result that leaves the FW Name locked without
        // a message. The front is read before it is popped, as popping destroys it.
        const int r = passwordResults.empty() ? 2 : passwordResults.front();
        if (!passwordResults.empty())
            passwordResults.pop_front();
        return r;
    }
};

// The rule the page is opened with unless a test brings its own: 20 characters everywhere, both
// name rows shown, and a range from 1 up to twenty nines.
production::SnRule ProductionRule()
{
    production::SnRule rule;
    rule.start = "00000000000000000001";
    rule.end = "99999999999999999999";
    rule.mask = "####################";
    rule.length = 20;
    rule.modelName = "MODEL";
    rule.firmwareName = "FW01";
    rule.modelRowEnabled = true;
    rule.firmwareRowEnabled = true;
    return rule;
}

class SnSettingPageTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set("C:\\line\\");
        std::filesystem::create_directories(Folder() / "drive_c");   // the working folder's drive
        Tool("");
    }
    // The first text follows the [General Info] header directly, so its keys belong to that
    // section. The second has to bring its own section header. Tests call this before Open,
    // because the page reads the settings as it opens.
    void Tool(const std::string& general, const std::string& more = "")
    {
        WriteFile("Configuration/System/MPToolSetting.ini", "[General Info]\r\n" + general + more);
    }
    // The view and the clock have to be in place before OnInitDialog, which already fills the date
    // sample. The fixed day, 18 December 2026 in week 50, makes that sample predictable.
    std::unique_ptr<Page> Open(const production::SnRule& rule = ProductionRule())
    {
        auto page = std::make_unique<Page>(rule);
        page->SetView(&view);
        page->Clock = [] { return SampleDate{2026, 12, 18, "50"}; };
        page->OnInitDialog();
        return page;
    }
    // Does what typing does in a real dialog: the control's text changes first, then the page is
    // told. Neither the typing limit nor a disabled control holds it back, so a test must supply
    // text of the right length itself.
    void Type(Page& page, int id, const std::string& text)
    {
        page.Control(id).text = text;
        page.OnEditChange(id);
    }
    RecordingView view;
};

TEST_F(SnSettingPageTest, OpeningFillsTheControls)
{
    auto page = Open();
    // A length of 20 is item 8, since the list starts at 12.
    EXPECT_EQ(page->Control(Page::kLengthList).selection, 8);
    EXPECT_EQ(page->Control(Page::kBeginEdit).text, "00000000000000000001");
    EXPECT_EQ(page->Control(Page::kBeginEdit).typingLimit, 20);
    EXPECT_EQ(page->Control(Page::kModelEdit).typingLimit, 40);
    EXPECT_EQ(page->Control(Page::kFwEdit).typingLimit, 8);
    EXPECT_EQ(page->Control(Page::kBeginCount).text, "20");
    EXPECT_EQ(page->Control(Page::kModelCount).text, "5");
    EXPECT_EQ(page->Control(Page::kDateSample).text, "20261218");
    EXPECT_TRUE(page->Control(Page::kFwEdit).visible);
    // The FW Name is shown but locked at opening; only the unlock button's password enables it.
    EXPECT_FALSE(page->Control(Page::kFwEdit).enabled);
    EXPECT_TRUE(page->Control(Page::kFwUnlock).visible);
    EXPECT_FALSE(page->Control(Page::kDatePosEdit).visible);
    // No language file: the twelve captions are empty; the counters keep theirs.
    EXPECT_EQ(page->Control(Page::kLengthLabel).text, "");
    EXPECT_EQ(page->Control(Page::kOk).text, "");

    production::SnRule hidden = ProductionRule();
    hidden.modelRowEnabled = false;
    hidden.firmwareRowEnabled = false;
    // No date format has number 9, so the page has to fall back to the first item instead of
    // leaving the list without a selection.
    hidden.dateType = 9;
    auto other = Open(hidden);
    EXPECT_FALSE(other->Control(Page::kModelEdit).visible);
    EXPECT_FALSE(other->Control(Page::kFwUnlock).visible);
    EXPECT_EQ(other->Control(Page::kDateList).selection, 0);
}

TEST_F(SnSettingPageTest, CaptionsFromTheLanguageFile)
{
    Tool("Language=1\r\n");
    // The blanks around the caption are deliberate: they are gone from the label's text below.
    // Cancel has no key here, so its caption ends up empty.
    WriteFile("Configuration/System/ENG.ini", "[SN Setting]\r\nIDC_STATIC_SN_LEN=  Length : \r\nIDC_BTN_SN_OK=OK\r\n");
    auto page = Open();
    EXPECT_EQ(page->Control(Page::kLengthLabel).text, "Length :");
    EXPECT_TRUE(page->Control(Page::kLengthLabel).textFromLanguage);
    EXPECT_EQ(page->Control(Page::kOk).text, "OK");
    EXPECT_EQ(page->Control(Page::kCancel).text, "");
}

// UseBarCode is rewritten at opening in the file UseLocalSN chooses (any
// value but 0: MPToolSetting.ini).
TEST_F(SnSettingPageTest, OpeningRewritesUseBarCodeInTheChosenFile)
{
    for (const char* local : {"0", "1", "2"}) {
        Tool(std::string("UseLocalSN=") + local + "\r\n");
        // Tool rewrites only its own file. Without this removal the value written in the "0" round
        // would still be there in the later ones, and the "<absent>" check would fail.
        std::filesystem::remove(Folder() / "drive_c/SATA_Setting.ini");
        auto page = Open();
        const bool toolFile = std::string(local) != "0";
        // The default "<absent>" tells a key that is missing from one that was written, which an
        // empty default could not.
        EXPECT_EQ(qp::IniReadString("Options", "UseBarCode", "<absent>", 20, toolFile ? kTool : kSata), "0") << local;
        EXPECT_EQ(qp::IniReadString("Options", "UseBarCode", "<absent>", 20, toolFile ? kSata : kTool), "<absent>")
            << local;
    }
}

TEST_F(SnSettingPageTest, BarCodeModeSwitchesTheRuleControls)
{
    // The value has blanks around it and still counts as on; opening then writes the mode back as
    // "1".
    Tool("UseLocalSN=1\r\n", "[Options]\r\nUseBarCode= 1 \r\n");
    auto page = Open();
    EXPECT_TRUE(page->Control(Page::kUsingBarCode).checked);
    EXPECT_TRUE(page->Control(Page::kBarCodeSet).enabled);
    EXPECT_FALSE(page->Control(Page::kBeginEdit).enabled);
    EXPECT_FALSE(page->Control(Page::kDateSample).enabled);
    EXPECT_EQ(qp::IniReadString("Options", "UseBarCode", "", 20, kTool), "1");
    page->OnCommand(Page::kBarCodeSet);
    EXPECT_EQ(view.barCodeRuns, 1);

    // A check box changes its state before its command arrives, so the test sets the new state
    // first and the handler acts on what it finds.
    page->Control(Page::kUsingBarCode).checked = false;
    page->OnCommand(Page::kUsingBarCode);
    EXPECT_EQ(qp::IniReadString("Options", "UseBarCode", "", 20, kTool), "0");
    EXPECT_FALSE(page->Control(Page::kBarCodeSet).enabled);
    EXPECT_TRUE(page->Control(Page::kMaskEdit).enabled);
    page->OnCommand(Page::kCancel);   // Cancel does not undo the switch
    EXPECT_EQ(view.ended, Page::kIdCancel);
    EXPECT_EQ(qp::IniReadString("Options", "UseBarCode", "", 20, kTool), "0");
}

TEST_F(SnSettingPageTest, LengthCutsAndPadsAndTheMaskPrefixFollows)
{
    auto page = Open();
    Type(*page, Page::kBeginEdit, "12345678901234567890");
    // Setting the selection alone changes nothing; the command that follows makes the page cut the
    // texts to the 12 characters of item 0.
    page->Control(Page::kLengthList).selection = 0;   // "12"
    page->OnCommand(Page::kLengthList);
    EXPECT_EQ(page->Control(Page::kBeginEdit).text, "123456789012");
    EXPECT_EQ(page->Control(Page::kMaskEdit).text, "############");
    EXPECT_EQ(page->Control(Page::kBeginEdit).typingLimit, 12);
    EXPECT_EQ(page->Control(Page::kBeginCount).text, "12");
    page->Control(Page::kLengthList).selection = 8;
    page->OnCommand(Page::kLengthList);
    // The eight characters lost in the cut come back as zeros, not as the digits typed before. The
    // end shows the same: twelve nines and eight zeros. The mask is filled with '#' instead.
    EXPECT_EQ(page->Control(Page::kBeginEdit).text, "12345678901200000000");
    EXPECT_EQ(page->Control(Page::kEndEdit).text, "99999999999900000000");
    EXPECT_EQ(page->Control(Page::kMaskEdit).text, "####################");

    // The two letters ahead of the first '#' overwrite the first two characters of begin and end,
    // which keep their 20 characters: 12345... becomes XY345...
    Type(*page, Page::kMaskEdit, "XY##################");
    EXPECT_EQ(page->Control(Page::kBeginEdit).text, "XY345678901200000000");
    EXPECT_EQ(page->Control(Page::kEndEdit).text, "XY999999999900000000");
    EXPECT_EQ(page->Control(Page::kMaskCount).text, "20");
}

TEST_F(SnSettingPageTest, OkStoresTheRuleAndClearsTheOverflowMark)
{
    // UseLocalSN=1 puts the overflow mark in the tool's own file, where the checks below look for
    // it.
    Tool("UseLocalSN=1\r\nSN_Overflow=1\r\n");
    auto page = Open();
    qtest::ScriptedAnswerer answers;
    Type(*page, Page::kModelEdit, "A*B");
    page->OnCommand(Page::kOk);
    // An assertion that stops the test, because the next line indexes the first message.
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Model can't have \\ / * %");
    EXPECT_EQ(view.ended, 0);
    // A refused rule must leave the mark alone; it is cleared only once the checks have passed.
    EXPECT_EQ(qp::IniReadString("General Info", "SN_Overflow", "", 20, kTool), "1");

    Type(*page, Page::kModelEdit, "NEW");
    page->Control(Page::kDateBox).checked = true;
    page->Control(Page::kDateList).selection = 1;
    page->OnCommand(Page::kDateList);
    EXPECT_EQ(page->Control(Page::kDateSample).text, "261218");
    Type(*page, Page::kMaskEdit, "yymmdd##############");   // the mask's letters go into begin and end
    EXPECT_EQ(page->Control(Page::kBeginEdit).text, "yymmdd00000000000001");
    // End now equals begin. The range has to be a real one, so OK refuses it with the second
    // message.
    Type(*page, Page::kEndEdit, "yymmdd00000000000001");
    page->OnCommand(Page::kOk);
    ASSERT_EQ(answers.Count(), 2u);
    EXPECT_EQ(answers.Messages()[1].text, "End SN error!");
    Type(*page, Page::kEndEdit, "yymmdd00000000000009");
    page->OnCommand(Page::kOk);
    EXPECT_EQ(answers.Count(), 2u);
    EXPECT_EQ(view.ended, Page::kIdOk);
    EXPECT_EQ(page->Rule.mask, "yymmdd##############");
    EXPECT_EQ(page->Rule.dateType, 1);
    EXPECT_TRUE(page->Rule.addDate);
    // The date opens the mask, and positions count from 1. The small letters of the mask match the
    // format here too.
    EXPECT_EQ(page->Rule.datePos, 1);
    EXPECT_EQ(page->Rule.modelName, "NEW");
    EXPECT_EQ(page->Rule.firmwareName, "FW01");
    EXPECT_EQ(qp::IniReadString("General Info", "SN_Overflow", "", 20, kTool), "0");
}

// A serial-number file that does not take the cleared mark keeps OK open:
// the old mark would refuse every drive of the new rule.
TEST_F(SnSettingPageTest, UnwritableSerialNumberFileKeepsTheDialogOpen)
{
    auto page = Open();
    qtest::ScriptedAnswerer answers;
    // The hook is asked before a written file replaces the old one, and returning false makes that
    // write fail. It refuses only the SATA file, and is set after Open because opening writes
    // UseBarCode to the same file.
    qp::SetIniBeforeRenameHookForTesting(
        [](const std::string& path) { return path.find("SATA_Setting") == std::string::npos; });
    page->OnCommand(Page::kOk);
    // Taken out before the checks: a failing ASSERT leaves the test at once, and the hook would
    // then go on refusing writes in later tests.
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Serial number settings not written: C:\\SATA_Setting.ini");
    EXPECT_EQ(view.ended, 0);
    EXPECT_EQ(page->Rule.start, "00000000000000000001");
}

TEST_F(SnSettingPageTest, FwNameUnlockAsksTheEditPasswordButNotTheLock)
{
    Tool("LockIniFile=1\r\n");
    WriteFile("Configuration/System/Password.cfg", "-1-2-3-4");
    auto page = Open();
    qtest::ScriptedAnswerer answers;
    // One result for each press: 0 unlocks the name, 1 reports "Fail", and 2 changes nothing
    // visible and gives no message.
    view.passwordResults = {0, 1, 2};
    page->OnCommand(Page::kFwUnlock);
    EXPECT_TRUE(page->Control(Page::kFwEdit).enabled);
    EXPECT_TRUE(page->Control(Page::kFwLabel).enabled);
    page->OnCommand(Page::kFwUnlock);
    // A wrong password does more than refuse: it locks the field again that the first press had
    // opened.
    EXPECT_FALSE(page->Control(Page::kFwEdit).enabled);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Fail");
    page->OnCommand(Page::kFwUnlock);
    EXPECT_FALSE(page->Control(Page::kFwLabel).enabled);
    EXPECT_EQ(answers.Count(), 1u);
    EXPECT_EQ(view.passwordRuns, 3);
}

}  // namespace
