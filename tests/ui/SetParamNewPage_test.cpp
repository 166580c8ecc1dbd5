// The "Set Param(new)" page in the main window, offscreen, from the demo's
// files, driven by its controls' object names: the values shown, Edit behind
// the lock, the Flash IF and temperature lists, the SLC cache check at focus
// loss, a refused Load, leaving while editing, Cancel, Save, the layout's
// metrics; set-param-new.png in editing mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <map>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/SetParamNewPageWidget.h"

using Page = settings::CPropertyPage_NewSetting;

namespace {

// Drives the page through one long operator session and then checks its geometry at several window
// sizes. SetUp copies the demo's files into the test folder, so saving changes the copies, and
// Pages() hands the window a factory that leaves the new page in g_Page. The first test is a
// chain: editing, list choices, a refused and an accepted file, Save, Cancel and a reload each
// start from the state the step before left. Message boxes go to a scripted answerer whose running
// count shows where a message appeared and where none did.
constexpr int kTab = 1;   // "Main Function", then this page in the default set

class SetParamNewPageTest : public uitest::ControlTest {
protected:
    // Folders come first because copy_file does not create them. The Tool() calls must follow the
    // copy, which would otherwise overwrite the keys they set. Tool() uses a relative path, so it
    // relies on the test folder being the working directory.
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const fs::path demo(QUILLON_DEMO_DIR);
        fs::create_directories(Folder() / "Configuration/System");
        fs::create_directories(Folder() / "drive_c");
        // Without overwrite_existing, copy_file throws when the target is already there.
        for (const char* file : {"param.ini", "paramFDB.ini", "Configuration/System/MPToolSetting.ini",
                                 "Configuration/System/ENG.ini", "drive_c/SATA_Setting.ini"})
            fs::copy_file(demo / file, Folder() / file, fs::copy_options::overwrite_existing);
        // The rows the demo hides, shown here so the test can reach them.
        Tool("OP Setting", "ShowClkInterface", "1");
        Tool("OP Setting", "ShowCacheSize", "1");
        WorkDirPrefix.Set(".\\");
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its script installed, and one of them
        // captures the fixture, so it is dropped here before the fixture goes.
        qui::SetFileDialogScriptForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    static void Tool(const char* section, const char* key, const char* value)
    {
        qp::IniWriteString(section, key, value, ".\\Configuration\\System\\MPToolSetting.ini");
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        // Looks the control up by its decimal id and by type; a wrong T gives null just as a wrong
        // id does.
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // The window must be shown and its tab clicked before the page is used, since showing the tab
    // is what loads the values. The size is set first, so the page is first laid out at the size
    // asked for.
    void Open(CPropertySheetWithLogoDlg& window, int width, int height)
    {
        window.resize(width, height);
        window.show();
        QTabBar* bar = window.Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kTab).center());
        ASSERT_SOON_EQ(window.Tabs()->currentIndex(), kTab);
    }
    // A picture that cannot be saved is recorded as a failure but does not stop the test.
    static void Shoot(QWidget& window, const QString& name)
    {
        QDir().mkpath(uitest::ScreenshotFolder());
        const QString file = uitest::ScreenshotFolder() + "/" + name;
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }
    static void Activate(QComboBox* combo, int index)
    {
        // As the operator picks an entry from the list.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
};

// Not an owner: the window's tab widget owns the page, so this pointer is good only while that
// test's window lives. The next window's factory call overwrites it.
CSetParamNewPageWidget* g_Page = nullptr;
// Key 2 is the page's number for the window, not its tab index, which is kTab.
std::map<int, CPropertySheetWithLogoDlg::PageFactory> Pages()
{
    return {{2, []() -> QWidget* {
                 g_Page = new CSetParamNewPageWidget;
                 return g_Page;
             }}};
}

// The answerer's count runs through the whole test: 1 after the locked Edit, 2 after the refused
// file, 3 after the attempt to leave, 4 after Cancel. A step that adds or drops a message shifts
// every later check.
TEST_F(SetParamNewPageTest, ShownEditedAndSaved)
{
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x6D, nullptr, Pages());
    qtest::ScriptedAnswerer answers;
    Open(window, 1280, 800);
    CSetParamNewPageWidget& page = *g_Page;
    ASSERT_EQ(window.Tabs()->widget(kTab), &page);
    EXPECT_EQ(page.objectName(), "339");
    EXPECT_EQ(window.Tabs()->tabText(kTab), "Set Param(new)");
    EXPECT_EQ(answers.Count(), 0u);

