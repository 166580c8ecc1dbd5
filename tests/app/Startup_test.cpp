// quillon's start-up in-process, offscreen, from a temporary station folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/Application.h"
#include "app/RunOptions.h"
#include "platform/FolderLock.h"
#include "platform/Format.h"
#include "foundation/Globals.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"

namespace {

// Runs the whole program inside the test process through RunQuillon, which returns only when the
// start-up is refused or the main window closes. A repeating 10 ms timer plays the operator
// meanwhile: it answers message boxes, waits for the window to be laid out, copies what it sees
// into locals and closes it. The checks follow once RunQuillon has returned. The settings files
// must be written before that call, and process-wide values such as UsbBridgeMode and
// CurrentRunOptions are put back by hand, since they outlive a run.
class StartupTest : public qtest::TempFolderTest {
protected:
    // Members rather than locals, so they cover the whole test body, including the first test's
    // look at QUILLON_SYSFS_ROOT after the run.
    qtest::ScopedEnv backend_{"QUILLON_BACKEND", std::nullopt};
    qtest::ScopedEnv sysfs_{"QUILLON_SYSFS_ROOT", std::nullopt};
    qtest::ScopedEnv world_{"QUILLON_SIM_WORLD", std::nullopt};
};

// Gives null before the window is shown and again once it is closed, so timer callbacks must check
// the result on every tick.
CPropertySheetWithLogoDlg* MainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<CPropertySheetWithLogoDlg*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

TEST_F(StartupTest, StartsOnTheSimulatorWithoutThePortMappingLibrary)
{
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nBuildVersion=1.2\r\nMV_U2A=0\r\nSlotNumber=24\r\n");
    // A settings write killed before its rename left its temporary file.
    const pid_t dead = ::fork();
    // _exit skips the exit handlers and buffers the child inherited from the test program. The
    // parent's waitpid then reaps it, so the number belongs to no process, not even a zombie:
    // child 4321 gives "MPToolSetting.ini.~4321-3.tmp".
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string leftover = qp::Format("Configuration/System/MPToolSetting.ini.~%d-3.tmp", static_cast<int>(dead));
    WriteFile(leftover, "[General Info]\r\n");
    QStringList messages;
    QString title;
    QStringList tabs;
    int slotCount = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Boxes come first because a modal one holds up the start-up. Its own event loop still
        // delivers this timer, and the click ends that loop; the next tick looks afresh.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        CPropertySheetWithLogoDlg* window = MainWindow();
        // Without the ShuttingDown check, a tick arriving after close() could append the tab
        // titles a second time.
        if (!window || !window->ProductionPage()->Page().LayoutDone || window->ShuttingDown())
            return;
        title = window->windowTitle();
        for (int i = 0; i < window->Tabs()->count(); ++i)
            tabs << window->Tabs()->tabText(i);
        slotCount = window->ProductionPage()->Page().SlotCount;
        window->close();
    });
    driver.start(10);
    EXPECT_EQ(app::RunQuillon(""), 0);
    driver.stop();

    EXPECT_EQ(messages, QStringList{"ghDLL_Tallis is NULL"});
    // The 1.2 is the BuildVersion written above, just as the 24 slots below come from SlotNumber.
    EXPECT_EQ(title, "MV SSD MP Tool 1.2");
    EXPECT_EQ(tabs, (QStringList{"Main Function", "Set Param(new)", "Set BinLevel", "LaterBad Result", "Bad Table"}));
    EXPECT_EQ(slotCount, 24);
    EXPECT_EQ(UsbBridgeMode.load(), 0);
    // The simulated port topology lies under the station folder.
    const char* root = std::getenv("QUILLON_SYSFS_ROOT");
    // Fatal, because building a path from a null pointer below would be undefined.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::filesystem::path(root), Folder() / "Configuration" / "Simulator" / "sysfs");
    EXPECT_FALSE(std::filesystem::is_empty(root));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // The station folder's lock went with the program.
    EXPECT_NE(app::LockStationFolder(Folder().string(), false), nullptr);
    UsbBridgeMode = 1;
}

// With page-set bit 0x2 the Set Param tab opens on the simulator: its page
// laid out, loaded for the station, read-only, the scan state ended.
TEST_F(StartupTest, SetParamTabOpens)
{
    WriteFile("Configuration/System/MPToolSetting.ini",
              "[General Info]\r\nMV_U2A=0\r\nSlotNumber=24\r\nTestStation=MP\r\n[OP Setting]\r\nSetUIPage=03\r\n");
    // The page loads it when it is shown (a missing file is a message box,
    // which the driver below could not answer from inside its own tick).
    WriteFile("param.ini", "[Device Info]\r\nMP_BoardType=0\r\n");
    QStringList tabs;
    QString pageName;
    // Each flag starts as the opposite of what is expected, so a control that findChild does not
    // find fails the test instead of passing unnoticed.
    bool boardTypeShown = false, boardTypeEnabled = true, editEnabled = false;
    int scanState = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        CPropertySheetWithLogoDlg* window = MainWindow();
        if (!window || !window->ProductionPage()->Page().LayoutDone || window->ShuttingDown())
            return;
        // Takes two ticks: the first switches to the tab and returns to the event loop so the page
        // can settle, a later one finds index 1 current and reads it.
        if (window->Tabs()->currentIndex() != 1) {
            window->Tabs()->setCurrentIndex(1);
            return;
        }
        for (int i = 0; i < window->Tabs()->count(); ++i)
            tabs << window->Tabs()->tabText(i);
        QWidget* page = window->Tabs()->currentWidget();
        pageName = page->objectName();
        if (QWidget* board = page->findChild<QWidget*>("1891")) {
            boardTypeShown = board->isVisible();
            boardTypeEnabled = board->isEnabled();
        }
        // A Qt widget counts as enabled only if its parents are too, so this one being enabled
        // while 1891 is not shows that the page was not simply disabled as a whole.
        if (QWidget* edit = page->findChild<QWidget*>("1507"))
            editEnabled = edit->isEnabled();
        scanState = ScanState.load();
        window->close();
    });
    driver.start(10);
    EXPECT_EQ(app::RunQuillon(""), 0);
    driver.stop();

    EXPECT_EQ(tabs, (QStringList{"Main Function", "Set Param"}));
    EXPECT_EQ(pageName, "106");
    EXPECT_TRUE(boardTypeShown);
    EXPECT_FALSE(boardTypeEnabled);
    EXPECT_TRUE(editEnabled);
    EXPECT_EQ(scanState, 2);
    UsbBridgeMode = 1;
}

