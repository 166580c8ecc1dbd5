// The settings editors' dialogs offscreen, driven by object name: the edit
// password dialog (279) and the serial-number rule dialog (320), on their own
// and as the production page's RDT Edit and SN Edit open them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/IniPasswordDlg.h"
#include "ui/ProductionPageWidget.h"
#include "ui/dialogs/EditPasswordDlg.h"
#include "ui/dialogs/SnSettingDlg.h"

using namespace production;
using uitest::ModalSteps;
using Page = settings::CSnSettingPage;

namespace {

// The settings file as the dialogs name it; the same text is expected inside the error message, so
// its form with backslashes matters.
constexpr const char* kTool = ".\\Configuration\\System\\MPToolSetting.ini";

// Controls carry their numeric id as object name, which lets tests find them without access to the
// dialog's members. The result is null if no child has both the id and the type W.
template <class W>
W* Child(QWidget* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

class EditorDialogsTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        WorkDirPrefix.Set("C:\\line\\");
        std::filesystem::create_directories(Folder() / "drive_c");
        Settings("UseLocalSN=1\r\n");
        // The four digits between the dashes are the password that the tests type into dialog 279.
        WriteFile("Configuration/System/Password.cfg", "-7-3-1-9");
    }
};

// ---- dialog 279

TEST_F(EditorDialogsTest, EditPasswordResultsByTheWayItCloses)
{
    qtest::DebugCapture capture;
    struct Way {
        const char* typed;
        std::function<void(CEditPasswordDlg&)> close;
        int result;
    };
    // The results are 0 for accepted, 1 for a wrong password and 2 for a dialog left without an
    // answer. A fifth character does not spoil the first four, three characters are too few, and
    // Escape or closing gives 2 even with the right text typed.
    const std::vector<Way> ways = {
        {"7319", [](CEditPasswordDlg& d) { QTest::mouseClick(Child<QPushButton>(&d, 1), Qt::LeftButton); }, 0},
        {"73190", [](CEditPasswordDlg& d) { QTest::keyClick(Child<QLineEdit>(&d, 1215), Qt::Key_Return); }, 0},
        {"731", [](CEditPasswordDlg& d) { QTest::mouseClick(Child<QPushButton>(&d, 1), Qt::LeftButton); }, 1},
        {"7319", [](CEditPasswordDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"7319", [](CEditPasswordDlg& d) { d.close(); }, 2},
    };
    for (const Way& way : ways) {
        CEditPasswordDlg dialog;
        QLineEdit* edit = nullptr;
        // The steps are set up before Run, because Run blocks in its own event loop until the
        // dialog closes; the step is called from inside that loop with the open dialog.
        ModalSteps steps({[&](QWidget* modal) {
            edit = Child<QLineEdit>(modal, 1215);
            QTest::keyClicks(edit, way.typed);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            EXPECT_LE(edit->text().size(), 5);
            way.close(dialog);
        }});
        EXPECT_EQ(dialog.Run(), way.result) << way.typed;
        ASSERT_NE(edit, nullptr);
        // The dialog object is still alive after Run, so the edit can be read here.
        EXPECT_TRUE(edit->text().isEmpty());   // the typed text does not stay in the edit
    }
    // Every text typed above begins with these three digits, so one search covers them all: the
    // debug output must not show a password, whether it was right or wrong.
    EXPECT_FALSE(capture.Contains("731"));
    EXPECT_FALSE(capture.Contains("7319"));
}

// Dialog 145 (the production page's Lock): digits only, the whole text
// against INIPassword.
TEST_F(EditorDialogsTest, IniPasswordResultsByTheWayItCloses)
{
    Settings("[OP Setting]\r\nINIPassword=2468\r\n");
    qtest::DebugCapture capture;
    struct Way {
        const char* typed;
        bool escape;
        int result;
    };
    // The letter in "24a68" is dropped while typing, which leaves the right four digits and result
    // 0. "24680" fails here, whereas dialog 279 would look at its first four characters alone.
    for (const Way& way : {Way{"2468", false, 0}, Way{"24a68", false, 0}, Way{"24680", false, 1},
                           Way{"2468", true, 2}}) {
        CIniPasswordDlg dialog;
        QLineEdit* edit = nullptr;
        ModalSteps steps({[&](QWidget* modal) {
            edit = Child<QLineEdit>(modal, 1215);
            QTest::keyClicks(edit, way.typed);   // a letter is not taken
            if (way.escape)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                QTest::mouseClick(Child<QPushButton>(modal, 1), Qt::LeftButton);
        }});
        EXPECT_EQ(dialog.Run(), way.result) << way.typed;
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    EXPECT_FALSE(capture.Contains("2468"));
}

TEST_F(EditorDialogsTest, EditPasswordTakesFiveCharactersAndChecksFour)
{
    CEditPasswordDlg dialog;
    ModalSteps steps({[&](QWidget* modal) {
        // Seven keys are sent and five are kept. The comparison then uses the first four, so the
        // stray "x" does no harm.
        QTest::keyClicks(Child<QLineEdit>(modal, 1215), "7319xyz");
        EXPECT_EQ(Child<QLineEdit>(modal, 1215)->text(), "7319x");
        QTest::mouseClick(Child<QPushButton>(modal, 1), Qt::LeftButton);
    }});
    EXPECT_EQ(dialog.Run(), 0);
}

// ---- dialog 320

SnRule ProductionRule()
{
    // Start, end and mask are all twenty characters long and the mask fixes none of them, so a
    // test that types a mask can see which positions it changes.
    SnRule rule;
    rule.start = "00000000000000000001";
    rule.end = "99999999999999999999";
    rule.mask = "####################";
    rule.modelName = "QUILLON 480G";
    rule.firmwareName = "SBF10000";
    rule.modelRowEnabled = true;
    rule.firmwareRowEnabled = true;
    return rule;
}


TEST_F(EditorDialogsTest, SnSettingTypedAndAccepted)
{
    // SN_Overflow starts at 1 so that the 0 found in the file at the end must have been written by
    // OK.
    Settings("UseLocalSN=1\r\nLanguage=1\r\nSN_Overflow=1\r\n");
    WriteFile("Configuration/System/ENG.ini",
              "[SN Setting]\r\nIDC_STATIC_SN_LEN=SN Length :\r\nIDC_STATIC_SN_START=Begin Serial :\r\n"
              "IDC_STATIC_SN_END=End Serial :\r\nIDC_STATIC_SN_MASK=Serial Mask :\r\nIDC_CHECK_DATE=Date :\r\n"
              "IDC_BTN_SN_OK=OK\r\nIDC_BTN_SN_CANCEL=Cancel\r\nIDC_STATIC_SN_MODELNAME=Model Name :\r\n"
              "IDC_STATIC_SN_FWNAME=FW Name :\r\nIDC_CHECK_UsingBarcode=Using BarCode\r\n"
              "IDC_BTN_BarCodeSet=SN Set (BarCode)\r\n");
    int barCodeRuns = 0;
    CSNSettingDlg dialog(ProductionRule(), [&] { ++barCodeRuns; });
    // A fixed clock makes the date sample the same on every day the test runs: 2026, 12 and 18
    // give "20261218".
    dialog.Page().Clock = [] { return settings::SampleDate{2026, 12, 18, "50"}; };
    SnRule rule = ProductionRule();
    ModalSteps steps({[&](QWidget* modal) {
        auto* mask = Child<QLineEdit>(modal, Page::kMaskEdit);
        mask->selectAll();
        QTest::keyClicks(mask, "QL##################x");   // the 21st character is not taken
        EXPECT_EQ(mask->text(), "QL##################");
        // The fixed characters of the mask are carried into the begin serial at once: the two
        // leading zeros become "QL" and the other eighteen digits stay.
        EXPECT_EQ(Child<QLineEdit>(modal, Page::kBeginEdit)->text(), "QL000000000000000001");
        EXPECT_EQ(Child<QLabel>(modal, Page::kMaskCount)->text(), "20");
        auto* end = Child<QLineEdit>(modal, Page::kEndEdit);
        end->selectAll();
        QTest::keyClicks(end, "QL000000000000009999");
        EXPECT_EQ(Child<QLabel>(modal, Page::kEndCount)->text(), "20");
        auto* date = Child<QCheckBox>(modal, Page::kDateBox);
        // The click goes to x = 8, on the box itself, since the middle of a wide check box can lie
        // beyond its text, where a click has no effect.
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(8, date->height() / 2));
        EXPECT_TRUE(date->isChecked());
        EXPECT_EQ(Child<QLabel>(modal, Page::kDateSample)->text(), "20261218");
        // The firmware row is enabled in the rule, yet its edit stays locked until the unlock
        // button and the password dialog have been passed.
        EXPECT_FALSE(Child<QLineEdit>(modal, Page::kFwEdit)->isEnabled());
        QDir().mkpath(uitest::ScreenshotFolder());
        const QString file = uitest::ScreenshotFolder() + "/sn-setting.png";
        uitest::ExpectShownControlsInside(*modal);
        EXPECT_TRUE(modal->grab().save(file)) << file.toStdString();
        // Ticked only for the sample and the screenshot, the date is cleared again before OK,
        // which is why addDate must come back false.
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(8, date->height() / 2));
        QTest::mouseClick(Child<QPushButton>(modal, Page::kOk), Qt::LeftButton);
    }});
    ASSERT_TRUE(dialog.Run(rule));
    EXPECT_EQ(rule.mask, "QL##################");
    EXPECT_EQ(rule.start, "QL000000000000000001");
    EXPECT_EQ(rule.end, "QL000000000000009999");
    EXPECT_FALSE(rule.addDate);
    EXPECT_EQ(rule.modelName, "QUILLON 480G");
    EXPECT_EQ(qp::IniReadString("General Info", "SN_Overflow", "", 20, kTool), "0");
    // The callback belongs to the bar code button, and accepting the dialog must not run it.
    EXPECT_EQ(barCodeRuns, 0);
}