    // The demo's values, read-only.
    QLineEdit* model = Named<QLineEdit>(page, Page::kModelEdit);
    EXPECT_EQ(model->text(), "QUILLON DEMO 240GB");
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(Named<QLineEdit>(page, Page::kMpBinEdit)->text(), ".\\15002C0100MP0101.bin");
    EXPECT_EQ(Named<QComboBox>(page, Page::kControllerList)->currentText(), "MV5180");
    EXPECT_EQ(Named<QComboBox>(page, Page::kEccList)->currentText(), "40");
    // The demo's clock matches no entry of the "Default" list: shown as stored.
    EXPECT_EQ(Named<QComboBox>(page, Page::kMpClockList)->currentText(), "100");
    // An index of -1 beside a non-empty text works only because the box is editable: its text
    // comes from the edit line and not from an entry.
    EXPECT_EQ(Named<QComboBox>(page, Page::kMpClockList)->currentIndex(), -1);
    EXPECT_FALSE(Named<QCheckBox>(page, Page::kUseFixedSn)->isChecked());   // AutoIncreseSerialNum=1
    // Boxes 0 to 3 are checked and 4 to 15 are not.
    for (int ce = 0; ce < 16; ++ce)
        EXPECT_EQ(Named<QCheckBox>(page, Page::CeBox(ce))->isChecked(), ce < 4) << ce;
    EXPECT_EQ(Named<QLabel>(page, Page::kModelLabel)->text(), "Model Name");
    EXPECT_EQ(Named<QLabel>(page, Page::kModelLabel)->font().family(), "Arial");
    EXPECT_FALSE(Named<QLineEdit>(page, Page::kLogFolderEdit)->isVisible());
    EXPECT_FALSE(Named<QComboBox>(page, Page::kWriteClockList)->isVisible());

