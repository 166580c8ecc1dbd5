// The Set Param page in the main window, offscreen, driven by its controls'
// object names: activation, Edit, "Count / Percent" and the CE map, Board
// Type's immediate write and its failure, leaving while editing, Cancel;
// set-param.png at station 3 in editing mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/SetParamPageWidget.h"
#include "ui/controls/StyledButton.h"
#include "ui/settings/SnSetting.h"

using Page = settings::CThirdPropertyPage;

namespace {

constexpr int kSetParamTab = 1;

class SetParamPageTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        Settings("TestStation=MP\r\nLanguage=1\r\nSmartIDArray=01, C3\r\n");
        std::filesystem::copy_file(std::filesystem::path(QUILLON_DEMO_DIR) / "Configuration/System/ENG.ini",
                                   "Configuration/System/ENG.ini");
        WorkDirPrefix.Set(".\\");
        ParamIniPath.Set(".\\param.ini");
        WriteFile("param.ini", "[Device Info]\r\nMP_BoardType=0\r\n");
        ScanState = 0;
    }
    void TearDown() override
    {
        qp::SetIniBeforeRenameHookForTesting({});
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ScanState = 0;
    }
    static std::string Param(const char* section, const char* key)
    {
        return qp::IniReadString(section, key, "<none>", 40, ".\\param.ini");
    }
    static std::string Tool(const char* key)
    {
        return qp::IniReadString("General Info", key, "<none>", 40, ".\\Configuration\\System\\MPToolSetting.ini");
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // The window with the production page and the Set Param page, the Set
    // Param tab shown.
    struct Window {
        CSetParamPageWidget* page = nullptr;
        std::unique_ptr<CPropertySheetWithLogoDlg> sheet;
    };
    Window Open(int width, int height)
    {
        Window w;
        w.sheet = std::make_unique<CPropertySheetWithLogoDlg>(
            "MV SSD MP Tool", 0x3, nullptr,
            std::map<int, CPropertySheetWithLogoDlg::PageFactory>{
                {kSetParamTab, [&w]() -> QWidget* { return w.page = new CSetParamPageWidget; }}});
        w.sheet->resize(width, height);
        w.sheet->show();
        QTabBar* bar = w.sheet->Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kSetParamTab).center());
        EXPECT_EQ(w.sheet->Tabs()->currentIndex(), kSetParamTab);
        return w;
    }
    static void Close(Window& w)
    {
        w.sheet->close();
        ASSERT_SOON(w.sheet->ShutdownDone());
    }
};

// No caption wider than its control: labels and check boxes by their size
// hint, buttons by their text, lists by the text they show beside the arrow.
void ExpectCaptionsFit(const QWidget& page)
{
    for (const QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        int needed = 0;
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QLabel*>(w)) {
            needed = w->sizeHint().width();
        } else if (auto* button = qobject_cast<const QPushButton*>(w)) {
            needed = button->text().isEmpty() ? 0 : w->fontMetrics().horizontalAdvance(button->text()) + 6;
        } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            needed = w->fontMetrics().horizontalAdvance(combo->currentText()) + 26;
        }
        EXPECT_LE(needed, w->width()) << w->objectName().toStdString();
    }
}

