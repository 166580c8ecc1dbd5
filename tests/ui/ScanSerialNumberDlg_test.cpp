// The scan dialog of the card-wait runs, offscreen: the Enter rules and their
// messages, Ctrl+D, what does not close it (Esc, the window's close), its
// set-up by tester number, the timer (hidden during a card swap, cancelled by
// ScanState 2) and a worker's ask answered on the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>

#include "flows/CardWait.h"
#include "foundation/Globals.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/OperatorMessageBox.h"
#include "ui/dialogs/ScanSerialNumberDlg.h"

namespace {

// Drives the scan dialog in three ways: with key events while it is merely shown, from a timer
// while Run blocks in its own event loop, and from a worker thread whose question is answered on
// the GUI thread. The scanned numbers, ScanState and CardSwapActive are globals that the dialog
// reads, so the fixture clears them around each test. Child finds a control by its number, which
// is its object name, and gives null without a failure when there is none.
template <class W>
W* Child(QWidget* parent, int id)
{
    return parent->findChild<W*>(QString::number(id));
}

class ScanDialogTest : public uitest::ControlTest {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        // Takes away the asker and the answerer that a test may have installed, so that later
        // tests do not reach them.
        SetScanSerialNumberAsker({});
        qp::SetMessageAnswerer({});
    }
    // A number left in a slot would make a later scan a duplicate, a ScanState of 2 would cancel
    // the next dialog, and a leftover CardSwapActive could hide it.
    static void Reset()
    {
        for (std::size_t i = 0; i < ScannedSerialNumbers.size(); ++i)
            ScannedSerialNumbers.Set(i, "");
        ScanState = 0;
        CardSwapActive = 0;
    }
    // Types `text` into the serial-number edit and presses Enter there.
    static void Enter(CScanSNDlg& dialog, const QString& text)
    {
        QLineEdit* edit = Child<QLineEdit>(&dialog, 1215);
        // Replaces the whole text at once, so nothing from an earlier entry is left in front of
        // it.
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

TEST_F(ScanDialogTest, EnterTakesOrRefusesTheText)
{
    // The cases sit on the edges: 20 characters is the longest text taken, 21 and 0 are refused
    // with the length in the message, and slot 48 shows that the duplicate search reaches the last
    // tester.
    const struct {
        const char* name;
        std::string text;
        int scannedSlot;   // a slot already holding `text`, 0 none
        const char* message;
    } cases[] = {
        {"twenty characters", std::string(20, '7'), 0, nullptr},
        {"twenty-one characters", std::string(21, '7'), 0,
         "SN BarCode length(21) is not correct, Please double check!!"},
        {"empty", "", 0, "SN BarCode length(0) is not correct, Please double check!!"},
        {"duplicate of slot 12", "SN000012", 12, "SN BarCode is Duplicate , Please double check!!"},
        {"duplicate of slot 48", "SN000048", 48, "SN BarCode is Duplicate , Please double check!!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Slots count from 1 in the table and from 0 in the store, so slot 12 is index 11.
        if (c.scannedSlot > 0)
            ScannedSerialNumbers.Set(std::size_t(c.scannedSlot - 1), c.text);
        // Has to exist before Enter is pressed, since it catches the message that would otherwise
        // wait for an operator.
        qtest::ScriptedAnswerer answers;
        // Tester 3 is none of the slots filled above, so a duplicate is refused even when another
        // tester scanned it.
        CScanSNDlg dialog(3);
        dialog.show();
        Enter(dialog, QString::fromStdString(c.text));
        if (c.message == nullptr) {
            EXPECT_EQ(answers.Count(), 0u);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.SerialNumber(), c.text);
        } else {
            ASSERT_EQ(answers.Count(), 1u);
            EXPECT_EQ(answers.Messages()[0].text, c.message);
            // A refusal keeps the dialog open and empties the edit, ready for the next scan; the
            // refused text must not show up as the serial number.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(Child<QLineEdit>(&dialog, 1215)->text(), "");
            EXPECT_EQ(dialog.SerialNumber(), "");
        }
    }
}

TEST_F(ScanDialogTest, CtrlDEntersTheTestNumberOnRelease)
{
    CScanSNDlg dialog(1);
    dialog.show();
    QLineEdit* edit = Child<QLineEdit>(&dialog, 1215);
    // Text already in the edit must not matter: the shortcut delivers its fixed 20-digit number in
    // place of it.
    edit->setText("typed");
    QTest::keyPress(edit, Qt::Key_D, Qt::ControlModifier);
    // Pressing alone must change nothing; the dialog is accepted when the key comes up.
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyRelease(edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SerialNumber(), "06590981171081106924");
}

TEST_F(ScanDialogTest, EscAndTheWindowCloseDoNothingCancelDoes)
{
    CScanSNDlg dialog(2);
    dialog.show();
    // Escape goes to the edit and then to the dialog itself, as the key may arrive at either
    // depending on the focus.
    QTest::keyClick(Child<QLineEdit>(&dialog, 1215), Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // QWidget::close returns false when the close event was ignored.
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    Child<QPushButton>(&dialog, 2)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ScanDialogTest, SetUpOnlyForTestersOneToFortyEight)
{
    // 7 shows the padding to two digits and 48 is the last valid tester. 0 and 49 lie just
    // outside: they keep the label's original text, get no window flags, and leave controls 1668
    // and 1669 visible.
    const struct {
        int tester;
        const char* label;
        bool setUp;
    } cases[] = {{7, "Tester [ 07 ] :", true}, {48, "Tester [ 48 ] :", true}, {0, "Tester # :", false},
                 {49, "Tester # :", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tester);
        CScanSNDlg dialog(c.tester);
        dialog.show();
        EXPECT_EQ(Child<QLabel>(&dialog, 1551)->text(), c.label);
        EXPECT_EQ(bool(dialog.windowFlags() & Qt::WindowStaysOnTopHint), c.setUp);
        EXPECT_EQ(bool(dialog.windowFlags() & Qt::WindowMinimizeButtonHint), c.setUp);
        EXPECT_EQ(Child<QLineEdit>(&dialog, 1668)->isVisible(), !c.setUp);
        EXPECT_EQ(Child<QLabel>(&dialog, 1669)->isVisible(), !c.setUp);
    }
}

TEST_F(ScanDialogTest, HiddenDuringTheCardSwapAndCancelledByScanState)
{
    CScanSNDlg dialog(4);
    bool hidden = false, shownAgain = false, timedOut = false;
    int step = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // A way out if a step is not reached: ending the dialog lets Run return and the test fail,
        // where it would otherwise hang.
        if (clock.elapsed() > 10000) {
            timedOut = true;
            dialog.done(QDialog::Rejected);
            return;
        }
        // Each step waits until the effect of the previous change is visible before it makes the
        // next one, so a fast timer cannot skip a state.
        if (step == 0 && dialog.isVisible()) {
            CardSwapActive = 3;
            step = 1;
        } else if (step == 1 && !dialog.isVisible()) {
            hidden = true;
            // Set to 1 and not to 0: the dialog must come back although the value is not zero.
            CardSwapActive = 1;
            step = 2;
        } else if (step == 2 && dialog.isVisible()) {
            shownAgain = true;
            ScanState = 2;
            step = 3;
        }
    });
    // Started before Run, which blocks; the ticks are delivered by the event loop inside it.
    driver.start(5);
    const ScanSerialNumberAnswer answer = dialog.Run();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shownAgain);   // hiding did not end the dialog
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.serialNumber, "");
}