    // Edit: refused by the lock flag, then by a closed password dialog.
    QPushButton* edit = Named<QPushButton>(page, Page::kEdit);
    QPushButton* save = Named<QPushButton>(page, Page::kSave);
    QPushButton* cancel = Named<QPushButton>(page, Page::kCancel);
    // Written while the page is already open, so the click has to read the flag afresh.
    Tool("General Info", "LockIniFile", "1");
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "INI is Locked!!");
    EXPECT_FALSE(model->isEnabled());
    Tool("General Info", "LockIniFile", "0");
    WriteFile("Configuration/System/Password.cfg", "x1x2x3x4");
    int asked = 0;
    // Stands in for the password dialog. The first call returns 2, a closed dialog, and editing
    // stays off; later calls return 0 and let it start, including the Edit after the save.
    page.NewPage().RunEditPasswordDialog = [&asked] { return ++asked == 1 ? 2 : 0; };
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    // Everything below needs editing mode, so the test stops here without it.
    ASSERT_TRUE(model->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    // These two stay disabled even in editing mode.
    EXPECT_FALSE(Named<QLineEdit>(page, Page::kStartSnEdit)->isEnabled());
    EXPECT_FALSE(Named<QComboBox>(page, Page::kControllerList)->isEnabled());
    // Typing stops at the edits' limits.
    QLineEdit* fwName = Named<QLineEdit>(page, Page::kFwNameEdit);
    QTest::keyClicks(fwName, "ABCDEFGHIJ");
    EXPECT_EQ(fwName->text(), "ABCDEFGH");
    // Emptied again so that the eight letters kept from the ten typed are not saved later.
    fwName->selectAll();
    QTest::keyClick(fwName, Qt::Key_Delete);
    // Selecting all makes the typing replace the old name: 45 letters go in and 40 stay. The
    // demo's name is typed back afterwards.
    model->selectAll();
    QTest::keyClicks(model, QString(45, 'M'));
    EXPECT_EQ(model->text(), QString(40, 'M'));
    model->selectAll();
    QTest::keyClicks(model, "QUILLON DEMO 240GB");

    // Flash IF picks the clocks.
    QComboBox* flashIf = Named<QComboBox>(page, Page::kFlashIfList);
    QComboBox* rdtClock = Named<QComboBox>(page, Page::kRdtClockList);
    QComboBox* mpClock = Named<QComboBox>(page, Page::kMpClockList);
    Activate(flashIf, 1);
    EXPECT_EQ(rdtClock->currentText(), "100");
    EXPECT_EQ(mpClock->currentText(), "200");
    // This choice also sets the clock of 50 that the save check reads back from paramFDB.ini.
    Activate(flashIf, 3);
    EXPECT_EQ(mpClock->count(), 3);
    EXPECT_EQ(rdtClock->currentText(), "50");
    EXPECT_EQ(mpClock->currentText(), "50");

    // The maximum temperature only at "External" and "Internal".
    QComboBox* fixed = Named<QComboBox>(page, Page::kFixedTempList);
    QComboBox* maxTemp = Named<QComboBox>(page, Page::kMaxTempList);
    // The order crosses the limit both ways: entry 2 turns the list off, 1 and 0 turn it on, 30
    // turns it off again.
    for (int entry : {2, 1, 0, 30}) {
        Activate(fixed, entry);
        EXPECT_EQ(maxTemp->isEnabled(), entry <= 1) << entry;
    }
    Activate(fixed, 0);

    // "150" typed into the SLC cache box becomes "100" when it loses the focus.
    QComboBox* cache = Named<QComboBox>(page, Page::kCacheSizeList);
    cache->lineEdit()->selectAll();
    QTest::keyClicks(cache->lineEdit(), "150");
    EXPECT_EQ(cache->currentText(), "150");
    QFocusEvent out(QEvent::FocusOut);
    // sendEvent delivers the event before it returns, so the next line sees the result, and the
    // event may live on the stack. It also avoids depending on real focus changes offscreen.
    QApplication::sendEvent(cache->lineEdit(), &out);
    EXPECT_EQ(cache->currentText(), "100");
    EXPECT_EQ(cache->count(), 97);   // nothing added to the list

    // The screenshot in editing mode.
    uitest::ExpectShownControlsInside(page);
    Shoot(window, "set-param-new.png");

    // A refused MP BIN: its path emptied, Save and Cancel off until a Load.
    WriteFile("15002C_bad.bin", "not a firmware image");
    // Takes the place of the file dialog and returns the bad file's path. It is removed right
    // after the click so that no later Load gets this path.
    qui::SetFileDialogScriptForTesting([this](qui::FileDialogKind, const production::PageView::FileRequest&) {
        return (Folder() / "15002C_bad.bin").string();
    });
    QTest::mouseClick(Named<QPushButton>(page, Page::kMpBinLoad), Qt::LeftButton);
    qui::SetFileDialogScriptForTesting({});
    EXPECT_EQ(answers.Count(), 2u);
    EXPECT_EQ(Named<QLineEdit>(page, Page::kMpBinEdit)->text(), "");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // The refusal does not end editing: the fields stay open while Save and Cancel are off.
    EXPECT_TRUE(model->isEnabled());

    // Leaving while editing: Cancel keeps the tab.
    QTabBar* bar = window.Tabs()->tabBar();
    // The answer is queued before the click, because the question is asked while the click is
    // handled.
    answers.Push(qp::MessageAnswer::Cancel);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    // Lets a delayed tab change happen first, so that the check below would catch it.
    QApplication::processEvents();
    EXPECT_EQ(window.Tabs()->currentIndex(), kTab);
    ASSERT_EQ(answers.Count(), 3u);
    EXPECT_EQ(answers.Messages()[2].text, "Exit without saving?");

    // The RDT BIN Load enables Save again; a typed model name is saved.
    qui::SetFileDialogScriptForTesting([](qui::FileDialogKind, const production::PageView::FileRequest&) {
        return std::string(QUILLON_DEMO_DIR) + "/15002T0100RD0101.bin";
    });
    QTest::mouseClick(Named<QPushButton>(page, Page::kRdtBinLoad), Qt::LeftButton);
    qui::SetFileDialogScriptForTesting({});
    ASSERT_TRUE(save->isEnabled()) << answers.Messages().back().text;
    model->selectAll();
    QTest::keyClicks(model, "SAVED NAME");
    QTest::mouseClick(save, Qt::LeftButton);
    // Still 3: the save succeeds without a message.
    EXPECT_EQ(answers.Count(), 3u);
    // The save is split over two files: the model name goes to param.ini, the clock and the cache
    // size to paramFDB.ini. The values are the typed name, the 50 from the Flash IF choice and the
    // 100 set at focus loss.
    EXPECT_EQ(qp::IniReadString("General Info", "ModelName", "", 60, ".\\param.ini"), "SAVED NAME");
    EXPECT_EQ(qp::IniReadString("Options", "MPClock", "", 60, ".\\paramFDB.ini"), "50");
    EXPECT_EQ(qp::IniReadString("Options", "SetCacheSize", "", 60, ".\\paramFDB.ini"), "100");
    EXPECT_FALSE(model->isEnabled());
    EXPECT_TRUE(edit->isEnabled());

    // Cancel after an edit keeps it on screen; showing the tab again reloads.
    QTest::mouseClick(edit, Qt::LeftButton);
    model->selectAll();
    QTest::keyClicks(model, "NOT SAVED");
    answers.Push(qp::MessageAnswer::Ok);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(answers.Count(), 4u);
    EXPECT_EQ(model->text(), "NOT SAVED");
    EXPECT_FALSE(model->isEnabled());
    // Editing has ended, so leaving asks nothing and the count stays at 4.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_SOON_EQ(window.Tabs()->currentIndex(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kTab).center());
    ASSERT_SOON_EQ(window.Tabs()->currentIndex(), kTab);
    // The unsaved text is gone because showing the tab reads param.ini again.
    EXPECT_EQ(model->text(), "SAVED NAME");
    EXPECT_EQ(answers.Count(), 4u);

    window.close();
    // Closing may finish after close() returns, so the test waits before the window, a local
    // variable, is destroyed.
    ASSERT_SOON(window.ShutdownDone());
}

