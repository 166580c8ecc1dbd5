#include "platform/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace qp {

namespace {

thread_local std::string lastFileError;

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::string FolderOf(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// "<name>.~<pid>-<n>.tmp": the writer's process id is in the name, so a
// later writer can tell a leftover of a dead writer from a write in flight.
std::string TempPrefix(const std::string& name) { return name + ".~"; }

uint32_t RandomTail() {
    thread_local std::mt19937 random{std::random_device{}()};
    return static_cast<uint32_t>(random());
}

bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id of a temporary name "<file>.~<pid>-<n>.tmp" (or
// "<file>.~<pid>-<n>-<random>.tmp"), 0 when `entryName` is not one.
pid_t TempFileWriter(std::string_view entryName) {
    constexpr std::string_view kSuffix = ".tmp";
    if (!entryName.ends_with(kSuffix)) return 0;
    entryName.remove_suffix(kSuffix.size());
    const std::size_t mark = entryName.rfind(".~");
    if (mark == 0 || mark == std::string_view::npos) return 0;
    std::string_view rest = entryName.substr(mark + 2);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash > 9) return 0;
    const std::string_view pidText = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
    const std::size_t second = rest.find('-');
    if (!AllDigits(pidText) || !AllDigits(rest.substr(0, second))) return 0;
    if (second != std::string_view::npos && !AllDigits(rest.substr(second + 1))) return 0;
    pid_t pid = 0;
    for (char c : pidText) pid = pid * 10 + (c - '0');
    return pid;
}

bool WriterIsGone(pid_t pid) { return pid > 0 && pid != ::getpid() && ProcessIsGone(pid); }

void RemoveDeadWritersLeftovers(const std::string& folder, const std::string& name) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const std::string prefix = TempPrefix(name);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName(entry->d_name);
        if (!entryName.starts_with(prefix) || entryName.rfind(".~") != name.size()) continue;
        if (!WriterIsGone(TempFileWriter(entryName))) continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// One folder, opened without following a link (the caller's descriptor is
// taken over and closed).
int RemoveDeadTempFilesBelow(int folderFd, int depth) {
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth <= 0) continue;
            const int sub =
                ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) removed += RemoveDeadTempFilesBelow(sub, depth - 1);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !WriterIsGone(TempFileWriter(entryName))) continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno("open folder " + folder, errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return synced || FailWithErrno("flush folder " + folder, error);
}

}  // namespace

const std::string& LastFileError() { return lastFileError; }

void SetLastFileError(std::string text) { lastFileError = std::move(text); }

bool FailWithErrno(std::string_view what, int error) {
    SetLastFileError(std::string(what) + ": " + std::strerror(error));
    return false;
}

std::string RealFilePath(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current = path;
    // Follow a link to a file to its end (a loop ends after 40 hops, as the
    // kernel's own lookup does).
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (length <= 0) break;
        const fs::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    char* folder = ::realpath(FolderOf(current).c_str(), nullptr);
    // A folder that is not there: the write will fail there, and never
    // replace a link in place of its target.
    if (folder == nullptr) return current.string();
    std::string real = folder;
    std::free(folder);
    if (real != "/") real += '/';
    return real + current.filename().string();
}

int RemoveDeadWritersTempFiles(const std::string& folder, int depth) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : RemoveDeadTempFilesBelow(fd, depth);
}

bool ReplaceFileContents(const std::string& realPath, std::string_view data, bool durable,
                         const std::function<bool()>& beforeRename) {
    static std::atomic<uint64_t> counter{0};
    const std::filesystem::path target(realPath);
    const std::string folder = FolderOf(target);
    const std::string name = target.filename().string();
    RemoveDeadWritersLeftovers(folder, name);

    struct stat old {};
    const bool hadOld = ::stat(realPath.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) return FailWithErrno(realPath, EISDIR);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // A taken name (a leftover of a writer whose process id came back) is
        // passed over with a random tail, so a run of taken names cannot stop
        // the write.
        temp = folder + "/" + TempPrefix(name) + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1)) + (attempt == 0 ? "" : "-" + std::to_string(RandomTail())) +
               ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return FailWithErrno("create " + temp, errno);
    }
    if (fd < 0) return FailWithErrno("create a temporary file in " + folder, EEXIST);

    bool ok = true;
    if (hadOld) ::fchmod(fd, old.st_mode & 07777);
    if (!WriteAll(fd, data)) ok = FailWithErrno("write " + temp, errno);
    if (ok && durable && ::fsync(fd) != 0) ok = FailWithErrno("flush " + temp, errno);
    if (::close(fd) != 0 && ok) ok = FailWithErrno("close " + temp, errno);
    if (ok && beforeRename && !beforeRename()) {
        SetLastFileError("write of " + realPath + " abandoned before the rename");
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), realPath.c_str()) != 0) ok = FailWithErrno("replace " + realPath, errno);
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is only on the disk once the folder is.
    return !durable || SyncFolder(folder);
}

namespace {

bool Append(const std::string& path, std::string_view data, bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return FailWithErrno("open " + path, errno);
    // Appenders of one file (slot threads, another program) take turns, so
    // a failed append cuts back only its own bytes. The lock goes with the
    // descriptor at close.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        return FailWithErrno("lock " + path, error);
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        return FailWithErrno("open " + path, error);
    }
    if (!WriteAll(fd, data)) {
        const int error = errno;
        // No other appender runs while the lock is held, so the size the
        // file had before this append is where it ends without the fragment.
        (void)::ftruncate(fd, before.st_size);
        ::close(fd);
        return FailWithErrno("write " + path, error);
    }
    // A flushed append answers true only once it is on the disk, as a
    // replacement does (a report line acknowledged before a power cut must
    // survive it).
    if (flush && ::fdatasync(fd) != 0) {
        const int error = errno;
        (void)::ftruncate(fd, before.st_size);
        ::close(fd);
        return FailWithErrno("flush " + path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        (void)::truncate(path.c_str(), before.st_size);
        return FailWithErrno("write " + path, error);
    }
    return true;
}

}  // namespace

bool AppendToExistingFile(const std::string& path, std::string_view data) { return Append(path, data, true); }

bool AppendToExistingFileUnflushed(const std::string& path, std::string_view data) {
    return Append(path, data, false);
}

bool FlushFileData(const std::string& path) {
    // Write access, as the appends had; a pipe in the file's place opens
    // without waiting for a reader and then fails the flush.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FailWithErrno("open " + path, errno);
    if (::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return FailWithErrno("flush " + path, error);
    }
    if (::close(fd) != 0) return FailWithErrno("flush " + path, errno);
    return true;
}

}  // namespace qp
