#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Format.h"

namespace qp {

std::string FolderLock::RealFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return folder;
    std::string out = real;
    std::free(real);
    return out;
}

std::unique_ptr<FolderLock> FolderLock::TryTake(const std::string& folder, const std::string& lockName,
                                                Outcome& outcome, std::string& error) {
    const std::string real = RealFolder(folder);
    const std::string path = real + "/" + lockName;
    // O_NOFOLLOW: a lock file that is a link would put the lock on some other
    // folder's file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        outcome = Outcome::Failed;
        error = "open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(fd);
        outcome = cause == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
        error = "lock " + path + ": " + std::strerror(cause);
        return nullptr;
    }
    // The holder's process id, for the message of a refused second program;
    // only a help, the lock itself is the flock.
    const std::string pid = Format("%ld\n", static_cast<long>(::getpid()));
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    outcome = Outcome::Taken;
    return std::unique_ptr<FolderLock>(new FolderLock(fd, real));
}

long FolderLock::HolderProcess(const std::string& folder, const std::string& lockName) {
    const std::string path = RealFolder(folder) + "/" + lockName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return 0;
    return std::strtol(text, nullptr, 10);
}

FolderLock::~FolderLock() {
    ::close(fd_);
}

}  // namespace qp