TEST_F(EditorDialogsTest, SnSettingEscapeAndCloseChangeNothing)
{
    for (int way = 0; way < 2; ++way) {
        CSNSettingDlg dialog(ProductionRule(), {});
        SnRule rule = ProductionRule();
        ModalSteps steps({[&](QWidget* modal) {
            // The typed letter gives the dialog a change to throw away; without it, an unchanged
            // rule would prove nothing.
            QTest::keyClicks(Child<QLineEdit>(modal, Page::kModelEdit), "X");
            if (way == 0)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->close();
        }});
        EXPECT_FALSE(dialog.Run(rule));
        EXPECT_EQ(rule.modelName, "QUILLON 480G");
    }
}

TEST_F(EditorDialogsTest, SnSettingFileThatCannotBeWrittenKeepsOkOpen)
{
    qtest::ScriptedAnswerer answers;
    CSNSettingDlg dialog(ProductionRule(), {});
    SnRule rule;
    bool stillOpen = false;
    ModalSteps steps({[&](QWidget* modal) {
        // The hook makes the file write fail before the new file takes its place. It is cleared
        // directly after the click, because it is global and would make later writes in this
        // process fail too.
        qp::SetIniBeforeRenameHookForTesting([](const std::string&) { return false; });
        QTest::mouseClick(Child<QPushButton>(modal, Page::kOk), Qt::LeftButton);
        qp::SetIniBeforeRenameHookForTesting({});
        // Noted inside the step, since the dialog is closed in any case once Run has returned.
        // Cancel then ends it, or Run would wait for ever.
        stillOpen = modal->isVisible();
        QTest::mouseClick(Child<QPushButton>(modal, Page::kCancel), Qt::LeftButton);
    }});
    EXPECT_FALSE(dialog.Run(rule));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, std::string("Serial number settings not written: ") + kTool);
}