TEST_F(SetParamPageTest, EditBoardTypeLimitModeLeaveAndCancel)
{
    Window w = Open(1366, 768);
    ASSERT_NE(w.page, nullptr);
    QTabWidget* tabs = w.sheet->Tabs();
    QTabBar* bar = tabs->tabBar();
    EXPECT_EQ(w.page->objectName(), "106");
    EXPECT_EQ(tabs->tabText(kSetParamTab), "Set Param");
    EXPECT_EQ(ScanState.load(), 2);
    qtest::ScriptedAnswerer answers;

    // Read-only after activation, station 3's controls shown.
    auto* edit = Named<QPushButton>(*w.page, Page::kEdit);
    auto* board = Named<QComboBox>(*w.page, Page::kBoardType);
    ASSERT_TRUE(edit && board);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(Named<QPushButton>(*w.page, Page::kSave)->isEnabled());
    EXPECT_TRUE(board->isVisible());
    EXPECT_FALSE(board->isEnabled());
    EXPECT_FALSE(Named<QWidget>(*w.page, Page::kMessages)->isVisible());
    EXPECT_EQ(Named<QCheckBox>(*w.page, Page::kSmartC3)->isChecked(), false);   // C3 in the list
    EXPECT_EQ(Named<QCheckBox>(*w.page, Page::kSmartC5)->isChecked(), true);
    EXPECT_EQ(Named<QPushButton>(*w.page, Page::kSave)->font().family(), "Arial");
    EXPECT_TRUE(qobject_cast<CStyledButton*>(Named<QWidget>(*w.page, Page::kCreateIni)));

    // Edit; Board Type writes param.ini at once.
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(w.page->SetParamPage().Editing());
    EXPECT_TRUE(board->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    board->setFocus();
    QTest::keyClick(board, Qt::Key_Down);
    EXPECT_EQ(board->currentIndex(), 1);
    EXPECT_EQ(Param("Device Info", "MP_BoardType"), "1");
    EXPECT_EQ(answers.Count(), 0u);

    // A write that fails is shown, naming the file, and the list goes back.
    qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
    QTest::keyClick(board, Qt::Key_Down);
    qp::SetIniBeforeRenameHookForTesting({});
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_NE(answers.Messages()[0].text.find("param.ini"), std::string::npos) << answers.Messages()[0].text;
    EXPECT_EQ(board->currentIndex(), 1);
    EXPECT_EQ(Param("Device Info", "MP_BoardType"), "1");

    // "Count / Percent" writes RDTLimit at once and swaps the editors.
    auto* mode = Named<QCheckBox>(*w.page, Page::kCountPercent);
    QTest::mouseClick(mode, Qt::LeftButton);
    EXPECT_EQ(Tool("RDTLimit"), "1");
    EXPECT_TRUE(Named<QLineEdit>(*w.page, Page::kRdtEraseCount)->isEnabled());
    EXPECT_FALSE(Named<QComboBox>(*w.page, Page::kRdtEraseRatio)->isEnabled());

    // The CE map follows "Enable".
    auto* ce5 = Named<QCheckBox>(*w.page, Page::CeBox(5));
    EXPECT_FALSE(ce5->isEnabled());
    QTest::mouseClick(Named<QCheckBox>(*w.page, Page::kCeMapEnable), Qt::LeftButton);
    EXPECT_TRUE(ce5->isEnabled());

    // The page at station 3 in editing mode.
    uitest::ExpectShownControlsInside(*w.page);
    ExpectCaptionsFit(*w.page);
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/set-param-1366.png";
    ASSERT_TRUE(w.sheet->grab().save(file)) << file.toStdString();

    // Leaving while editing: Cancel keeps the tab, OK leaves.
    answers.Push(qp::MessageAnswer::Cancel);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QApplication::processEvents();
    EXPECT_EQ(tabs->currentIndex(), kSetParamTab);
    ASSERT_EQ(answers.Count(), 2u);
    EXPECT_EQ(answers.Messages()[1].text, "Exit without saving?");
    answers.Push(qp::MessageAnswer::Ok);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(answers.Count(), 3u);
    EXPECT_FALSE(w.page->SetParamPage().Editing());

    // Back: the activation switches the editors off; the next leave asks
    // nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kSetParamTab).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), kSetParamTab);
    EXPECT_FALSE(board->isEnabled());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(answers.Count(), 3u);

    // Cancel: answered Cancel keeps editing, OK ends it and keeps the tab.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kSetParamTab).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), kSetParamTab);
    QTest::mouseClick(edit, Qt::LeftButton);
    auto* cancel = Named<QPushButton>(*w.page, Page::kCancel);
    answers.Push(qp::MessageAnswer::Cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(w.page->SetParamPage().Editing());
    answers.Push(qp::MessageAnswer::Ok);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(w.page->SetParamPage().Editing());
    EXPECT_EQ(tabs->currentIndex(), kSetParamTab);
    EXPECT_FALSE(board->isEnabled());
    EXPECT_EQ(answers.Count(), 5u);
    Close(w);
}

TEST_F(SetParamPageTest, Screenshot1280x800AtStation3Editing)
{
    Window w = Open(1280, 800);
    ASSERT_NE(w.page, nullptr);
    QTest::mouseClick(Named<QPushButton>(*w.page, Page::kEdit), Qt::LeftButton);
    ASSERT_TRUE(w.page->SetParamPage().Editing());
    EXPECT_EQ(Named<QPushButton>(*w.page, Page::kSave)->text(), "Save");   // from the demo language file
    // A resize after the first activation moves nothing.
    const QRect placed = Named<QWidget>(*w.page, Page::kMpBin)->geometry();
    w.sheet->resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(Named<QWidget>(*w.page, Page::kMpBin)->geometry(), placed);
    w.sheet->resize(1280, 800);
    QApplication::processEvents();
    uitest::ExpectShownControlsInside(*w.page);
    ExpectCaptionsFit(*w.page);
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/set-param.png";
    ASSERT_TRUE(w.sheet->grab().save(file)) << file.toStdString();
    Close(w);
}

TEST_F(SetParamPageTest, SerialRuleButtonOpensTheRuleDialog)
{
    Settings("TestStation=MP\r\nLanguage=1\r\nUseLocalSN=1\r\n");
    Window w = Open(1366, 768);
    ASSERT_NE(w.page, nullptr);
    Page& page = w.page->SetParamPage();
    page.m_SnRule.start = "00000000000000000001";
    page.m_SnRule.end = "99999999999999999999";
    page.m_SnRule.mask = "####################";
    page.m_SnRule.length = 20;
    QTest::mouseClick(Named<QPushButton>(*w.page, Page::kEdit), Qt::LeftButton);
    auto* more = Named<QPushButton>(*w.page, Page::kSnSetting);
    ASSERT_TRUE(more->isEnabled());

    // Escape changes nothing: the edit keeps the first number the load showed.
    uitest::ModalSteps cancel({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }});
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(Named<QLineEdit>(*w.page, Page::kStartSn)->text(), "00000000000000000001");

    // OK with a new start: the rule and the edit take it; the dialog shows
    // no Model Name or FW Name row.
    bool rowsOff = false;
    uitest::ModalSteps ok({[&rowsOff](QWidget* modal) {
        auto* begin = modal->findChild<QLineEdit*>(QString::number(settings::CSnSettingPage::kBeginEdit));
        ASSERT_NE(begin, nullptr);
        begin->selectAll();
        QTest::keyClicks(begin, "00000000000000000500");
        rowsOff = !modal->findChild<QLineEdit*>(QString::number(settings::CSnSettingPage::kModelEdit))->isVisible() &&
                  !modal->findChild<QLineEdit*>(QString::number(settings::CSnSettingPage::kFwEdit))->isVisible();
        QTest::mouseClick(modal->findChild<QPushButton*>(QString::number(settings::CSnSettingPage::kOk)),
                          Qt::LeftButton);
    }});
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(rowsOff);
    EXPECT_EQ(Named<QLineEdit>(*w.page, Page::kStartSn)->text(), "00000000000000000500");
    EXPECT_EQ(page.SnRuleMembers().start, "00000000000000000500");
    Close(w);
}

TEST(SetParamDemoCaptions, EveryKeyOfThePageIsInTheDemoLanguageFile)
{
    const std::string file = std::string(QUILLON_DEMO_DIR) + "/Configuration/System/ENG.ini";
    for (int id : settings::SetParamCaptionIds()) {
        const std::string key(settings::SetParamCaptionKey(id));
        EXPECT_NE(qp::IniReadString("Set Param", key, "<none>", 260, file), "<none>") << key;
    }
    for (const char* key : {"STR_CheckPCBurnInMark", "STR_FixedSerialNum"})
        EXPECT_NE(qp::IniReadString("Set Param", key, "<none>", 260, file), "<none>") << key;
}

}  // namespace
