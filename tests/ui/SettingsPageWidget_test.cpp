// A page of the settings editors' pattern on the screen: its widgets made by
// control kind and named by id, its activation at each showing, its tab kept
// while it refuses to be left, the file dialogs asked from a worker thread,
// and the typing limit that never cuts a stored text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <thread>

#include <QThread>

#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/SettingsPageWidget.h"
#include "ui/production/Captions.h"
#include "tests/support/QtSoon.h"

using namespace production;

namespace {

// A page with an edit limited to 20 typed characters, a button and a box.
class SamplePage : public ControlPage {
public:
    static constexpr int kEdit = 1218, kButton = 1272, kBox = 1534;
    SamplePage() : ControlPage(339)
    {
        // The stored text is 22 characters, two over the typing limit of 20, so a test can tell a
        // limit that stops typing from one that cuts what is already there.
        AddControl(kEdit, ControlKind::Edit, std::string(22, '7'), PageRect{10, 10, 300, 24}).typingLimit = 20;
        AddControl(kButton, ControlKind::PushButton, "Load", PageRect{10, 40, 80, 26});
        AddControl(kBox, ControlKind::CheckBox, "Editing", PageRect{10, 70, 120, 24});
    }
    int activations = 0;
    int inits = 0;
    int commands = 0;
    // The answer OnKillActive gives; a test sets it to false to make the page hold on to its tab.
    bool letGo = true;
    int asked = 0;
    void OnInitDialog() override
    {
        ++inits;
        SetCaption(Control(kBox), "Set Param", "IDC_CHECK_EDITING");
    }
    void OnSetActive() override { ++activations; }
    bool OnKillActive() override
    {
        // Counted before the answer, so refused attempts to leave are seen too.
        ++asked;
        return letGo;
    }
    void OnCommand(int id) override
    {
        if (id == kButton)
            ++commands;
    }
};

class SettingsPageWidgetTest : public uitest::ControlTest {
protected:
    // The script set by a test captures that test's locals by reference, so it must be dropped
    // before they can be called from a later test.
    void TearDown() override { qui::SetFileDialogScriptForTesting({}); }
};

TEST_F(SettingsPageWidgetTest, PageTakesItsEmptyTabAndKeepsItWhileItRefuses)
{
    SamplePage* page = nullptr;
    // The factory is keyed 2, yet its page lands at tab index 1: 0x6D is binary 1101101, so bit 1
    // is clear and takes no tab.
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x6D, nullptr,
                                     {{2, [&]() -> QWidget* {
                                           auto owned = std::make_unique<SamplePage>();
                                           // The widget takes ownership on the next line; this raw
                                           // pointer is only for looking at the counters and is
                                           // good while the window lives.
                                           page = owned.get();
                                           return new CSettingsPageWidget(std::move(owned));
                                       }}});
    window.resize(1366, 768);
    window.show();
    ASSERT_NE(page, nullptr);
    QTabWidget* tabs = window.Tabs();
    ASSERT_EQ(tabs->widget(1)->objectName(), "339");
    EXPECT_EQ(tabs->widget(2)->objectName(), "342");   // not built: the empty tab
    // Building the page behind another tab must not count as showing it.
    EXPECT_EQ(page->activations, 0);

    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(page->inits, 1);
    EXPECT_EQ(page->activations, 1);
    auto* pageWidget = static_cast<CSettingsPageWidget*>(tabs->widget(1));
    uitest::ExpectShownControlsInside(*pageWidget);
    QTest::mouseClick(qobject_cast<QPushButton*>(pageWidget->ControlWidget(SamplePage::kButton)), Qt::LeftButton);
    EXPECT_EQ(page->commands, 1);

    page->letGo = false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    // There is no change to wait for here: the index is already 1, so a waiting check would pass
    // at once. The events are run first, then the index is read.
    QApplication::processEvents();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(page->asked, 1);
    // Ctrl+Tab changes tabs without the mouse; the count going from 1 to 2 proves that this way
    // also asks the page.
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(page->asked, 2);

    page->letGo = true;
    // Leaving for tab 2 and coming back separates the two hooks: the set-up count stays at 1 while
    // the activation count goes to 2.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(page->inits, 1);
    EXPECT_EQ(page->activations, 2);
    window.close();
    // Shutdown may end after close() returns, and the window is a local, so the test waits before
    // it is destroyed.
    ASSERT_SOON(window.ShutdownDone());
}

