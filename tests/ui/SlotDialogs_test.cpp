// The slot buttons and their dialogs on the window, offscreen: the Test
// Message dialog of a slot (its report tail, view switch and Space in
// RDTResult), the popup of slot buttons 1..24 only, the time button's toggle,
// the error-code list and the bar-code serial numbers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/Globals.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "tests/support/QtSoon.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SlotFileBuilder.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"
#include "ui/dialogs/SlotDialogs.h"

using namespace production;

namespace {

template <class W>
W* Child(QWidget* parent, int id)
{
    // Controls carry their decimal id as object name. The result is null when the id is missing or
    // the widget is of another class, and callers use it unchecked, so W must match the control.
    return parent->findChild<W*>(QString::number(id));
}

using uitest::ModalSteps;

class SlotDialogsUiTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        qp::SetProgramFolderForTesting((Folder() / "program").string());
        std::filesystem::create_directories(Folder() / "drive_c");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=PC01\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_Capacity=512\r\n");
    }
    void TearDown() override
    {
        // These settings and flags outlive a test, so they are put back here; a run flag left true
        // would be seen by the next test.
        qp::SetProgramFolderForTesting("");
        qp::SetMessageAnswerer({});
        RunInProgress = false;
        StopAllSlots = false;
    }
};

TEST_F(SlotDialogsUiTest, SlotFiveOpensItsReportAndTailsIt)
{
    Settings("TestStation=MP\r\nSlotNumber=8\r\n");
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    // The slot buttons and the report folder are used only once the page has finished its layout.
    ASSERT_SOON(page->Page().LayoutDone);
    const std::string report = page->Page().ReportFolder + "\\D_Reports\\" + ReportPcIdentity() + "_5_Report.txt";
    // The report name is built with backslashes as the program does; MapPath turns it into the
    // path that the standard library can create.
    const std::filesystem::path real(qp::MapPath(report));
    std::filesystem::create_directories(real.parent_path());
    // The blank line between the two texts is not listed, which is why two rows are expected from
    // three lines.
    std::ofstream(real, std::ios::binary) << "line one\r\n\r\nline two\r\n";
    QString caption;
    // Starts at -1 so that a step that never ran cannot be taken for an empty list.
    int lines = -1;
    // The steps are set up before the button is pressed, because click() does not return while the
    // modal dialog is open; the step runs inside the dialog's own event loop.
    ModalSteps steps({[&](QWidget* dialog) {
        caption = dialog->windowTitle();
        QTest::qWait(300);   // the tail reads every 100 ms
        lines = Child<QListWidget>(dialog, 1803)->count();
        EXPECT_FALSE(Child<QTableWidget>(dialog, 1784)->isEnabled());   // MP: lists disabled
        // Closes the dialog; without this the click() below would never return.
        Child<QPushButton>(dialog, 2)->click();
    }});
    // Buttons count from 0 and slots from 1, so offset 4 is slot 5, as the caption and the "_5_"
    // in the report name show.
    static_cast<QAbstractButton*>(page->ControlWidget(kSlotButtonFirst + 4))->click();
    EXPECT_EQ(steps.Done(), 1u);
    EXPECT_EQ(caption, "Result :  Port [ 5 ]");
    // Showing the report must leave the file in place.
    EXPECT_TRUE(std::filesystem::exists(real)) << real;
    EXPECT_EQ(lines, 2) << report;
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

TEST_F(SlotDialogsUiTest, SpaceInRdtResultStartsTheFirstMappedSlot)
{
    Settings("TestStation=RDTResult\r\nSlotNumber=8\r\n");
    WriteFile("param.ini", "[General Info]\r\nWorkingNo=WO1\r\n");
    qtest::ScriptedAnswerer answers;
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    // Only slots 3 and 6 are mapped. The dialog is opened from slot 6, so a start at slot 3 shows
    // that the first mapped slot is chosen and not the one whose dialog took the key.
    page->Page().SlotDevices.SetBoth(3, 3);
    page->Page().SlotDevices.SetBoth(6, 6);
    QString second;
    bool listsEnabled = false;
    bool spaceClosed = false;
    ModalSteps steps({[&](QWidget* dialog) {
                          listsEnabled = Child<QTableWidget>(dialog, 1784)->isEnabled();
                          QApplication::setActiveWindow(dialog);
                          QTest::keyClick(dialog, Qt::Key_Space);
                          spaceClosed = !dialog->isVisible();
                          if (!spaceClosed)
                              static_cast<QDialog*>(dialog)->reject();   // no hang when Space is lost
                      },
                      [&](QWidget* dialog) {
                          // The run's one-shot start presses its slot's button.
                          second = dialog->windowTitle();
                          // Closes the second dialog so that its event loop ends and the test can
                          // go on.
                          Child<QPushButton>(dialog, 2)->click();
                      }});
    static_cast<QAbstractButton*>(page->ControlWidget(kSlotButtonFirst + 5))->click();
    // The second dialog may come after click() has returned, so both steps are waited for.
    ASSERT_SOON_WITHIN(steps.Done() == 2u, 10000);
    EXPECT_TRUE(listsEnabled);
    EXPECT_TRUE(spaceClosed);
    EXPECT_EQ(second, "Result :  Port [ 3 ]");
    // The run must be over before the window closes; its object is still held by the page
    // afterwards.
    ASSERT_SOON_WITHIN(!RunInProgress, 20000);
    ASSERT_NE(page->Page().CurrentRun(), nullptr);
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

TEST_F(SlotDialogsUiTest, PopupOnSlotButtonsOneToTwentyFourOnlyAndTimeToggle)
{
    // 32 slots, so that a button past the 24th exists to be pressed.
    Settings("TestStation=MP\r\nSlotNumber=32\r\n");
    CPropertySheetWithLogoDlg window("MV SSD MP Tool ", 0x01);
    window.resize(1280, 860);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    int popups = 0;
    QTimer closer;
    // An open menu can hold up the mouse press that raised it, so a timer started beforehand looks
    // for one, counts it and closes it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++popups;
            menu->close();
        }
    });
    closer.start(10);
    // Offset 24 is slot 25, the first one beyond the popup's range.
    QTest::mousePress(page->ControlWidget(kSlotButtonFirst + 24), Qt::RightButton);   // slot 25
    // Fifty milliseconds give the 10 ms timer several turns, so a menu that did open would have
    // been counted.
    QTest::qWait(50);
    EXPECT_EQ(popups, 0);
    QTest::mousePress(page->ControlWidget(kSlotButtonFirst + 2), Qt::RightButton);    // slot 3
    QTest::qWait(50);
    EXPECT_EQ(popups, 1);

    auto* time = static_cast<QAbstractButton*>(page->ControlWidget(kElapsedTime));
    // The shown time is not kept: the first double click replaces it with the x pattern, and the
    // second gives zeros, not 01:02:03.
    time->setText("01:02:03");
    QTest::mouseDClick(time, Qt::RightButton);
    EXPECT_EQ(time->text(), "xx:xx:xx");
    QTest::mouseDClick(time, Qt::RightButton);
    EXPECT_EQ(time->text(), "00:00:00");
    window.close();
    ASSERT_SOON(window.ShutdownDone());
}

