/*
 * Maps program path texts to file-system paths and runs the folder and file calls on them.
 * CreateFolder answers with Windows-style error numbers and the existence queries with plain
 * bools, while the copy and the write probe leave the reason for a failed system call in
 * LastFileError. Nothing is kept between calls.
 */
#include "platform/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/FileReplace.h"
#include "platform/Path.h"
#include "platform/WinError.h"

namespace qp {

namespace {
// "X:" or "X:\": the root of a drive, which exists or not but is never made here.
bool IsDriveRoot(std::string_view programPath) {
    // Stopping at two characters turns "C:\\" and "C:/" into "C:" and leaves "C:" whole.
    while (programPath.size() > 2 && (programPath.back() == '\\' || programPath.back() == '/')) {
        programPath.remove_suffix(1);
    }
    return programPath.size() == 2 && programPath[1] == ':' &&
           ((programPath[0] >= 'A' && programPath[0] <= 'Z') || (programPath[0] >= 'a' && programPath[0] <= 'z'));
}
}  // namespace

uint32_t CreateFolder(std::string_view programPath) {
    // Tested before the mkdir, which could otherwise make the folder that a missing drive maps to.
    if (IsDriveRoot(programPath)) return FolderExists(programPath) ? kErrorAlreadyExists : kErrorPathNotFound;
    if (IsDevicePath(programPath)) return kErrorPathNotFound;
    const std::string path = MapPath(programPath);
    if (path.empty()) return kErrorPathNotFound;
    if (::mkdir(path.c_str(), 0777) == 0) return kErrorSuccess;
    const int error = errno;
    // A missing or non-folder parent is what the creation loop backs off on.
    if (error == ENOENT || error == ENOTDIR) return kErrorPathNotFound;
    return WinErrorFromErrno(error);
}

bool FileExists(std::string_view programPath) {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing; a device or pipe counts as a file.
    return ::stat(MapPath(programPath).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(std::string_view programPath) {
    struct stat info {};
    return ::stat(MapPath(programPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CopyFileReplace(std::string_view fromProgramPath, std::string_view toProgramPath) {
    const std::string from = MapPath(fromProgramPath);
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0) return FailWithErrno("copy from " + from, errno);
    // Refused before the open, because opening a pipe for reading could wait for a writer.
    if (!S_ISREG(info.st_mode)) return FailWithErrno("copy from " + from, EISDIR);
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return FailWithErrno("read " + from, EIO);
    // The copy replaces the target whole, so a kill or a full disk never
    // leaves a cut copy.
    const std::string to = MapPath(toProgramPath);
    // Resolving the target first keeps a link in place: the file it points to is replaced.
    return !to.empty() && ReplaceFileContents(RealFilePath(to), data, true);
}

bool FolderIsWritable(std::string_view programPath) {
    const std::string folder = MapPath(programPath);
    if (folder.empty()) return FailWithErrno(std::string(programPath), ENOENT);
    const std::string probe = folder + "/.write-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FailWithErrno(folder, errno);
    const bool written = ::write(fd, "x", 1) == 1;
    // Saved at once, since close and unlink may overwrite errno before the write is judged.
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    ::unlink(probe.c_str());
    if (!written) return FailWithErrno(folder, error);
    return closed || FailWithErrno(folder, errno);
}

}  // namespace qp
