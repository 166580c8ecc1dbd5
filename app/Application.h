#pragma once
// The start-up of quillon: the storage backend, the main window with the
// pages of the page set, the port-mapping library loader, the transport
// mode, the modal run and, at its end, every thread joined and the loader
// freed. main() only calls RunQuillon.
#include <memory>
#include <string>

namespace sim {
class World;
}

namespace app {

// Installs the backend named by QUILLON_BACKEND: `sim` (also when unset; the
// port topology goes below the station folder, and QUILLON_SYSFS_ROOT is set
// to it when unset) or `linux`. False with the reason otherwise.
bool InstallStorageBackend(std::string& error);

// The simulated world InstallStorageBackend installed (null on the linux
// backend), so a test can look at the drives after a run.
std::shared_ptr<sim::World> SimulatedWorld();

// The whole program after the QApplication exists; `stationFolder` (may be
// empty: the working folder) is where the settings are; it is the program's
// folder as well unless QUILLON_PROGRAM_FOLDER is set. Returns the exit code.
int RunQuillon(const std::string& stationFolder);

}  // namespace app
