#pragma once
// The start-up of quillon: the storage backend, the main window with the
// pages of the page set, the port-mapping library loader, the transport
// mode, the modal run and, at its end, every thread joined and the loader
// freed. main() only calls RunQuillon.
#include <memory>
#include <string>

namespace qp {
class FolderLock;
}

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

// The lock file of a station folder and the exit code of a program refused
// because another one works in the folder.
inline constexpr const char* kStationLockName = "quillon.lock";
inline constexpr int kStationInUseExit = 3;

// Takes the station folder's lock (any spelling or link of the folder is the
// same lock; a killed holder frees it at once). When another program holds
// it: the folder's real path is told on stderr and, with `showWindow`, in a
// message box; null is returned.
std::unique_ptr<qp::FolderLock> LockStationFolder(const std::string& folder, bool showWindow);

// The whole program after the QApplication exists; `stationFolder` (may be
// empty: the working folder) is where the settings are; it is the program's
// folder as well unless QUILLON_PROGRAM_FOLDER is set. It holds the station
// folder's lock while it runs and first removes the temporary files that
// killed settings writers left in the station's folders. Returns the exit
// code (kStationInUseExit when another program has the folder).
int RunQuillon(const std::string& stationFolder);

}  // namespace app
