// The Bad Table page's rules without a display: the "Disk :" list and the
// choice, a start without a drive, the controls during a job, "Open file"
// and the text list of a table.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "platform/Path.h"
#include "tests/support/RecordingSlotView.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/TempFolder.h"
#include "ui/production/SlotDialogs.h"
#include "ui/results/BadTable.h"

using namespace results;
using Page = CPropertyPage_DBT;

namespace {

// The same answer goes to open and save requests and can be changed between two commands. Left
// empty, it acts as a cancelled dialog.
class AnswerView : public production::PageView {
public:
    std::string answer;
    std::string AskOpenFile(const FileRequest&) override { return answer; }
    std::string AskSaveFile(const FileRequest&) override { return answer; }
};

// The page runs with a made-up port list and no simulated drive, so what is tested is how it
// handles its controls, its choice and its messages.
class BadTableRulesTest : public qtest::TempFolderTest {
protected:
    void SetUp() override
    {
        ParamIniPath.Set(".\\param.ini");
        BuildErrorCodeMap();
        page.SetView(&view);
        page.Jobs().SetSlotView(&slot);
        // Calls from the job thread are parked in the queue and take effect when RunUntilEnabled
        // runs them on the test's thread.
        page.Jobs().SetGuiExecutor([this](std::function<void()> work) {
            std::lock_guard hold(lock);
            queue.push_back(std::move(work));
            changed.notify_all();
        });
        // Two ports in text order, "10" before "2". The device index is looked up by port number
        // and not by place in the list: row 1 is port 2, which leads to device 4.
        page.DiskListSource = [] {
            PortPick pick;
            pick.portDevice[2] = 4;
            pick.portDevice[10] = 1;
            pick.items = {"10", "2"};
            return pick;
        };
        page.SetClientSize(800, 500);
        page.OnInitDialog();
    }
    void TearDown() override
    {
        // A job still running would go on using the view, the mutex and the queue while they are
        // destroyed.
        page.Jobs().Join();
        ParamIniPath.Clear();
    }
    // Sets the row and then sends the control's command, as a user's click would; the page takes
    // over the choice on the command.
    void Choose(int index)
    {
        page.Control(Page::kDiskList).selection = index;
        page.OnCommand(Page::kDiskList);
    }
    // Runs what the job handed to the page until the controls are on again.
    void RunUntilEnabled()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock hold(lock);
                // The controls are switched on by queued work, while the runner ends on its own
                // thread, so both are checked before returning.
                if (page.Control(Page::kGetBbt).enabled && !page.Jobs().Running())
                    return;
                changed.wait(hold, [&] { return !queue.empty(); });
                work = std::move(queue.front());
                queue.pop_front();
            }
            // Called without the mutex, because the work may queue more and the executor locks the
            // same mutex.
            work();
        }
    }

    Page page;
    AnswerView view;
    qtest::RecordingSlotView slot;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
};

TEST_F(BadTableRulesTest, OpeningTheListClearsTheChoice)
{
    EXPECT_TRUE(page.Control(Page::kMvBbt).checked);
    page.OnDropdownDisk();
    EXPECT_EQ(page.Control(Page::kDiskList).items, (std::vector<std::string>{"10", "2"}));
    Choose(1);
    EXPECT_EQ(page.DeviceIndex(), 4);
    // Opened and closed without a choice: a start does nothing but clear.
    page.OnDropdownDisk();
    // -1 means that no drive is chosen, and it holds as soon as the list opens, even if the old
    // row is not replaced.
    EXPECT_EQ(page.DeviceIndex(), -1);
    // A leftover line is planted to show that the start empties the text list although no job
    // follows.
    page.Control(Page::kTextList).items = {"old"};
    page.OnCommand(Page::kGetBbt);
    EXPECT_FALSE(page.Jobs().Running());
    EXPECT_TRUE(page.Control(Page::kTextList).items.empty());
    EXPECT_EQ(slot.StatusText(), "");
    EXPECT_EQ(slot.ProgressPosition(), 0);
    EXPECT_TRUE(page.Control(Page::kGetBbt).enabled);
}

