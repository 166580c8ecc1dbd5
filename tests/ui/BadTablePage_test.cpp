// The Bad Table page in the main window, offscreen, on a simulated drive
// behind a USB bridge, driven by its controls' object names: the "Disk :"
// list opened and a port chosen, Get BBT with its save dialog answered,
// every change of the page made on the GUI thread, bad-table.png, and the
// window's close waiting for a running job.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "foundation/ErrorCode.h"
#include "foundation/Globals.h"
#include "foundation/ProgramHelpers.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "transport/TallisLib.h"
#include "portmap/RootDevice.h"
#include "tests/support/BinFileBuilder.h"
#include "tests/support/QtSoon.h"
#include "tests/support/RecordingBackend.h"
#include "tests/support/ScriptedAnswerer.h"
#include "tests/support/SimWorld.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BadTablePageWidget.h"
#include "ui/MainWindow.h"
#include "ui/PageHost.h"
#include "ui/QueuedSlotView.h"
#include "ui/controls/ColorEdit.h"
#include "ui/production/PortMapping.h"
#include "ui/results/PortPicker.h"

using Page = results::CPropertyPage_DBT;
namespace bf = qtest::binfile;

namespace {

// SetUp lays out the station on disk, starts a simulated drive and fills a port record that points
// at it. The settings paths, the bridge mode and the observers are program globals, so TearDown
// has to undo what would otherwise reach the next test.
class BadTablePageTest : public uitest::ControlTest {
protected:
    void SetUp() override
    {
        Settings("TestStation=MP\r\n");
        ParamIniPath.Set(".\\param.ini");
        ParamFdbIniPath.Set(".\\paramFDB.ini");
        // The firmware named here must be the file written below under fw, so the two names have
        // to change together.
        WriteFile("param.ini", "[General Info]\r\nWorkingNo=W7\r\n[Device Info]\r\nISP_MPBINCode=.\\fw\\"
                               "15002C0100MP0101.bin\r\n");
        WriteFile("PC_MAC_Address.txt", "[PC Info]\r\nMAC_Address=PC01\r\n");
        bf::WriteFileBytes(Folder() / "fw/15002C0100MP0101.bin", bf::StoredFile(bf::BuildImage(bf::ImageSpec{})));
        std::filesystem::create_directories(qp::MapPath("C:\\MP_SSD_NODE"));
        qp::IniWriteString("Port0", "PortNode", "", production::kAutoMappingPath);
        BuildErrorCodeMap();
        // One disk on port 2-1.1 with two planted bad blocks, 0:7 and 2:99. The record filled
        // below names the same port, which ties the page's choice to this drive.
        world = std::make_unique<qtest::ScopedSimWorld>(
            "[Disk 1]\nKind = Bridge\nPort = 2-1.1\nDrive = 1\nRunningCode = Flash\n"
            "Fault1 = BadBlocks blocks=0:7,2:99 category=early\n");
        // The rest of the test has no drive without this world, so a bad description stops it here
        // with the simulator's own message.
        ASSERT_TRUE(world->World()) << world->Error();
        UsbBridgeMode = 1;
        // Zeroing comes first, since it would wipe the names copied next. TotalMapping then
        // matches the one entry filled in.
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.Mapping[0].NodeName, "2-1.1");
        std::strcpy(record.Mapping[0].SymbolicLink, "/dev/sdb");
        record.TotalMapping = 1;
    }
    void TearDown() override
    {
        // The dialog script and the observer hold references to locals of the test body, which are
        // gone by now. They must be dropped before anything can call them again.
        qui::SetFileDialogScriptForTesting({});
        CQueuedSlotView::SetApplyObserverForTesting({});
        world.reset();
        std::memset(&ProgramRootDevice(), 0, sizeof(ROOT_Device));
        ParamIniPath.Clear();
        ParamFdbIniPath.Clear();
    }
    template <class T>
    static T* Named(QWidget& page, int id)
    {
        // Controls carry their numeric id as object name. A missing one is reported here but still
        // returned as null, so a caller that goes on to use it should check first.
        auto* w = page.findChild<T*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    std::unique_ptr<qtest::ScopedSimWorld> world;
    // It belongs to the fixture because the page's disk source reads it through the captured
    // fixture pointer each time it is asked.
    ROOT_Device record{};
};

TEST_F(BadTablePageTest, OpenTheListChooseAPortGetBbtAndCloseDuringAJob)
{
    // The factory below fills this in when the window builds the page, hence the null check after
    // the window is shown.
    CBadTablePageWidget* tablePage = nullptr;
    auto* window = new CPropertySheetWithLogoDlg("MV SSD MP Tool", 0x41, nullptr,
                                                 {{6, [&]() -> QWidget* { return tablePage = new CBadTablePageWidget; }}});
    window->resize(1366, 768);
    window->show();
    ASSERT_NE(tablePage, nullptr);
    EXPECT_EQ(tablePage->objectName(), "327");
    // The drives as the port-map service would enumerate them.
    tablePage->TablePage().DiskListSource = [this] {
        // The record is published before ports are picked from it, so the published ports and the
        // listed ones agree.
        production::PortMapService::Publish(record);
        return results::PickPorts(record, 1, results::PortListOrder::AsText);
    };
    // Every change of the page's widgets on the GUI thread.
    std::atomic<int> offThread{0};
    // The counter is atomic because a call from another thread is the very case it has to count.
    // It is read after each of the two jobs.
    auto onGui = [&] {
        if (QThread::currentThread() != qApp->thread())
            ++offThread;
    };
    CQueuedSlotView::SetApplyObserverForTesting(onGui);
    // The folder is made beforehand, as the scripted dialog just returns the path and creates
    // nothing.
    const std::string saved = (Folder() / "tables" / "drive5.txt").string();
    std::filesystem::create_directories(Folder() / "tables");
    std::atomic<int> dialogs{0};
    // The script stands in for the modal save dialog, which would wait for a user. It also checks
    // that the dialog is asked for on the GUI thread.
    qui::SetFileDialogScriptForTesting([&](qui::FileDialogKind kind, const production::PageView::FileRequest& request) {
        onGui();
        ++dialogs;
        EXPECT_EQ(kind, qui::FileDialogKind::Save);
        EXPECT_EQ(request.filter, "(*.txt)|*.txt||");
        return saved;
    });

    QTabWidget* tabs = window->Tabs();
    QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(tabs->tabText(1), "Bad Table");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    ASSERT_SOON_EQ(tabs->currentIndex(), 1);
    // The test does not create this folder itself; it has to exist once the page has been entered.
    EXPECT_TRUE(std::filesystem::is_directory(qp::MapPath(GetExeDirectory() + "\\Configuration\\BBT")));
    EXPECT_TRUE(Named<QCheckBox>(*tablePage, Page::kMvBbt)->isChecked());
    auto* list = Named<QListWidget>(*tablePage, Page::kTextList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->font().family(), "Courier New");
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] { onGui(); });

    // Get BBT without a port: nothing starts.
    auto* getBbt = Named<QPushButton>(*tablePage, Page::kGetBbt);
    QTest::mouseClick(getBbt, Qt::LeftButton);
    EXPECT_FALSE(tablePage->TablePage().Jobs().Running());

    auto* disks = Named<QComboBox>(*tablePage, Page::kDiskList);
    // The click opens the list, and opening it is what fills it from DiskListSource. The count
    // must be 1 before item 0 is read.
    QTest::mouseClick(disks, Qt::LeftButton);
    ASSERT_EQ(disks->count(), 1);
    EXPECT_EQ(disks->itemText(0), "1");
    disks->hidePopup();
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // signal is sent by hand.
    disks->setCurrentIndex(0);
    emit disks->activated(0);
    // The device index is the port number shown in the list, 1, and not the row, 0.
    EXPECT_EQ(tablePage->TablePage().DeviceIndex(), 1);

    QTest::mouseClick(getBbt, Qt::LeftButton);
    // Read straight after the click, before events run again: the controls are locked as part of
    // starting the job, while the check box stays usable.
    EXPECT_FALSE(getBbt->isEnabled());
    EXPECT_FALSE(disks->isEnabled());
    EXPECT_TRUE(Named<QCheckBox>(*tablePage, Page::kMvBbt)->isEnabled());
    auto* status = Named<CColorEdit>(*tablePage, Page::kStatus);
    // The button coming back is the sign that the job has ended; it gets up to 30 seconds.
    ASSERT_SOON_WITHIN(getBbt->isEnabled(), 30000);
    EXPECT_EQ(status->text(), "Pass(CheckSum OK, from RDT), please re-plug in!!");
    EXPECT_EQ(Named<QProgressBar>(*tablePage, Page::kProgress)->value(), 100);
    // Exactly one dialog in all, so the earlier click without a port did not open one either.
    EXPECT_EQ(dialogs.load(), 1);
    // The script answered with drive5.txt; a .dll of the same base name must lie beside it.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "tables" / "drive5.dll"));
    ASSERT_GT(list->count(), 3);
    EXPECT_NE(list->item(0)->text().toStdString().find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(offThread.load(), 0);
    uitest::ExpectShownControlsInside(*tablePage);
    QDir().mkpath(uitest::ScreenshotFolder());
    const QString file = uitest::ScreenshotFolder() + "/bad-table.png";
    ASSERT_TRUE(window->grab().save(file)) << file.toStdString();

    // Closed while a job runs: the window waits for it.
    QTest::mouseClick(disks, Qt::LeftButton);
    disks->hidePopup();
    disks->setCurrentIndex(0);
    emit disks->activated(0);
    QTest::mouseClick(Named<QPushButton>(*tablePage, Page::kEraseAll), Qt::LeftButton);
    // Without a running job the close below would prove nothing about waiting.
    ASSERT_TRUE(tablePage->TablePage().Jobs().Running());
    window->close();
    // Closing returns at once with the shutdown still open; the wait that follows lets events run
    // until the job is done.
    EXPECT_FALSE(window->ShutdownDone());
    ASSERT_SOON_WITHIN(window->ShutdownDone(), 30000);
    EXPECT_FALSE(tablePage->TablePage().Jobs().Running());
    // Status updates still in the queue are delivered before the text is read.
    QApplication::processEvents();
    EXPECT_EQ(status->text(), "Pass, please re-plug in!!");
    EXPECT_EQ(offThread.load(), 0);
    // The window goes while the locals captured by its callbacks are still alive.
    delete window;
}

}  // namespace