// Another program holds the station folder, here taken through a link to it.
class StationInUseTest : public StartupTest {
protected:
    void SetUp() override
    {
        // The link stands beside the temporary folder, not in it: "/tmp/x" gets "/tmp/x-link".
        std::filesystem::create_directory_symlink(Folder(), link_);
        qp::FolderLock::Outcome outcome{};
        std::string error;
        holder_ = qp::FolderLock::TryTake(link_.string(), app::kStationLockName, outcome, error);
        // A fatal failure in SetUp skips the test body, which would otherwise start the full
        // program with nobody holding the folder.
        ASSERT_TRUE(holder_) << error;
    }
    // Removes the link itself, not the folder it points to.
    void TearDown() override { std::filesystem::remove(link_); }

    qtest::ScopedEnv programFolder_{"QUILLON_PROGRAM_FOLDER", std::nullopt};
    std::filesystem::path link_ = Folder().string() + "-link";
    // Declared last and so destroyed first: the lock lasts through the test body and TearDown, and
    // goes before the base fixture does.
    std::unique_ptr<qp::FolderLock> holder_;
};

TEST_F(StationInUseTest, ASecondProgramIsToldWhichFolderIsInUse)
{
    QStringList messages;
    QTimer driver;
    // Only answers boxes and closes no window: after a refusal RunQuillon returns by itself once
    // OK is clicked.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    driver.start(10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(app::RunQuillon(""), app::kStationInUseExit);
    testing::internal::GetCapturedStderr();
    driver.stop();
    ASSERT_EQ(messages.size(), 1);
    // The lock was taken through the link, yet the message must name the resolved folder.
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(std::filesystem::canonical(Folder()).string())))
        << messages[0].toStdString();
    // The holder lives in this same process, so the process named is the test's own.
    EXPECT_TRUE(messages[0].contains(QString("in use by another quillon (process %1)").arg(::getpid())));
    EXPECT_EQ(MainWindow(), nullptr);
    // The first test finds this tree after a normal start; its absence shows the refusal came
    // before the simulator was set up.
    EXPECT_FALSE(std::filesystem::exists(Folder() / "Configuration" / "Simulator" / "sysfs"));
}

TEST_F(StationInUseTest, WithoutAnOperatorTheRefusalEndsTheProgramWithoutAWindow)
{
    // No timer runs here, so a modal box would hang the test; reaching the checks already shows
    // that none waited for an answer.
    app::CurrentRunOptions().quitAfterRun = true;
    testing::internal::CaptureStderr();
    const int exitCode = app::RunQuillon(link_.string());
    const std::string said = testing::internal::GetCapturedStderr();
    // Put back before the checks, so that no failure can leave the flag set for later tests.
    app::CurrentRunOptions().quitAfterRun = false;
    EXPECT_EQ(exitCode, app::kStationInUseExit);
    EXPECT_NE(said.find("The station folder " + std::filesystem::canonical(Folder()).string() + " is in use"),
              std::string::npos)
        << said;
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(StartupTest, UnknownBackendEndsWithAMessage)
{
    qtest::ScopedEnv backend("QUILLON_BACKEND", "tape");
    // An operator sees why in a window; an unattended run only on stderr.
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "--quit-after-run" : "operator");
        app::CurrentRunOptions().quitAfterRun = unattended;
        QStringList shown;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            // The unattended pass polls as well, so a box shown by mistake is recorded and closed
            // instead of blocking the run.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(10);
        testing::internal::CaptureStderr();
        EXPECT_EQ(app::RunQuillon(""), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("QUILLON_BACKEND must be"), std::string::npos);
        answerer.stop();
        // Must come before the ASSERT below, which leaves the test at once when it fails.
        app::CurrentRunOptions().quitAfterRun = false;
        if (unattended) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].contains("QUILLON_BACKEND must be")) << shown[0].toStdString();
        }
        // Lets events still queued from the ended run be handled first. Leftover top-level widgets
        // are accepted as long as they are hidden.
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    }
}

TEST_F(StartupTest, AStationFolderThatCannotBeUsedIsToldInAWindow)
{
    // A regular file exists under this name but cannot serve as a folder.
    WriteFile("not-a-folder", "a file");
    QStringList shown;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(10);
    testing::internal::CaptureStderr();
    // An unknown backend also exits with 2, so only the box text below tells the two failures
    // apart.
    EXPECT_EQ(app::RunQuillon((Folder() / "not-a-folder").string()), 2);
    testing::internal::GetCapturedStderr();
    answerer.stop();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("cannot work in the station folder")) << shown[0].toStdString();
}

}  // namespace