TEST_F(EditorDialogsTest, SnSettingFwNameUnlockAndBarCode)
{
    Settings("UseLocalSN=1\r\n[Options]\r\nUseBarCode=1\r\n");
    int barCodeRuns = 0;
    CSNSettingDlg dialog(ProductionRule(), [&] { ++barCodeRuns; });
    SnRule rule;
    ModalSteps steps({[&](QWidget* modal) {
                          // With UseBarCode=1 the begin serial cannot be typed. The bar code
                          // button runs the callback and leaves the dialog open for the next
                          // click.
                          EXPECT_FALSE(Child<QLineEdit>(modal, Page::kBeginEdit)->isEnabled());
                          QTest::mouseClick(Child<QPushButton>(modal, Page::kBarCodeSet), Qt::LeftButton);
                          // Clicked after this step: the password dialog is the next step's.
                          QTimer::singleShot(0, [modal] {
                              QTest::mouseClick(Child<QPushButton>(modal, Page::kFwUnlock), Qt::LeftButton);
                          });
                      },
                      [&](QWidget* password) {
                          QTest::keyClicks(Child<QLineEdit>(password, 1215), "7319");
                          QTest::mouseClick(Child<QPushButton>(password, 1), Qt::LeftButton);
                          // The password dialog needs a moment to close before the serial-number
                          // dialog is the active modal one again. Escape from here also ends the
                          // outer Run.
                          QTimer::singleShot(50, [&] {
                              QWidget* modal = QApplication::activeModalWidget();
                              EXPECT_TRUE(Child<QLineEdit>(modal, Page::kFwEdit)->isEnabled());
                              QTest::keyClick(modal, Qt::Key_Escape);
                          });
                      }});
    EXPECT_FALSE(dialog.Run(rule));
    EXPECT_EQ(barCodeRuns, 1);
    // Two finished steps prove that the password dialog really opened; the checks inside a step
    // that was not reached would fail nothing.
    EXPECT_EQ(steps.Done(), 2u);
}

