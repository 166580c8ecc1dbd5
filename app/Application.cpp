#include "app/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunOptions.h"
#include "foundation/Globals.h"
#include "platform/FileReplace.h"
#include "platform/FolderLock.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"
#include "platform/storage/Storage.h"
#include "sim/World.h"
#include "transport/TallisLib.h"
#include "ui/BinLevelPageWidget.h"
#include "ui/SetParamPageWidget.h"
#include "ui/MainWindow.h"
#include "ui/ProductionPageWidget.h"
#include "ui/OperatorMessageBox.h"
#include "ui/dialogs/ScanSerialNumberDlg.h"
#include "ui/production/DiskEvents.h"
#include "ui/production/StartupRules.h"

namespace app {

namespace {

// Where the simulator keeps its port topology for the port-mapping library.
constexpr const char* kSimulatedSysfs = ".\\Configuration\\Simulator\\sysfs";

// ---- the simulated world in use (for the end-to-end tests to read the drives)
std::shared_ptr<sim::World> gSimulatedWorld;

// Plugging and pulling in the running program: a change of the world file's
// "Drive" keys plugs or pulls the drives, and every change of presence is a
// disk event for the production page.
void InstallSimulatedDiskEvents(const std::shared_ptr<sim::World>& world)
{
    const char* chosen = std::getenv("QUILLON_SIM_WORLD");
    const std::string file = chosen && *chosen ? chosen : ".\\Configuration\\Simulator\\World.ini";
    auto lastWrite = std::make_shared<std::optional<std::filesystem::file_time_type>>();
    std::weak_ptr<sim::World> weak = world;
    production::InstallDiskChangeProbe([weak, file, lastWrite]() -> uint64_t {
        const auto w = weak.lock();
        if (!w)
            return 0;
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(qp::MapPath(file), ec);
        if (!ec && (!*lastWrite || **lastWrite != stamp)) {
            const bool first = !*lastWrite;
            *lastWrite = stamp;
            std::string error;
            if (!first && !w->ReloadPresence(file, error))
                qp::DebugOutput("World file: " + error);
        }
        return w->Generation();
    });
}

// SIGTERM and SIGINT are taken as a close of the window: the run's jobs end
// their drives and the loop's logs are written before the program ends. The
// handler only writes a byte; the window closes on the GUI thread.
int gQuitSignalPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gQuitSignalPipe[1], &byte, 1);
    errno = saved;
}

class QuitSignals {
public:
    explicit QuitSignals(QWidget& window)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gQuitSignalPipe) != 0)
            return;
        ::fcntl(gQuitSignalPipe[1], F_SETFL, O_NONBLOCK);
        m_Notifier = std::make_unique<QSocketNotifier>(gQuitSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char bytes[16];
            [[maybe_unused]] const ssize_t n = ::read(gQuitSignalPipe[0], bytes, sizeof bytes);
            qp::DebugOutput("quillon: asked to quit; the window closes after the running slots\r\n");
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_OldTerm);
        ::sigaction(SIGINT, &action, &m_OldInt);
        m_Installed = true;
    }
    ~QuitSignals()
    {
        if (m_Installed) {
            ::sigaction(SIGTERM, &m_OldTerm, nullptr);
            ::sigaction(SIGINT, &m_OldInt, nullptr);
        }
        m_Notifier.reset();
        for (int& fd : gQuitSignalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_Notifier;
    struct sigaction m_OldTerm {};
    struct sigaction m_OldInt {};
    bool m_Installed = false;
};

// The window's first place: the page's own size, at least 1024x768 where the
// screen has room, never more than the screen, centred. Usable as it is when
// no window manager maximises the window.
QRect StartingGeometry(const QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QSize size = window.sizeHint().expandedTo(QSize(1024, 768)).boundedTo(room.size());
    QRect place(QPoint(0, 0), size);
    place.moveCenter(room.center());
    return place;
}

// A start-up that cannot go on: on stderr, and in a window unless the run is
// unattended (--quit-after-run), so an operator who started the program from
// a menu learns why it did not open. Exit code 2.
int StartupFailure(const std::string& message)
{
    std::cerr << message << "\n";
    if (!CurrentRunOptions().quitAfterRun && QApplication::instance() != nullptr)
        qui::ShowMessageBox(qp::OperatorMessage{message, "quillon", qp::MessageButtons::Ok, qp::MessageIcon::Error});
    return 2;
}

// Temporary files of settings writes whose writer was killed: they sit beside
// files that may never be written again, so nothing else would remove them.
void SweepDeadWritersTempFiles(const std::string& stationFolder)
{
    std::vector<std::string> folders{stationFolder};
    if (const char* program = std::getenv("QUILLON_PROGRAM_FOLDER"); program && *program)
        folders.push_back(qp::FolderLock::RealFolder(program));
    folders.push_back(qp::FolderLock::RealFolder(qp::MapPath("C:\\MP_SSD_NODE")));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // A folder below one already swept (the default drive folders) is not
        // swept twice.
        bool inside = false;
        for (std::size_t j = 0; j < i; ++j)
            inside = inside || folders[i] == folders[j] || folders[i].starts_with(folders[j] + "/");
        if (!inside)
            qp::RemoveDeadWritersTempFiles(folders[i]);
    }
}

}  // namespace

