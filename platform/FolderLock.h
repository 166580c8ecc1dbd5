#pragma once
// One program per folder: an flock on a lock file inside the folder, held by
// an open file for as long as the holder lives. The kernel drops it when the
// process ends in any way (a kill, a crash), so a lock is never left stale,
// and a folder reached through another spelling or a link is the same file,
// so the same lock.
//
// Paths here are file-system paths (already mapped, see Path.h).
#include <memory>
#include <string>

namespace qp {

class FolderLock {
public:
    enum class Outcome { Taken, Busy, Failed };

    // Takes the lock on `<folder>/<lockName>` without waiting. Taken: the
    // lock is held until the object goes. Busy: another open file (another
    // program, or another holder in this one) has it. Failed: the lock file
    // cannot be made or locked (error says why).
    static std::unique_ptr<FolderLock> TryTake(const std::string& folder, const std::string& lockName,
                                               Outcome& outcome, std::string& error);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // The folder's real path (links resolved), as the operator should be told.
    const std::string& Folder() const { return folder_; }

    // The real path of `folder` and the process id the holder of its lock
    // wrote into the lock file (0 when none can be read).
    static std::string RealFolder(const std::string& folder);
    static long HolderProcess(const std::string& folder, const std::string& lockName);

private:
    FolderLock(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}
    int fd_;
    std::string folder_;
};

}  // namespace qp
