#include "app/Application.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "app/RunOptions.h"
#include "foundation/Globals.h"
#include "platform/Path.h"
#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"
#include "platform/storage/Storage.h"
#include "sim/World.h"
#include "transport/TallisLib.h"
#include "ui/BinLevelPageWidget.h"
#include "ui/MainWindow.h"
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

}  // namespace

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
            std::cerr << "quillon: cannot work in the station folder " << stationFolder << ": " << ec.message()
                      << "\n";
            return 2;
        }
        // The station folder is the program's folder too (its Configuration\Temp
        // and \BBT), unless QUILLON_PROGRAM_FOLDER names another.
        const char* programFolder = std::getenv("QUILLON_PROGRAM_FOLDER");
        if (programFolder == nullptr || *programFolder == '\0')
            setenv("QUILLON_PROGRAM_FOLDER", std::filesystem::current_path(ec).c_str(), 1);
    }
    std::string error;
    if (!InstallStorageBackend(error)) {
        std::cerr << "quillon: " << error << "\n";
        return 2;
    }
    qui::InstallMessageBoxAnswerer();
    InstallScanSerialNumberAsker();

    const std::string title = production::BuildWindowTitle();
    int exitCode = 0;
    {
        CPropertySheetWithLogoDlg window(title, production::ReadPageSetMask(), nullptr,
                                         {{3, []() -> QWidget* { return new CBinLevelPageWidget; }}});
        // Loads the port-mapping library; a missing one shows its message and
        // start-up goes on.
        CTallisLib::GetInstance();
        UsbBridgeMode = production::ReadUsbBridgeMode() ? 1 : 0;
        ApplyRunOptions(window, CurrentRunOptions());   // --screenshot, --quit-after-run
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
