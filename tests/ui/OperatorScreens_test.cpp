// What the operator sees of a failed slot, at the two screen sizes of the
// line: the production page (no caption cut), the Test Message dialog of the
// failed slot (its rows from the slot's board, every caption there) and the
// Error Code List (no column narrower than its header). Each is grabbed into
// a PNG (in QUILLON_SCREENSHOT_DIR, else the build folder) to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "flows/SlotBoard.h"
#include "platform/OperatorMessage.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/OperatorMessageBox.h"
#include "ui/ProductionPageWidget.h"
#include "ui/dialogs/SlotDialogs.h"
#include "ui/production/SlotDialogs.h"
#include "tests/support/QtSoon.h"

using namespace production;

namespace {

QString ScreenshotFolder()
{
    const char* dir = std::getenv("QUILLON_SCREENSHOT_DIR");
    // A variable that is set but empty counts as unset and gives the build's default folder.
    return dir && *dir ? QString::fromLocal8Bit(dir) : QString(QUILLON_SCREENSHOT_DEFAULT_DIR);
}

void Save(QWidget& widget, const QString& name)
{
    // mkpath also succeeds when the folder is already there, so each call may repeat it.
    QDir().mkpath(ScreenshotFolder());
    const QString file = ScreenshotFolder() + "/" + name;
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

// The text a control shows on one line and the room it has for it.
struct Shown {
    QString text;
    int room = 0;
};

// Gives nullopt for a control that is not measured, and the caller skips it. The order of the
// casts does not matter, since no widget is of two of these classes.
std::optional<Shown> ShownText(QWidget* w)
{
    // Wrapped labels and labels holding a picture have no single line to measure and fall through
    // to nullopt. The label's margin takes room on both sides, hence twice: 100 pixels with a
    // margin of 3 leave 94.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && label->pixmap().isNull())
        return Shown{label->text(), label->contentsRect().width() - 2 * label->margin()};
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // The style needs the box's own state and rectangle to work out the part left for the text
        // beside the check mark.
        QStyleOptionButton option;
        option.initFrom(box);
        return Shown{box->text(), box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width()};
    }
    // A push button is given its whole width less 4 pixels, so one 80 wide has room for 76.
    if (auto* button = qobject_cast<QPushButton*>(w))
        return Shown{button->text(), button->width() - 4};
    return std::nullopt;
}

// Every caption shown on `root` whole at its font.
void ExpectNoCaptionCut(QWidget* root)
{
    // findChildren goes down through all levels, but `root` itself is not among the results.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Hidden controls are passed over because nobody sees their text; the machine notice is
        // exempt by its object name.
        if (!w->isVisible() || w->objectName() == "machineNotice")
            continue;
        const auto shown = ShownText(w);
        // horizontalAdvance measures a single line, so a caption with a line break would give a
        // meaningless width.
        if (!shown || shown->text.isEmpty() || shown->text.contains('\n'))
            continue;
        // Measured in the control's own font, as fonts may differ between controls. A caption
        // exactly as wide as its room still passes.
        const int needed = w->fontMetrics().horizontalAdvance(shown->text);
        EXPECT_LE(needed, shown->room) << "control " << w->objectName().toStdString() << " \""
                                       << shown->text.toStdString() << "\"";
    }
}

class OperatorScreensTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        // The folders must exist before the copies below, because copy_file does not create them
        // and throws when it fails.
        std::filesystem::create_directories(Folder() / "drive_c");
        std::filesystem::create_directories(Folder() / "Configuration/System");
        for (const char* file : {"ENG.ini", "ErrorCodeList.txt"})
            std::filesystem::copy_file(std::filesystem::path(QUILLON_DEMO_DIR) / "Configuration/System" / file,
                                       Folder() / "Configuration/System" / file,
                                       std::filesystem::copy_options::overwrite_existing);
        // 24 slots, so that slot 19, the one made to fail, is on the page.
        Settings("Language=1\r\nSlotNumber=24\r\nTestStation=MP\r\nDoMPAutoRun=0\r\n");
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=DEMO\r\n");
        WriteFile("paramFDB.ini", "[Flash Info]\r\nFlh_Capacity=512\r\n");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=PC01\r\n");
    }
    // The boards are reached through a global lookup and outlive the window, so the failure texts
    // of slot 19 would still be there for a later test. The board may be absent if no test step
    // created it.
    void TearDown() override
    {
        if (SlotBoard* board = GetSlotBoard(19))
            board->SetStatusTexts("", "", "");
    }
};

struct Size {
    int width, height;
};

