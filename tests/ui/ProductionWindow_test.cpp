// The window's side of the seams, offscreen: the queued slot view, the
// operator messages of workers, the data exchange of the production page and
// the close that waits for every thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device/OperatorServices.h"
#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/OperatorMessageBox.h"
#include "ui/ProductionPageWidget.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"

using namespace production;

namespace {

constexpr const char* kTool = ".\\Configuration\\System\\MPToolSetting.ini";

class WindowTest : public uitest::ControlTest {
protected:
    // These three are global and would carry over into the next test. Resetting them here also
    // covers a test that a failed ASSERT ends early.
    void TearDown() override
    {
        CQueuedSlotView::SetApplyObserverForTesting({});
        qp::SetMessageAnswerer({});
        AutoRunActive = false;
    }
};

TEST_F(WindowTest, WorkerSlotCallsArriveInOrderOnTheGuiThread)
{
    Settings("SlotNumber=8\r\n");
    CProductionPageWidget page;
    page.resize(1280, 800);
    page.Initialise();
    QApplication::processEvents();
    std::atomic<int> offGui{0};
    std::atomic<int> applied{0};
    // Runs on the thread that applies the update, so comparing it with the application's thread
    // shows any update made on a worker.
    CQueuedSlotView::SetApplyObserverForTesting([&] {
        if (QThread::currentThread() != qApp->thread())
            ++offGui;
        ++applied;
    });
    auto* bar = static_cast<QProgressBar*>(page.ControlWidget(kSlotBarFirst));
    std::vector<int> values;
    // valueChanged fires only when the value differs from the last one. The worker sends 1 to 1000
    // without repeats, so each position gives one entry.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    SlotView* view = page.SlotDisplay(1);
    std::thread worker([view] {
        // The range comes first because a progress bar ignores values beyond its maximum, which is
        // 100 by default.
        view->SetProgressRange(0, 1000);
        for (int i = 1; i <= 1000; ++i) {
            view->SetProgressPosition(i);
            view->SetStatusText(std::to_string(i));
        }
        view->SetStatusColors(0x000000, 0x00FFFF);
    });
    worker.join();
    // No events ran during the join, so updates that go through the queue cannot have been applied
    // yet.
    EXPECT_TRUE(values.empty());   // nothing was written from the worker itself
    // One range, 1000 positions, 1000 texts and one colour call make 2002 updates; none may be
    // merged or dropped.
    ASSERT_SOON_EQ_WITHIN(applied.load(), 2002, 10000);
    EXPECT_EQ(offGui.load(), 0);
    ASSERT_EQ(values.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i + 1);
    auto* edit = static_cast<CColorEdit*>(page.ControlWidget(kSlotEditFirst));
    EXPECT_EQ(edit->WindowText(), "1000");
    EXPECT_EQ(edit->BackgroundColor(), 0x00FFFFu);
}

TEST_F(WindowTest, WorkerMessageBlocksOnlyTheWorker)
{
    qui::InstallMessageBoxAnswerer();
    std::atomic<bool> answered{false};
    // Not atomic: the worker writes it and the test reads it only after the join. It starts as Ok,
    // so Cancel must come from the box.
    qp::MessageAnswer answer = qp::MessageAnswer::Ok;
    std::thread worker([&] {
        answer = qp::ShowOperatorMessage("Create file fail (Summary.csv)", "", qp::MessageButtons::OkCancel);
        answered = true;
    });
    // The box runs its own loop inside the GUI thread's; the checks run from
    // timers inside that loop.
    int ticks = 0;
    // Stays -1 until the box is first seen. The flag below starts as true, so its check fails if
    // the timer never gets to read it.
    int ticksAtBox = -1;
    bool answeredWhileShown = true;
    QString shownText;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (ticksAtBox < 0) {
            ticksAtBox = ticks;
            return;
        }
        // If the box is first seen at tick 3, ticks 4 to 7 return here and tick 8 reads the state
        // and clicks Cancel.
        if (ticks < ticksAtBox + 5)
            return;   // the GUI keeps ticking while the worker waits
        // Read before the click, while the worker must still be waiting for its answer.
        answeredWhileShown = answered;
        shownText = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    timer.start(5);
    // Waiting here runs the GUI event loop, which opens the box for the worker and drives the
    // timer.
    ASSERT_SOON_WITHIN(answered.load(), 10000);
    EXPECT_FALSE(answeredWhileShown);
    EXPECT_GE(ticks, ticksAtBox + 5);
    EXPECT_EQ(shownText, "Create file fail (Summary.csv)");
    worker.join();
    EXPECT_EQ(answer, qp::MessageAnswer::Cancel);
}

TEST_F(WindowTest, FlashIdMaskCopyFollowsTheEdit)
{
    Settings("");
    WriteFile("paramFDB.ini", "[Options]\r\nFlhIDMask=11223344556677\r\n");
    CProductionPageWidget page;
    page.resize(1280, 800);
    page.Initialise();
    std::string seen;
    // The mask is read from another thread, as a worker would. Joining at once means the edit is
    // not changed during the read.
    std::thread([&] { seen = device::GetFlashIdMask(); }).join();
    EXPECT_EQ(seen, "11223344556677");
    // Setting the text is all that is done: the copy must follow without a further call on the
    // page.
    static_cast<QLineEdit*>(page.ControlWidget(kFlashIdMaskEdit))->setText("FF00FF00FF00FF");
    std::thread([&] { seen = device::GetFlashIdMask(); }).join();
    EXPECT_EQ(seen, "FF00FF00FF00FF");
}

TEST_F(WindowTest, ControlsAreNamedByIdAndClicksRunTheHandlers)
{
    Settings("LockIniFile=0\r\nSlotNumber=16\r\n");
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x13);
    ASSERT_EQ(window.Tabs()->count(), 3);
    EXPECT_EQ(window.Tabs()->tabText(2), "RDT Result");
    EXPECT_EQ(window.Tabs()->widget(2)->objectName(), "324");
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_NE(page, nullptr);
    ASSERT_SOON(page->Page().LayoutDone);
    // Controls are named by their id in decimal, so the check box can be found without its
    // constant.
    auto* lock = page->findChild<QCheckBox*>("1693");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isVisible());
    lock->click();
    // The file began with 0, so the 1 shows that the click handler wrote it. Locking also disables
    // the station list.
    EXPECT_EQ(qp::IniReadString("General Info", "LockIniFile", "", 10, kTool), "1");
    EXPECT_FALSE(page->ControlWidget(kStationList)->isEnabled());
    // With 16 slots the first id plus 15 is the last button shown, and plus 16 the first one
    // hidden.
    EXPECT_TRUE(page->ControlWidget(kSlotButtonFirst + 15)->isVisible());
    EXPECT_FALSE(page->ControlWidget(kSlotButtonFirst + 16)->isVisible());
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