TEST_F(SettingsPageWidgetTest, TypingIsLimitedButAStoredTextStaysWhole)
{
    CSettingsPageWidget widget(std::make_unique<SamplePage>());
    widget.resize(400, 200);
    widget.show();
    auto* edit = qobject_cast<QLineEdit*>(widget.ControlWidget(SamplePage::kEdit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), "1218");
    EXPECT_EQ(edit->text(), QString(22, '7'));   // shown whole, not cut to 20
    // With the cursor at the end and 22 characters present, both typed digits are refused and
    // nothing is removed.
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, "12");
    EXPECT_EQ(edit->text(), QString(22, '7'));
    // Typing over the selection replaces the old text, so the limit counts afresh: of 26 letters
    // the first 20, a to t, stay.
    edit->selectAll();
    QTest::keyClicks(edit, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(edit->text(), "abcdefghijklmnopqrst");
    // The edit also writes back to the page's own control, which must hold the same limited text.
    EXPECT_EQ(widget.Page().Control(SamplePage::kEdit).text, "abcdefghijklmnopqrst");
}

// Captions are decoded by the language file's character set, as on the
// production page.
TEST_F(SettingsPageWidgetTest, CaptionsDecodedByTheLanguageFile)
{
    Settings("Language=2\r\n");
    // Written before the widget is made, because OnInitDialog looks the caption up by this section
    // and key. The same two characters take four bytes here and six in the UTF-8 text expected
    // below.
    WriteFile("Configuration/System/CHS.ini", "[Set Param]\r\nIDC_CHECK_EDITING=\xd6\xd0\xce\xc4\r\n");
    CSettingsPageWidget widget(std::make_unique<SamplePage>());
    widget.resize(400, 200);
    widget.show();
    auto* box = qobject_cast<QCheckBox*>(widget.ControlWidget(SamplePage::kBox));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
}

TEST_F(SettingsPageWidgetTest, FileDialogsAskedFromAWorkerAreScripted)
{
    CSettingsPageWidget widget(std::make_unique<SamplePage>());
    std::vector<std::pair<qui::FileDialogKind, std::string>> asked;
    // Stands in for the dialogs: each request is logged as filter@folder@name, Open is answered
    // with a path and the other kinds with an empty string.
    qui::SetFileDialogScriptForTesting([&](qui::FileDialogKind kind, const PageView::FileRequest& request) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());   // where the dialog would run
        asked.emplace_back(kind, request.filter + "@" + request.folder + "@" + request.defaultName);
        return kind == qui::FileDialogKind::Open ? std::string("/tmp/15002C.bin") : std::string();
    });
    PageView* view = widget.Page().View();
    ASSERT_NE(view, nullptr);
    std::string open, save, folder;
    std::atomic<bool> done{false};
    // The three strings are plain because they are read only after join(); the flag is atomic
    // because the GUI thread polls it while the worker runs.
    std::thread worker([&] {
        open = view->AskOpenFile({"(*.bin)|*.bin||", "", ""});
        save = view->AskSaveFile({"(*.txt)|*.txt||", ".\\out", "bbt.txt"});
        folder = view->AskFolder(".\\logs");
        done = true;
    });
    ASSERT_SOON(done.load());   // the GUI thread answers while the worker waits
    worker.join();
    EXPECT_EQ(open, "/tmp/15002C.bin");
    EXPECT_EQ(save, "");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].first, qui::FileDialogKind::Save);
    // Folder and name reach the dialog as the caller gave them, with the relative path not
    // resolved.
    EXPECT_EQ(asked[1].second, "(*.txt)|*.txt||@.\\out@bbt.txt");
    EXPECT_EQ(asked[2].first, qui::FileDialogKind::Folder);
    // Each "text|pattern" pair becomes "text (pattern)", pairs are joined by ";;" and the closing
    // bars add nothing, so a text that already names its pattern shows it twice.
    EXPECT_EQ(qui::QtFileFilter("(*.bin)|*.bin||"), "(*.bin) (*.bin)");
    EXPECT_EQ(qui::QtFileFilter("Text (*.txt)|*.txt|All|*.*||"), "Text (*.txt) (*.txt);;All (*.*)");
}

}  // namespace