// Works out the expected positions again from the page's real size and compares them with the
// controls at four window sizes.
TEST_F(SetParamNewPageTest, LayoutFollowsThePageSize)
{
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x6D, nullptr, Pages());
    qtest::ScriptedAnswerer answers;
    Open(window, 1366, 768);
    CSetParamNewPageWidget& page = *g_Page;
    uitest::ExpectShownControlsInside(page);
    QTest::mouseClick(Named<QPushButton>(page, Page::kEdit), Qt::LeftButton);
    Shoot(window, "set-param-new-1366x768.png");

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1366, 768}, Size{1040, 700}, Size{780, 560}, Size{1000, 480}}) {
        window.resize(size.width, size.height);
        QApplication::processEvents();
        // Read back from the page because it is smaller than the window; the expected values
        // follow the size it really got.
        const int W = page.width(), H = page.height();
        SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
        // Either side is enough: a page 1000 wide but 450 high already uses the small metrics.
        const bool small = W < 800 || H < 500;
        const int margin = small ? 5 : 10, g = small ? 5 : 8, row = small ? 15 : 20;
        // Integer steps: a page 1000 by 600 gives 100 * 4 / 8 = 50, and with margin 10 and gap 8
        // the label is expected at (18, 26), 92 wide and 20 high. A page 780 wide gives 78 * 4 / 8
        // = 39, so (10, 15), 73 wide and 15 high.
        const int e = (W / 10) * 4 / 8;
        // The MP BIN label: the first row of the first box.
        EXPECT_EQ(Named<QLabel>(page, Page::kMpBinLabel)->geometry(),
                  QRect(margin + g, margin + 2 * g, 2 * e - g, row));
        EXPECT_EQ(Named<QWidget>(page, Page::kCommonGroup)->geometry().x(), margin);
    }
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

}  // namespace
