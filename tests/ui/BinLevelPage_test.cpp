// The Bin Level page in the main window, offscreen, driven by its controls'
// object names: the proposal shown at activation, Edit, a Bin list, Save,
// leaving while editing, Cancel; bin-level.png after a proposal.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BinLevelPageWidget.h"
#include "ui/MainWindow.h"

using settings::BinDriveProbe;
using Page = settings::CPropertyPage_BinLevel;

namespace {

// A 480 GB drive whose settings allow 420, 384 and 240 GB below it.
class Drive480 : public BinDriveProbe {
public:
    // Succeeds without a device, so the proposal depends on the fixed answers of this class alone.
    bool ReadSize() override { return true; }
    uint32_t SizeGb() const override { return 480; }
    // A size that answers 0 is left out of the proposal: 448 can be chosen in the list, yet the
    // proposal goes from 480 straight to 420.
    uint8_t MaxBadPercentForSize(uint32_t gb) override { return gb == 420 || gb == 384 || gb == 240 ? 3 : 0; }
};

// The page works on a real param.ini in the test folder, and the checks read that file back, so
// they see what was stored and not just what is shown.
class BinLevelPageTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        Settings("TestStation=MP\r\n");
        WorkDirPrefix.Set(".\\");
        // Bin 1 starts at 0 and must be replaced by the proposal, while the 128 of bin 5 must
        // survive it.
        WriteFile("param.ini", "[Options]\r\nShowBinLevel=1\r\nSetBin1Cap=0\r\nSetBin5Cap=128\r\n");
    }
    void TearDown() override
    {
        WorkDirPrefix.Clear();
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    static std::string Stored(int bin)
    {
        return qp::IniReadString("Options", "SetBin" + std::to_string(bin) + "Cap", "<none>", 40, ".\\param.ini");
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
};

TEST_F(BinLevelPageTest, ProposalEditSaveLeaveAndCancel)
{
    CBinLevelPageWidget* binPage = nullptr;
    CPropertySheetWithLogoDlg window("MV SSD MP Tool", 0x6D, nullptr,
                                     {{3, [&]() -> QWidget* {
                                           binPage = new CBinLevelPageWidget;
                                           // The probe is replaced while the page is being built,
                                           // before its tab is entered, because entering it is
                                           // what makes the proposal.
                                           binPage->BinPage().Probe = [] { return std::make_unique<Drive480>(); };
                                           return binPage;
                                       }}});
    window.resize(1280, 800);
    window.show();
    ASSERT_NE(binPage, nullptr);
    QTabWidget* tabs = window.Tabs();
    // The page registered under key 3 is the third tab, index 2.
    ASSERT_EQ(tabs->widget(2), binPage);
    EXPECT_EQ(binPage->objectName(), "342");
    EXPECT_EQ(tabs->tabText(2), "Set BinLevel");

    // Set up before the tab is clicked, so a message raised on entering the page would be counted.
    qtest::ScriptedAnswerer answers;
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(answers.Count(), 0u);

    // The first four values come from the drive's sizes, 128 from the file, and the remaining bins
    // are 0.
    const char* proposed[] = {"480", "420", "384", "240", "128", "0", "0", "0", "0"};
    for (int bin = 1; bin <= Page::kBins; ++bin) {
        QComboBox* combo = Named<QComboBox>(*binPage, Page::BinCombo(bin));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentText(), proposed[bin - 1]) << bin;
        // The lists stay locked until Edit is pressed.
        EXPECT_FALSE(combo->isEnabled());
    }
    // The file held 0 for bin 1, so the proposal is stored on entering the page, without Save.
    EXPECT_EQ(Stored(1), "480");
    uitest::ExpectShownControlsInside(*binPage);
    EXPECT_EQ(Named<QWidget>(*binPage, Page::kSave)->font().family(), "Arial");
    EXPECT_NE(Named<QWidget>(*binPage, Page::kEdit)->font().family(), "Arial");
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/bin-level.png";
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();

    // Edit, one list a step up, Save.
    QTest::mouseClick(Named<QPushButton>(*binPage, Page::kEdit), Qt::LeftButton);
    QComboBox* bin2 = Named<QComboBox>(*binPage, Page::BinCombo(2));
    ASSERT_TRUE(bin2->isEnabled());
    bin2->setFocus();
    // Up moves to the entry before the current one. The sizes run from large to small, so 420
    // becomes 448.
    QTest::keyClick(bin2, Qt::Key_Up);
    EXPECT_EQ(bin2->currentText(), "448");
    QTest::mouseClick(Named<QPushButton>(*binPage, Page::kSave), Qt::LeftButton);
    EXPECT_EQ(answers.Count(), 0u);
    EXPECT_EQ(Stored(2), "448");
    EXPECT_FALSE(bin2->isEnabled());
    EXPECT_FALSE(Named<QPushButton>(*binPage, Page::kSave)->isEnabled());

    // Leaving while editing: Cancel keeps the tab.
    QTest::mouseClick(Named<QPushButton>(*binPage, Page::kEdit), Qt::LeftButton);
    // A second step takes the list to 480 while the file still holds 448, which gives the two
    // later checks different values to tell apart.
    QTest::keyClick(bin2, Qt::Key_Up);
    // The answer must be waiting before the click, as the question is asked while the click is
    // handled.
    answers.Push(qp::MessageAnswer::Cancel);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    // A tab change still in the queue gets its chance to run, so staying on index 2 means it was
    // really held back.
    QApplication::processEvents();
    EXPECT_EQ(tabs->currentIndex(), 2);
    // The count is asserted first because the next line reads message 0.
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Exit without saving?");

    // Cancel (answered OK) ends editing without writing.
    answers.Push(qp::MessageAnswer::Ok);
    QTest::mouseClick(Named<QPushButton>(*binPage, Page::kCancel), Qt::LeftButton);
    EXPECT_EQ(answers.Count(), 2u);
    EXPECT_FALSE(binPage->BinPage().Editing());
    EXPECT_FALSE(bin2->isEnabled());
    EXPECT_EQ(bin2->currentText(), "480");   // shown until the next activation
    EXPECT_EQ(Stored(2), "448");
    // With editing over, leaving asks nothing: the count stays at 2.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(answers.Count(), 2u);

    window.close();
    // The window is a local object, so its shutdown has to finish before the scope ends and
    // destroys it.
    ASSERT_SOON(window.ShutdownDone());
}

}  // namespace