TEST_F(OperatorScreensTest, AFailedSlotOnThePageItsDialogAndTheErrorList)
{
    // Each size gets a window of its own, built, measured and shut down within one pass, so no
    // layout carries over from the other size.
    for (const Size size : {Size{1366, 768}, Size{1920, 1080}}) {
        const QString tag = QString("%1x%2").arg(size.width).arg(size.height);
        SCOPED_TRACE(tag.toStdString());
        CPropertySheetWithLogoDlg window("MV SSD MP Tool 2.0a", 0x6D);
        window.resize(size.width, size.height);
        window.show();
        CProductionPageWidget* page = window.ProductionPage();
        // Control positions and visibility mean nothing before the layout has run, so everything
        // below waits for it.
        ASSERT_SOON(page->Page().LayoutDone);
        QApplication::processEvents();
        // Slot 19 failed as the IC check fails it; the others passed.
        for (int slot = 1; slot <= 24; ++slot) {
            SlotBoard* board = GetSlotBoard(slot);
            ASSERT_NE(board, nullptr);
            // The display is attached before any colour or text is set, so that the calls below
            // reach the page.
            board->SetDisplay(page->SlotDisplay(slot));
            if (slot == 19) {
                // Text colour first, background second, both 0xBBGGRR: black on red here, black on
                // green for the slots that pass.
                board->SetStatusColors(0x000000, 0x0000FF);
                board->SetStatusText("0x42B*IC ver error!!");
                // The dialog shows these three in another order: "Error" is its first row, then
                // the code, then the message.
                board->SetStatusTexts("0x42B", "IC ver error!!", "Error");
            } else {
                board->SetStatusColors(0x000000, 0x00FF00);
                board->SetStatusText("Pass*240GB");
                board->SetStatusTexts("", "", "Pass");
            }
        }
        // qWait keeps the event loop running, so updates still queued for the page are applied
        // before it is measured and grabbed.
        QTest::qWait(100);
        ExpectNoCaptionCut(page);
        Save(window, "production-page-" + tag + ".png");

        // The failed slot's dialog: its rows filled from the board, every
        // caption there though the language file may lack them.
        QStringList rows;
        QStringList captions;
        // The click on the slot button below does not return while the modal dialog is open. All
        // work on the dialog therefore runs from this timer, inside the dialog's own event loop,
        // and the timer must be started before the click.
        QTimer dialogStep;
        QObject::connect(&dialogStep, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CTestMessageDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the qWait below: that wait runs events, and a 10 ms timer would enter
            // this function again during its 50 ms.
            dialogStep.stop();
            dialog->resize(std::min(640, size.width), std::min(560, size.height));
            QTest::qWait(50);
            // Controls are found by their numeric id, which is their object name. 1790 to 1792
            // hold the values, 1787 to 1789 the captions beside them.
            for (int id : {1790, 1791, 1792})
                rows << dialog->findChild<QLabel*>(QString::number(id))->text();
            for (int id : {1787, 1788, 1789})
                captions << dialog->findChild<QLabel*>(QString::number(id))->text();
            for (int id : {3, 4})
                captions << dialog->findChild<QPushButton*>(QString::number(id))->text();
            captions << dialog->findChild<QGroupBox*>("1794")->title();
            ExpectNoCaptionCut(dialog);
            Save(*dialog, "test-message-" + tag + ".png");
            // Ends the modal dialog, which lets the click on the slot button return.
            dialog->findChild<QPushButton*>("2")->click();
        });
        dialogStep.start(10);
        // Button ids count from 0, so slot 19 is the first id plus 18.
        static_cast<QAbstractButton*>(page->ControlWidget(kSlotButtonFirst + 18))->click();
        EXPECT_EQ(rows, (QStringList{"Error", "0x42B", "IC ver error!!"}));
        // Three labels, two buttons and the group title make six. Without this check the loop
        // below would also pass on an empty list.
        ASSERT_EQ(captions.size(), 6);
        for (const QString& caption : captions)
            EXPECT_FALSE(caption.isEmpty()) << captions.join('|').toStdString();

        // The error list, as the "Error List" button opens it.
        CErrorCodeListDlg list(&window);
        list.resize(std::min(700, size.width), std::min(500, size.height));
        list.show();
        QTest::qWait(50);
        QHeaderView* header = list.List()->horizontalHeader();
        for (int column = 0; column < 3; ++column) {
            const QString title = list.List()->horizontalHeaderItem(column)->text();
            EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(title)) << column;
        }
        // The codes read whole, not as "…".
        ASSERT_GT(list.List()->rowCount(), 300);
        // Only the code in the first row is measured, in the font of the list and not that of the
        // header.
        const int codeWidth = list.List()->fontMetrics().horizontalAdvance(list.List()->item(0, 0)->text());
        EXPECT_GE(header->sectionSize(0), codeWidth);
        Save(list, "error-code-list-" + tag + ".png");
        list.close();

        // Closing only starts the shutdown; the window must stay alive until it reports that it is
        // done.
        window.close();
        ASSERT_SOON(window.ShutdownDone());
        // The displays belong to the page, which goes away with the window at the end of this
        // pass. The boards stay, so they must let go of them first.
        for (int slot = 1; slot <= 24; ++slot)
            GetSlotBoard(slot)->SetDisplay(nullptr);
    }
}