// A job held in a device step until the test lets it go.
class HeldJob final : public CWorkItemBase {
public:
    // Keeps references only, so both flags must outlive the job.
    explicit HeldJob(std::atomic<bool>& release, std::atomic<bool>& finished)
        : release_(release), finished_(finished) {}
    void Run(int) override
    {
        // Looks at nothing but the release flag, so a shutdown cannot hurry it and has to wait.
        while (!release_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set before the delete, because the job's members must not be used afterwards.
        finished_ = true;
        delete this;
    }
    // Frees the job without setting the finished flag, so that flag also tells a job that ran from
    // one that was dropped.
    void Abort() override { delete this; }

private:
    std::atomic<bool>& release_;
    std::atomic<bool>& finished_;
};

TEST_F(WindowTest, CloseDuringARunWaitsForTheJobAndJoinsEveryThread)
{
    Settings("");
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    auto& page = window.ProductionPage()->Page();
    std::atomic<bool> release{false}, finished{false}, otherStopped{false};
    ASSERT_TRUE(page.WorkerPool.Create(2, nullptr));
    // The job deletes itself in Run or Abort, so no pointer to it is kept here.
    ASSERT_TRUE(page.WorkerPool.Submit(new HeldJob(release, finished)));
    // Notes whether the job had finished when this step ran. It ends up true only if the pool was
    // waited for first.
    page.AddShutdownStep([&] { otherStopped = finished.load(); });
    page.AutoRunLoop = true;

    // The window does not go away yet: it marks its title, ends the auto run loop and stays
    // visible while the job is held.
    window.close();
    EXPECT_TRUE(window.ShuttingDown());
    EXPECT_TRUE(window.windowTitle().endsWith(CPropertySheetWithLogoDlg::kWaitingSuffix));
    EXPECT_FALSE(page.AutoRunLoop);
    // Gives the shutdown 100 ms of events to end too early, if it were going to.
    QTest::qWait(100);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.ShutdownDone());

    release = true;
    ASSERT_SOON_WITHIN(window.ShutdownDone(), 10000);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(otherStopped);   // the other threads stop after the pool
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.ShuttingDown());
    EXPECT_EQ(page.WorkerPool.ThreadCount(), 0u);
}

TEST_F(WindowTest, CloseDuringAnAutoRunAsksFirst)
{
    Settings("");
    // Answers are used in order: the first close gets Cancel and the second Ok.
    qtest::ScriptedAnswerer answers({qp::MessageAnswer::Cancel, qp::MessageAnswer::Ok});
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.show();
    AutoRunActive = true;
    window.close();
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Are you sure to exit?");
    EXPECT_EQ(answers.Messages()[0].caption, "Confirm");
    // Cancel leaves all as it was: the auto run goes on and no shutdown has begun.
    EXPECT_TRUE(AutoRunActive);
    EXPECT_FALSE(window.ShuttingDown());
    window.close();
    // Cleared by the time close() returns, before the shutdown is waited for.
    EXPECT_FALSE(AutoRunActive);
    ASSERT_SOON(window.ShutdownDone());
    EXPECT_EQ(answers.Count(), 2u);

    // Outside an auto run nothing is asked.
    CPropertySheetWithLogoDlg other("MV SSD MP Tool ", 0x01);
    // AutoRunActive is false by now, so this close must not ask, and the count stays at 2.
    other.show();
    other.close();
    ASSERT_SOON(other.ShutdownDone());
    EXPECT_EQ(answers.Count(), 2u);
}

}  // namespace