std::unique_ptr<qp::FolderLock> LockStationFolder(const std::string& folder, bool showWindow)
{
    qp::FolderLock::Outcome outcome = qp::FolderLock::Outcome::Failed;
    std::string error;
    auto lock = qp::FolderLock::TryTake(folder, kStationLockName, outcome, error);
    if (lock)
        return lock;
    const std::string real = qp::FolderLock::RealFolder(folder);
    std::string text;
    if (outcome == qp::FolderLock::Outcome::Busy) {
        const long holder = qp::FolderLock::HolderProcess(folder, kStationLockName);
        text = "The station folder " + real + " is in use by another quillon" +
               (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
               ". Only one program may work in a station folder.";
    } else {
        text = "The station folder " + real + " cannot be locked for this program: " + error;
    }
    std::cerr << "quillon: " << text << "\n";
    if (showWindow)
        qp::ShowOperatorMessage(text, "Station folder", qp::MessageButtons::Ok, qp::MessageIcon::Error);
    return nullptr;
}

std::shared_ptr<sim::World> SimulatedWorld()
{
    return gSimulatedWorld;
}

bool InstallStorageBackend(std::string& error)
{
    const char* chosen = std::getenv("QUILLON_BACKEND");
    const std::string backend = chosen ? chosen : "";
    if (backend.empty() || backend == "sim") {
        std::string sysfs;
        const char* root = std::getenv("QUILLON_SYSFS_ROOT");
        if (!root || !*root) {
            sysfs = qp::MapPath(kSimulatedSysfs);
            std::error_code ec;
            std::filesystem::create_directories(sysfs, ec);
            // Read by the port-mapping library when it loads.
            setenv("QUILLON_SYSFS_ROOT", sysfs.c_str(), 1);
        }
        gSimulatedWorld = sim::InstallSimulation(sysfs, error);
        if (!gSimulatedWorld) {
            error = "The simulated drives could not be set up: " + error;
            return false;
        }
        InstallSimulatedDiskEvents(gSimulatedWorld);
        return true;
    }
    if (backend == "linux") {
        qp::storage::InstallBackend(std::make_shared<qp::storage::LinuxBackend>());
        production::InstallDiskChangeProbe(production::LinuxBlockDeviceProbe());
        return true;
    }
    error = "QUILLON_BACKEND must be \"sim\" or \"linux\", not \"" + backend + "\"";
    return false;
}

int RunQuillon(const std::string& stationFolder)
{
    if (!stationFolder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(stationFolder, ec);
        if (ec) {
            return StartupFailure("quillon: cannot work in the station folder " + stationFolder + ": " +
                                  ec.message());
        }
        // The station folder is the program's folder too (its Configuration\Temp
        // and \BBT), unless QUILLON_PROGRAM_FOLDER names another.
        const char* programFolder = std::getenv("QUILLON_PROGRAM_FOLDER");
        if (programFolder == nullptr || *programFolder == '\0')
            setenv("QUILLON_PROGRAM_FOLDER", std::filesystem::current_path(ec).c_str(), 1);
    }
    // One program per station folder, for the whole run: two programs would
    // write one results list, one report per slot and one port table.
    std::unique_ptr<qp::FolderLock> stationLock;
    {
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        qui::InstallMessageBoxAnswerer();
        // Unattended runs (--quit-after-run) have nobody to close a window.
        stationLock = LockStationFolder(here, !CurrentRunOptions().quitAfterRun);
        qp::SetMessageAnswerer({});
        if (!stationLock)
            return kStationInUseExit;
        SweepDeadWritersTempFiles(stationLock->Folder());
    }
    std::string error;
    if (!InstallStorageBackend(error)) {
        return StartupFailure("quillon: " + error);
    }
    qui::InstallMessageBoxAnswerer();
    InstallScanSerialNumberAsker();

    const std::string title = production::BuildWindowTitle();
    int exitCode = 0;
    {
        CPropertySheetWithLogoDlg window(title, production::ReadPageSetMask(), nullptr,
                                         {{1, []() -> QWidget* { return new CSetParamPageWidget; }},
                                          {3, []() -> QWidget* { return new CBinLevelPageWidget; }}});
        // Loads the port-mapping library; a missing one shows its message and
        // start-up goes on.
        CTallisLib::GetInstance();
        UsbBridgeMode = production::ReadUsbBridgeMode() ? 1 : 0;
        // The Set Param page's flash detection enumerates through the
        // production page's port-map service.
        if (auto* setParam = window.findChild<CSetParamPageWidget*>(); setParam && window.ProductionPage()) {
            CProductionPageWidget* production = window.ProductionPage();
            setParam->SetParamPage().EnumeratePorts = [production] { return production->Page().EnumeratePorts(); };
        }
        ApplyRunOptions(window, CurrentRunOptions());   // --screenshot, --quit-after-run
        QuitSignals quitSignals(window);
        window.setGeometry(StartingGeometry(window));
        // A window manager maximises it; without one it keeps that geometry.
        window.showMaximized();
        exitCode = QApplication::exec();
        // The window closes only after every thread has been joined.
    }
    CTallisLib::DeleteInstance();
    SetScanSerialNumberAsker({});
    qp::SetMessageAnswerer({});
    return exitCode;
}

}  // namespace app