// With no program to open them, Open File and Open Folder say so.
TEST_F(OperatorScreensTest, OpenFileAndFolderSayWhenNothingCanOpenThem)
{
    // The opener is one global hook, so it is saved here and put back before the checks that could
    // leave the test early.
    const DesktopOpener saved = DesktopOpenerHook();
    // Refuses every request, which forces the error path and starts no desktop program.
    DesktopOpenerHook() = [](const std::string&, const std::string&) { return false; };
    std::vector<qp::OperatorMessage> told;
    // Records each message and answers at once, so no box opens. It refers to the local `told` and
    // has to be removed before that goes out of scope.
    qp::SetMessageAnswerer([&](const qp::OperatorMessage& message) {
        told.push_back(message);
        return qp::MessageAnswer::Ok;
    });
    CPropertyPage_MVMP::TestMessageRequest request;
    request.slot = 2;
    request.reportFile = ".\\r.txt";
    request.reportFolder = ".\\D_Reports\\";
    // A language file without the dialog's section: the built-in captions.
    WriteFile("Configuration/System/ENG.ini", "[Main Function]\r\nIDC_BTN_SCAN_MV=Scan\r\n");
    // Built only after the language file has been replaced, and never shown: click() runs the
    // handlers of a hidden button as well.
    CTestMessageDlg dialog(request);
    EXPECT_EQ(dialog.findChild<QPushButton*>("3")->text(), "Open File");
    EXPECT_EQ(dialog.findChild<QPushButton*>("4")->text(), "Open Folder");
    EXPECT_EQ(dialog.findChild<QLabel*>("1789")->text(), "Error Message:");
    dialog.findChild<QPushButton*>("3")->click();
    dialog.findChild<QPushButton*>("4")->click();
    qp::SetMessageAnswerer({});
    DesktopOpenerHook() = saved;
    // Both messages must have arrived before they are indexed, the file first and the folder
    // second, as clicked.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].text.starts_with("Cannot open the report file ")) << told[0].text;
    EXPECT_NE(told[0].text.find("r.txt"), std::string::npos) << told[0].text;
    EXPECT_TRUE(told[1].text.starts_with("Cannot open the report folder ")) << told[1].text;
}

// In machine mode a message from a worker shows no box: the page's notice
// tells it and the worker goes on at once with the unattended answer.
TEST_F(OperatorScreensTest, MachineModeMessagesBecomeTheNoticeOnThePage)
{
    Settings("Language=1\r\nSlotNumber=24\r\nTestStation=MP\r\nSemiAutoMachine=1\r\n[TCPIP]\r\nPort=0\r\n");
    // The answerer that can open real boxes is installed on purpose, so the missing box below is
    // due to machine mode.
    qui::InstallMessageBoxAnswerer();
    CPropertySheetWithLogoDlg window("MV SSD MP Tool 2.0a", 0x01);
    window.resize(1366, 768);
    window.show();
    CProductionPageWidget* page = window.ProductionPage();
    ASSERT_SOON(page->Page().LayoutDone);
    // Starts as Cancel, so that an Ok afterwards can only come from the call.
    qp::MessageAnswer answer = qp::MessageAnswer::Cancel;
    std::thread worker([&] {
        answer = qp::ShowOperatorMessage("Cannot write .\\DEMO\\MP\\Total_Init.log (disk full).", "Report folder",
                                         qp::MessageButtons::Ok, qp::MessageIcon::Error);
    });
    // The GUI thread handles no events during the join. If the message needed it for an answer,
    // both threads would wait for each other and the test would hang here.
    worker.join();   // no box waited for anyone
    EXPECT_EQ(answer, qp::MessageAnswer::Ok);
    // The worker's message reaches the page only once events run again, so the notice is polled
    // for.
    ASSERT_SOON(page->Notice()->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(page->Notice()->text().contains("Total_Init.log (disk full)")) << page->Notice()->text().toStdString();
    // The geometry is relative to the page, so it is compared with a rectangle that starts at 0,0.
    // The notice must neither leave the page nor cover Start.
    const QRect notice = page->Notice()->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), page->size()).contains(notice));
    EXPECT_FALSE(notice.intersects(page->ControlWidget(kStart)->geometry()));
    Save(window, "machine-notice-1366x768.png");
    window.close();
    ASSERT_SOON(window.ShutdownDone());
    qp::SetMessageAnswerer({});
}

}  // namespace