TEST_F(SlotDialogsUiTest, ViewSwitchCyclesOverTheBlockFile)
{
    Settings("TestStation=RDTResult\r\n");
    qtest::SlotFileBuilder builder;
    // The early count 3 and the later count 1 for the same place are shown together in one cell as
    // "3 / 1".
    builder.AddRdtRecord().SetEarlyBad(2, 0, 0, 3).SetLaterBad(2, 0, 0, 1);
    // The first number, 10, is found in row 2 of the second table, 1785, while the 2 of the record
    // above is in row 2 of table 1784.
    builder.AddScanRecord().SetEarlyBad(10, 1, 1, 4);
    // The file is named after the slot in the request and must exist before the dialog is made,
    // since the first view is checked right after construction.
    builder.WriteTo(Folder() / "program" / "Configuration" / "Temp" / "#4.bin");
    CPropertyPage_MVMP::TestMessageRequest request;
    request.slot = 4;
    request.rdtResultStation = true;
    // The message is split after 40 characters: the 40 letters a fill the first part, and the
    // single b is left for label 1793.
    request.errorMessage = std::string(40, 'a') + "b";
    CTestMessageDlg dialog(request);
    auto cell = [&](int id, int row, int column) {
        return Child<QTableWidget>(&dialog, id)->item(row, column)->text();
    };
    EXPECT_EQ(Child<QLabel>(&dialog, 1795)->text(), "RDT");
    EXPECT_EQ(cell(1784, 2, 2), "3 / 1");
    EXPECT_EQ(Child<QLabel>(&dialog, 1793)->text(), "b");
    // Each press goes one view on, and the third is back at the start: RDT, Scan 1, Scan 2, RDT.
    Child<QPushButton>(&dialog, 1272)->click();
    EXPECT_EQ(Child<QLabel>(&dialog, 1795)->text(), "Scan 1 (Early Bad)");
    EXPECT_EQ(cell(1785, 2, 3), "4 / 0");
    Child<QPushButton>(&dialog, 1272)->click();
    EXPECT_EQ(Child<QLabel>(&dialog, 1795)->text(), "Scan 2 (All Bad)");
    // This view shows a single number in the cell, not an early and later pair.
    EXPECT_EQ(cell(1785, 2, 1), "0");
    Child<QPushButton>(&dialog, 1272)->click();
    EXPECT_EQ(Child<QLabel>(&dialog, 1795)->text(), "RDT");
}

