#include "platform/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/Path.h"
#include "platform/WinError.h"

namespace qp {

namespace {
// "X:" or "X:\": the root of a drive, which exists or not but is never made here.
bool IsDriveRoot(std::string_view programPath) {
    while (programPath.size() > 2 && (programPath.back() == '\\' || programPath.back() == '/')) {
        programPath.remove_suffix(1);
    }
    return programPath.size() == 2 && programPath[1] == ':' &&
           ((programPath[0] >= 'A' && programPath[0] <= 'Z') || (programPath[0] >= 'a' && programPath[0] <= 'z'));
}
}  // namespace

uint32_t CreateFolder(std::string_view programPath) {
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
    return ::stat(MapPath(programPath).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(std::string_view programPath) {
    struct stat info {};
    return ::stat(MapPath(programPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CopyFileReplace(std::string_view fromProgramPath, std::string_view toProgramPath) {
    std::error_code error;
    const std::filesystem::path from = MapPath(fromProgramPath);
    if (!std::filesystem::is_regular_file(from, error)) return false;
    return std::filesystem::copy_file(from, MapPath(toProgramPath),
                                      std::filesystem::copy_options::overwrite_existing, error) &&
           !error;
}

}  // namespace qp