TEST_F(ScanDialogTest, WorkerAskAndFinalQuestionAnsweredOnTheGuiThread)
{
    InstallScanSerialNumberAsker();
    qui::InstallMessageBoxAnswerer();
    std::atomic<int> stage{0};
    ScanSerialNumberAnswer answer;
    qp::MessageAnswer confirm = qp::MessageAnswer::Cancel;
    // The worker blocks in each question until the GUI thread has answered. Stage is raised after
    // each answer, so its value tells which question is still open.
    std::thread worker([&] {
        answer = AskScanSerialNumber(12);
        stage = 1;
        confirm = qp::ShowOperatorMessage("All Serial Number have scan?", "Confirm", qp::MessageButtons::OkCancel,
                                          qp::MessageIcon::Question);
        stage = 2;
    });
    QString label, question;
    bool workerWaitedForScan = false, workerWaitedForQuestion = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The empty label and question strings let each branch act once, although the timer fires
        // every 5 ms.
        if (auto* scan = qobject_cast<CScanSNDlg*>(modal); scan && scan->isVisible() && label.isEmpty()) {
            label = Child<QLabel>(scan, 1551)->text();
            workerWaitedForScan = stage == 0;
            QLineEdit* edit = Child<QLineEdit>(scan, 1215);
            edit->setText("SCANNED12");
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && question.isEmpty()) {
            question = box->text();
            workerWaitedForQuestion = stage == 1;
            box->button(QMessageBox::Ok)->click();
        }
    });
    driver.start(5);
    // Polling here keeps the GUI thread's events running, which both the timer and the worker's
    // questions need; a plain join would block them.
    ASSERT_SOON_WITHIN(stage == 2, 10000);
    // After the join the worker's plain variables can be read without a lock.
    worker.join();
    EXPECT_EQ(label, "Tester [ 12 ] :");
    EXPECT_TRUE(workerWaitedForScan);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.serialNumber, "SCANNED12");
    EXPECT_EQ(question, "All Serial Number have scan?");
    EXPECT_TRUE(workerWaitedForQuestion);
    EXPECT_EQ(confirm, qp::MessageAnswer::Ok);
}

}  // namespace