TEST_F(SlotDialogsUiTest, OpenFileAndFolderGoThroughTheOpener)
{
    std::vector<std::pair<std::string, std::string>> calls;
    // The hook is shared, and the replacement captures a local vector, so the old opener is put
    // back before the test ends.
    const DesktopOpener saved = DesktopOpenerHook();
    DesktopOpenerHook() = [&](const std::string& verb, const std::string& path) {
        calls.emplace_back(verb, path);
        return true;
    };
    CPropertyPage_MVMP::TestMessageRequest request;
    request.slot = 1;
    // Both paths must reach the opener exactly as given, with mixed separators and the trailing
    // backslash kept. Button 3 opens the file and button 4 explores the folder.
    request.reportFile = ".\\r.txt";
    request.reportFolder = "/x\\D_Reports\\";
    CTestMessageDlg dialog(request);
    Child<QPushButton>(&dialog, 3)->click();
    Child<QPushButton>(&dialog, 4)->click();
    DesktopOpenerHook() = saved;
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"open", ".\\r.txt"},
                                                                       {"explore", "/x\\D_Reports\\"}}));
}

TEST_F(SlotDialogsUiTest, ErrorCodeListShowsTheFile)
{
    // Columns are split at tabs. The second line has none: it still takes a row, but its first
    // column stays empty.
    WriteFile("Configuration/System/ErrorCodeList.txt", "F_x02\tFlash ID\t-\r\nheading\r\n");
    CErrorCodeListDlg dialog;
    ASSERT_EQ(dialog.List()->rowCount(), 2);
    EXPECT_EQ(dialog.List()->item(0, 1)->text(), "Flash ID");
    EXPECT_EQ(dialog.List()->item(1, 0)->text(), "");
}

class BarCodeUiTest : public SlotDialogsUiTest {
protected:
    // The same file that the tests write as "sn.ini", named here in the program's own path style.
    std::string File() const { return ".\\sn.ini"; }
};

TEST_F(BarCodeUiTest, EmptyPresentPortsAreNamedAndNothingIsWritten)
{
    qtest::ScriptedAnswerer answers;
    WriteFile("sn.ini", "[General Info]\r\nPort_No1=OLD\r\n");
    // The function tells which ports are present: 1, 3 and 7. Only these must have a number; the
    // other empty ports are not named in the message.
    CSNBarCodeDlg dialog([](int port) { return port == 1 || port == 3 || port == 7; }, File());
    dialog.PortEdit(1)->setText("1234");
    // Port 1 is filled but 3 and 7 are not, so one message names both and the save stops before
    // any write: the file still holds OLD.
    dialog.OnSave();
    ASSERT_EQ(answers.Count(), 1u);
    EXPECT_EQ(answers.Messages()[0].text, "Serial Numbers Empty \r\n Port:3 7 ");
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No1", "", 40, File()), "OLD");
    dialog.PortEdit(3)->setText("5");
    // Numbers of present ports are filled with zeros on the left to 12 characters: "1234" gets
    // eight zeros and "5" eleven. This one has 13 and is kept whole.
    dialog.PortEdit(7)->setText("ABCDEFGHIJKLM");
    dialog.PortEdit(9)->setText("99");   // absent: not padded
    dialog.OnSave();
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No1", "", 40, File()), "000000001234");
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No3", "", 40, File()), "000000000005");
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No7", "", 40, File()), "ABCDEFGHIJKLM");
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No9", "", 40, File()), "99");
}