TEST_F(BadTableRulesTest, ControlsAreOffWhileAJobRuns)
{
    page.OnDropdownDisk();
    Choose(0);
    ASSERT_EQ(page.DeviceIndex(), 1);
    // The queue is not run until RunUntilEnabled, so the switched-off controls can be checked
    // without racing the job's end.
    page.OnCommand(Page::kEraseAll);
    EXPECT_EQ(page.Port(), 10);
    for (int id : {Page::kDiskList, Page::kEraseAll, Page::kGetBbt, Page::kWriteBbt, Page::kOpenFile})
        EXPECT_FALSE(page.Control(id).enabled) << id;
    EXPECT_TRUE(page.Control(Page::kMvBbt).enabled);
    // The work folder's name carries a mark for the kind of job, here EA for Erase All.
    EXPECT_NE(page.Jobs().LastPaths().workFolder.find("\\EA"), std::string::npos);
    RunUntilEnabled();
    for (int id : {Page::kDiskList, Page::kEraseAll, Page::kGetBbt, Page::kWriteBbt, Page::kOpenFile})
        EXPECT_TRUE(page.Control(id).enabled) << id;
    // No drive answers at device index 1 here: the IC check fails.
    EXPECT_EQ(slot.StatusText().rfind("Fail, ", 0), 0u) << slot.StatusText();
    EXPECT_NE(slot.StatusText().find("IC ver Error"), std::string::npos);
}

TEST_F(BadTableRulesTest, TextListShowsTheTextFileOfAnyOfTheThreeNames)
{
    // The text covers trailing blanks and a tab, which are dropped, leading blanks, which stay, an
    // empty line, which is kept as a row, and a last line without a line end.
    WriteFile("t/table.txt", "[Early Bad]  \r\n        CE_00/Die_00 = 0007; // Count = 1\t\r\n\r\nlast");
    // There is no table.sot on disk. The page swaps the suffix and reads table.txt beside it.
    const std::string sot = (Folder() / "t/table.sot").string();
    page.ShowTextFile(sot);
    EXPECT_EQ(page.Control(Page::kTextList).items,
              (std::vector<std::string>{"[Early Bad]", "        CE_00/Die_00 = 0007; // Count = 1", "", "last"}));
    // A name without its text file leaves the list as it is.
    page.ShowTextFile((Folder() / "t/other.dll").string());
    EXPECT_EQ(page.Control(Page::kTextList).items.size(), 4u);
}

TEST_F(BadTableRulesTest, OpenFileOpensAnExistingFileOnly)
{
    std::vector<std::pair<std::string, std::string>> opened;
    // The opener hook is shared by the whole process, so it is kept here and put back at the end;
    // the replacement refers to a local of this test.
    const production::DesktopOpener saved = production::DesktopOpenerHook();
    production::DesktopOpenerHook() = [&](const std::string& verb, const std::string& path) {
        opened.emplace_back(verb, path);
        return true;
    };
    qtest::ScriptedAnswerer answers;
    view.answer = "";
    page.OnCommand(Page::kOpenFile);
    view.answer = (Folder() / "gone.txt").string();
    page.OnCommand(Page::kOpenFile);
    // Both the cancelled dialog and the missing file bring the message, since an empty name is
    // treated as a file that does not exist.
    ASSERT_EQ(answers.Count(), 2u);
    EXPECT_EQ(answers.Messages()[0].text, "File is not exist.");
    EXPECT_TRUE(opened.empty());
    WriteFile("here.txt", "x");
    view.answer = (Folder() / "here.txt").string();
    page.OnCommand(Page::kOpenFile);
    // The count stays at two: an existing file is opened without a message.
    EXPECT_EQ(answers.Count(), 2u);
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{"open", view.answer}}));
    production::DesktopOpenerHook() = saved;
}

}  // namespace