// ---- the production page opens them

TEST_F(EditorDialogsTest, ProductionPageRdtEditAndSnEditReachTheDialogs)
{
    Settings("UseLocalSN=1\r\nLanguage=1\r\nSlotNumber=8\r\nTestStation=MP\r\n");
    WriteFile("paramFDB.ini", "[RDT]\r\nCycle=1\r\n");
    CProductionPageWidget page;
    page.resize(1366, 700);
    page.show();
    // The page lays itself out after it is shown, so its controls are used only once that is done.
    ASSERT_SOON(page.Page().LayoutDone);
    QWidget* rdtEdit = page.ControlWidget(kRdtEditButton);
    ASSERT_NE(rdtEdit, nullptr);
    {
        qtest::ScriptedAnswerer answers;
        ModalSteps steps({[&](QWidget* modal) {
            EXPECT_EQ(modal->objectName(), "279");
            QTest::keyClicks(Child<QLineEdit>(modal, 1215), "7319");
            QTest::mouseClick(Child<QPushButton>(modal, 1), Qt::LeftButton);
        }});
        // The state is changed in the page's model and PushState carries it to the widgets.
        // Without that the button could still be disabled, and a disabled button ignores the
        // click.
        page.Page().Control(kRdtEditButton).enabled = true;
        page.PushState();
        QTest::mouseClick(qobject_cast<QPushButton*>(rdtEdit), Qt::LeftButton);
        EXPECT_EQ(steps.Done(), 1u);
        // The right password turns the button's text to "Save", and the zero below shows that no
        // message box was needed on the way.
        EXPECT_EQ(page.Page().Control(kRdtEditButton).text, "Save");
        EXPECT_EQ(answers.Count(), 0u);
    }
    {
        ModalSteps steps({[&](QWidget* modal) {
            EXPECT_EQ(modal->objectName(), "320");
            // The settings written above hold no serial, so this is the begin value the page
            // itself hands to the dialog.
            EXPECT_EQ(Child<QLineEdit>(modal, Page::kBeginEdit)->text(), "00000000000000000001");
            QTest::mouseClick(Child<QPushButton>(modal, Page::kCancel), Qt::LeftButton);
        }});
        page.Page().Control(kSnEditButton).enabled = true;
        page.PushState();
        QTest::mouseClick(qobject_cast<QPushButton*>(page.ControlWidget(kSnEditButton)), Qt::LeftButton);
        EXPECT_EQ(steps.Done(), 1u);
    }
}

}  // namespace