TEST_F(BarCodeUiTest, EnterMovesOnAndNeverCloses)
{
    CSNBarCodeDlg dialog([](int) { return false; }, File());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Starts one port before the last, so the first Return shows the move and the second shows
    // what happens at the end.
    dialog.PortEdit(23)->setFocus();
    ASSERT_SOON_EQ(dialog.FocusedPort(), 23);
    QTest::keyClick(dialog.PortEdit(23), Qt::Key_Return);
    ASSERT_SOON_EQ(dialog.FocusedPort(), 24);
    QTest::keyClick(dialog.PortEdit(24), Qt::Key_Return);
    // After the last port the focus stays where it is and does not go round to port 1.
    EXPECT_EQ(dialog.FocusedPort(), 24);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(dialog.PortEdit(24), QString(21, 'x'));
    EXPECT_EQ(dialog.PortEdit(24)->text(), QString(20, 'x'));
    // The ids are not one unbroken run: counting on from 1842 for port 2 would give 1864 for port
    // 24, but it is 1867. Use PortEditId rather than adding to a first id.
    EXPECT_EQ(CSNBarCodeDlg::PortEditId(2), 1842);
    EXPECT_EQ(CSNBarCodeDlg::PortEditId(24), 1867);
    EXPECT_EQ(dialog.PortEdit(24)->objectName(), "1867");
}

// A stored code longer than the typing limit (written by another tool or by
// hand) is shown and saved whole; only typing stops at 20 characters.
TEST_F(BarCodeUiTest, AStoredCodeLongerThanTheLimitStaysWhole)
{
    const std::string longCode(24, '7');
    WriteFile("sn.ini", "[General Info]\r\nPort_No1=" + longCode + "\r\n");
    CSNBarCodeDlg dialog([](int port) { return port == 1; }, File());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QLineEdit* edit = dialog.PortEdit(1);
    EXPECT_EQ(edit->text(), QString::fromStdString(longCode));
    // The cursor is put at the end, where the 24 characters already exceed the limit, so neither
    // digit is taken.
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, "12");
    EXPECT_EQ(edit->text(), QString::fromStdString(longCode));
    // At 24 characters the code is past the padding width of 12, so it is saved unchanged; the
    // read size of 40 leaves room to see a wrong length.
    dialog.OnSave();
    EXPECT_EQ(qp::IniReadString("General Info", "Port_No1", "", 40, File()), longCode);
    edit->selectAll();
    QTest::keyClicks(edit, QString(22, 'a'));
    EXPECT_EQ(edit->text(), QString(20, 'a'));
}

TEST_F(BarCodeUiTest, ResetThenCancelLeavesTheFile)
{
    // The spaces around the value are dropped for display, but they let the last check notice a
    // rewrite of the file, even one with the same value.
    WriteFile("sn.ini", "[General Info]\r\nPort_No2=  KEEP  \r\n");
    CSNBarCodeDlg dialog([](int) { return true; }, File());
    EXPECT_EQ(dialog.PortEdit(2)->text(), "KEEP");
    // In this dialog button 1272 clears the edits only, and button 2 leaves without saving, so the
    // file must match byte for byte.
    Child<QPushButton>(&dialog, 1272)->click();
    EXPECT_EQ(dialog.PortEdit(2)->text(), "");
    Child<QPushButton>(&dialog, 2)->click();
    EXPECT_EQ(ReadFile("sn.ini"), "[General Info]\r\nPort_No2=  KEEP  \r\n");
}

}  // namespace
