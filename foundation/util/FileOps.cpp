/*
 * Carries out copy, move, delete and rename requests on program paths with POSIX and
 * std::filesystem calls, and turns their failures into system error numbers with a text. The
 * public calls catch the CFExeption thrown by the helpers, store it through KeepError and answer
 * with a bool. A folder copy runs from CopyEntry into the recursive CopyTree, which hands files to
 * CopyOneFile and folder links to CopyLink; a move adds RemoveTree after that. The recursion
 * limit, the read-only question and the abort flag are members shared along this chain, so one
 * object must not run two operations at once.
 */
#include "foundation/util/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// Error numbers of the file calls beyond the shared set.
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorFilenameTooLong = 206;

// The cases listed here come before the platform mapping, which handles the remaining errno
// values. A code without a row in SystemMessage ends up with an empty error text.
uint32_t CodeFromErrno(int error) {
    switch (error) {
        case EXDEV: return kErrorNotSameDevice;
        case ENOSPC: return kErrorDiskFull;
        case ENOTEMPTY: return kErrorDirNotEmpty;
        case ENAMETOOLONG: return kErrorFilenameTooLong;
        default: return qp::WinErrorFromErrno(error);
    }
}

// The system's message for an error number: the text of the Linux error it
// stands for ("" for numbers without one).
std::string SystemMessage(uint32_t code) {
    struct CodeErrno {
        uint32_t code;
        int error;
    };
    static constexpr CodeErrno kMessages[] = {
        {qp::kErrorSuccess, 0},          {qp::kErrorFileNotFound, ENOENT},     {qp::kErrorPathNotFound, ENOTDIR},
        {qp::kErrorAccessDenied, EACCES}, {qp::kErrorInvalidHandle, EBADF},    {qp::kErrorNotEnoughMemory, ENOMEM},
        {kErrorNotSameDevice, EXDEV},     {qp::kErrorSharingViolation, EBUSY}, {qp::kErrorNotSupported, ENOTSUP},
        {qp::kErrorDevNotExist, ENODEV},  {qp::kErrorInvalidParameter, EINVAL}, {kErrorDiskFull, ENOSPC},
        {qp::kErrorSemTimeout, ETIMEDOUT}, {kErrorDirNotEmpty, ENOTEMPTY},     {qp::kErrorAlreadyExists, EEXIST},
        {kErrorFilenameTooLong, ENAMETOOLONG}, {qp::kErrorNoMediaInDrive, ENOMEDIUM}, {qp::kErrorIoDevice, EIO},
    };
    for (const auto& m : kMessages)
        if (m.code == code) return std::strerror(m.error);
    return "";
}

std::string Mapped(const std::string& programPath) { return qp::MapPath(programPath); }

// The part of a program path after its last backslash.
std::string NamePart(const std::string& path) {
    const size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct FolderEntry {
    std::string name;
    bool folder;
    bool link;  // a symbolic link: copied as a link, never descended into
};

// The entries of a search on "<folder>\<pattern>" ("." and ".." left out), taken
// as a snapshot so that what the caller creates meanwhile does not join in.
bool SearchFolder(const std::string& mask, std::vector<FolderEntry>& entries) {
    entries.clear();
    // Only the folder part counts; the pattern is dropped and does not filter. "D:\data\*.*" lists
    // "D:\data", "\*.*" lists the root, and a mask without a backslash lists ".".
    const size_t cut = mask.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? "." : mask.substr(0, cut);
    std::error_code ec;
    fs::directory_iterator it(Mapped(folder.empty() ? std::string("\\") : folder), ec);
    if (ec) return false;
    // A failed step leaves ec set and ends the loop, so the result is false while entries may
    // already hold part of the folder.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kindError;
        const bool link = it->is_symlink(kindError);
        // is_directory follows a link and is_symlink does not, so a link to a folder arrives with
        // both flags set. CopyTree relies on that pair.
        entries.push_back({it->path().filename().string(), it->is_directory(kindError), link});
    }
    return !ec;
}

// Where a folder sits on the disk, for deciding whether one path lies in another.
fs::path Resolved(const std::string& programPath) {
    std::error_code ec;
    // weakly_canonical resolves links and dots in the part that exists and accepts a tail that
    // does not, so paths still to be created can be compared too.
    fs::path p = fs::weakly_canonical(fs::absolute(Mapped(programPath), ec), ec);
    return p.lexically_normal();
}

// Number of levels `inner` lies below `outer`, or -1 when it is not inside.
int32_t DepthBelow(const fs::path& outer, const fs::path& inner) {
    auto parts = [](const fs::path& p) {
        std::vector<std::string> names;
        for (const auto& part : p)
            if (!part.empty()) names.push_back(part.string());
        return names;
    };
    // Whole path parts are compared, the root included. "/d/data" against "/d/data/x/y" is 3 parts
    // against 5 and gives 2; "/d/data_backup" differs in its third part and gives -1; the same
    // folder gives 0.
    const auto o = parts(outer), i = parts(inner);
    if (i.size() < o.size() || !std::equal(o.begin(), o.end(), i.begin())) return -1;
    return static_cast<int32_t>(i.size() - o.size());
}

}  // namespace

CFExeption::CFExeption(uint32_t systemError) : m_ErrorText(SystemMessage(systemError)), m_ErrorCode(systemError) {}

CFExeption::CFExeption(const std::string& text) : m_ErrorText(text), m_ErrorCode(0) {}

// Runs only when an operation has caught an exception, so the text and code of an earlier failure
// remain after a later success.
void CFileOps::KeepError(const CFExeption& error) {
    m_LastErrorText = error.GetErrorText();
    m_LastErrorCode = error.GetErrorCode();
}

int32_t CFileOps::PathKind(const std::string& path) {
    struct stat st {};
    if (stat(Mapped(path).c_str(), &st) != 0) {
        const uint32_t code = CodeFromErrno(errno);
        if (code == qp::kErrorFileNotFound || code == qp::kErrorPathNotFound) return 0;
        m_LastSystemError = code;
        return -1;
    }
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool CFileOps::FileExists(const std::string& path) const {
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer. A file that may not be
    // read also gives false, so false does not prove that the name is free.
    const int fd = open(Mapped(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool file = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return file;
}

std::string CFileOps::AddTrailingBackslash(const std::string& path) {
    return !path.empty() && path.back() == '\\' ? path : path + "\\";
}

// Expects a mask or a path ending in a backslash, because whatever follows the last backslash is
// cut off first. "D:\data\*.*" gives "data"; "D:\*.*" leaves "D:" and gives "".
std::string CFileOps::LastFolderName(const std::string& path) {
    std::string text = path;
    const size_t cut = text.find_last_of('\\');
    if (cut != std::string::npos) text.erase(cut);
    const size_t last = text.find_last_of('\\');
    return last == std::string::npos ? std::string() : text.substr(last + 1);
}

std::string CFileOps::NextCopyName(const std::string& path) {
    // Split as drive, folder, name and extension.
    std::string rest = path;
    std::string drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const size_t folderEnd = rest.find_last_of("\\/");
    const std::string folder = folderEnd == std::string::npos ? std::string() : rest.substr(0, folderEnd + 1);
    std::string name = folderEnd == std::string::npos ? rest : rest.substr(folderEnd + 1);
    std::string extension;
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) {
        extension = name.substr(dot);
        name.erase(dot);
    }

    std::string newName;
    const size_t open = name.find('(');
    const size_t close = name.find(')');
    // For "a.txt" the first result is "Copy of a.txt". From that name, substr(8) drops the 8
    // characters of "Copy of " and the result is "Copy (1) of a.txt"; after that the number in
    // brackets is raised.
    if (name.find("Copy ") == std::string::npos) {
        newName = "Copy of " + name + extension;
    } else if (open == std::string::npos) {
        newName = "Copy (1) of " + (name.size() > 8 ? name.substr(8) : std::string()) + extension;
    } else if (close == std::string::npos) {
        newName = "Copy of " + name + extension;
    } else {
        const std::string digits = close > open ? name.substr(open + 1, close - open - 1) : std::string();
        const int number = std::atoi(digits.c_str()) + 1;
        // In "Copy (1) of a" the brackets stand at 5 and 7, so the number becomes 2. The text ")
        // of " is 5 characters long, so the tail "a" starts at 7 + 5 = 12 and the result is "Copy
        // (2) of a".
        const size_t drop = close + 5;
        const std::string tail = drop < name.size() ? name.substr(drop) : std::string();
        newName = qp::Format("%s%d%s%s%s", "Copy (", number, ") of ", tail.c_str(), extension.c_str());
    }
    return drive + folder + newName;
}

// True means the file may now be unlinked. The owner's write bit decides; where it is missing it
// is added, with the other mode bits kept, before the answer is true.
bool CFileOps::ConfirmReadOnly(const std::string& path) {
    const std::string target = Mapped(path);
    struct stat st {};
    // A link is never read-only itself; removing it leaves its target alone.
    if (lstat(target.c_str(), &st) != 0) return false;
    if (st.st_mode & S_IWUSR) return true;
    auto makeNormal = [&] { return chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0; };
    // Move switches the question off, so during a move the file is made writable without asking.
    if (!m_AskReadOnly) return makeNormal();

    const qp::MessageAnswer answer =
        qp::ShowOperatorMessage(NamePart(path) + " is read olny. Do you want delete it?", "Warning",
                                qp::MessageButtons::YesNoCancel, qp::MessageIcon::Question);
    if (answer == qp::MessageAnswer::Yes) return makeNormal();
    if (answer == qp::MessageAnswer::No) return false;
    // Cancel has to end the whole tree walk, not just this file, so it leaves as an exception.
    // Code 0 marks it as something other than a failure, which Delete checks.
    m_Aborted = true;
    throw CFExeption(qp::kErrorSuccess);
}

void CFileOps::LimitSelfRecursion(const std::string& source, const std::string& destination) {
    // Compared by where the folders are, not by text: "D:\data" is not a
    // parent of "D:\data_backup".
    const int32_t depth = DepthBelow(Resolved(source), Resolved(destination));
    if (depth >= 0) m_RecursionLimit = depth;
}

// True means the folder's copy would land on itself, and Copy and Move then report success without
// touching anything. A single file is not caught here: copied into its own folder, it gets a "Copy
// of" name.
bool CFileOps::IsCopyIntoOwnParent(const std::string& source, const std::string& destination) {
    if (PathKind(source) != 2) return false;
    const size_t cut = source.find_last_of('\\');
    if (cut == std::string::npos) return false;
    if (qp::EqualsNoCase(source.substr(0, cut), destination)) return true;
    // The parent spelled otherwise (".\a\", ".\x\..\a") is the parent all
    // the same: the copy would land on the source itself, and a move would then
    // remove it with everything in it.
    const std::string name = LastFolderName(AddTrailingBackslash(source) + "*.*");
    return !name.empty() && Resolved(AddTrailingBackslash(destination) + name) == Resolved(source);
}

void CFileOps::RemoveTree(const std::string& path) {
    const std::string target = Mapped(path);
    struct stat st {};
    // lstat does not follow links, so a link to a folder is unlinked like a file and the folder
    // behind it stays. A missing path falls through to rmdir, whose failure reports it.
    const bool isFile = lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    if (isFile) {
        if (ConfirmReadOnly(path)) {
            if (unlink(target.c_str()) != 0) throw CFExeption(CodeFromErrno(errno));
        } else {
            // Tells the folder levels above that something was left behind.
            m_Aborted = true;
        }
        return;
    }
    std::vector<FolderEntry> entries;
    SearchFolder(AddTrailingBackslash(path) + "*.*", entries);
    for (const auto& entry : entries) RemoveTree(AddTrailingBackslash(path) + entry.name);
    // rmdir takes only empty folders, so the content had to go first. After an abort a folder may
    // still hold a kept file, and its failure is passed over.
    if (rmdir(target.c_str()) != 0 && !m_Aborted) throw CFExeption(CodeFromErrno(errno));
}

// The destination is taken by value because the loop renames it until FileExists finds nothing:
// with "a.txt" and "Copy of a.txt" taken, the file becomes "Copy (1) of a.txt".
void CFileOps::CopyOneFile(const std::string& source, std::string destination, bool deleteSource) {
    std::error_code ec;
    if (!m_Overwrite) {
        while (FileExists(destination)) destination = NextCopyName(destination);
        // The none option makes the copy fail on an existing file, which covers a name that
        // FileExists could not open or that appeared after the check.
        fs::copy_file(Mapped(source), Mapped(destination), fs::copy_options::none, ec);
    } else {
        fs::copy_file(Mapped(source), Mapped(destination), fs::copy_options::overwrite_existing, ec);
    }
    if (ec) throw CFExeption(CodeFromErrno(ec.value()));
    if (deleteSource) RemoveTree(source);
}

void CFileOps::CopyLink(const std::string& source, const std::string& destination, bool deleteSource) {
    std::error_code ec;
    if (!FileExists(destination)) fs::copy_symlink(Mapped(source), Mapped(destination), ec);
    if (ec) throw CFExeption(CodeFromErrno(ec.value()));
    // RemoveTree removes only the link; the folder it points to keeps its content.
    if (deleteSource) RemoveTree(source);
}

// The destination folder must exist and end in a backslash, since entry names are appended
// directly. A link to a file gets no special treatment: CopyOneFile copies the content behind it.
void CFileOps::CopyTree(const std::string& sourceMask, const std::string& destinationFolder, bool deleteSource) {
    std::vector<FolderEntry> entries;
    SearchFolder(sourceMask, entries);
    const size_t cut = sourceMask.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? std::string() : sourceMask.substr(0, cut + 1);
    for (const auto& entry : entries) {
        const std::string fullPath = folder + entry.name;
        if (entry.link && entry.folder) {
            // Following a folder link could lead back into the tree being
            // copied and never end: the link itself is copied.
            CopyLink(fullPath, destinationFolder + entry.name, deleteSource);
            continue;
        }
        if (!entry.folder) {
            CopyOneFile(fullPath, destinationFolder + entry.name, deleteSource);
            continue;
        }
        // At 0 no further folder is entered, while files and folder links are still copied; -1
        // means no limit.
        if (m_RecursionLimit == 0) continue;
        const std::string newDestination = destinationFolder + entry.name + "\\";
        // A folder already there is reused, so the trees merge.
        if (PathKind(newDestination) == 0) {
            const uint32_t created = qp::CreateFolder(newDestination);
            if (created != qp::kErrorSuccess) throw CFExeption(created);
        }
        if (m_RecursionLimit > 0) --m_RecursionLimit;
        CopyTree(fullPath + "\\" + "*.*", newDestination, deleteSource);
    }
}

void CFileOps::CopyEntry(const std::string& source, const std::string& destination, bool deleteSource) {
    LimitSelfRecursion(source, destination);
    const int32_t sourceKind = PathKind(source);
    if (sourceKind == 0) throw CFExeption(source + " not found");
    const int32_t destinationKind = PathKind(destination);
    if (destinationKind == 0) throw CFExeption(destination + " not found");
    // A path that cannot be read is a failure, not a copy of nothing.
    if (sourceKind < 0 || destinationKind < 0) throw CFExeption(m_LastSystemError);
    if (sourceKind == 2 && destinationKind == 1) throw CFExeption(std::string("Wrong operation"));

    if (sourceKind == 2 && destinationKind == 2) {
        const std::string failure = source + " not found";
        const std::string mask = AddTrailingBackslash(source) + "*.*";
        std::string target = AddTrailingBackslash(destination);
        std::vector<FolderEntry> entries;
        if (!SearchFolder(mask, entries)) throw CFExeption(failure);
        // The source folder itself is recreated below the destination: "D:\data" into "E:\bak"
        // fills "E:\bak\data\". A drive root yields no folder name, so its content goes straight
        // into the destination.
        const std::string folderName = LastFolderName(mask);
        if (!folderName.empty()) {
            target += folderName + "\\";
            const uint32_t created = qp::CreateFolder(target);
            if (created != qp::kErrorSuccess && created != qp::kErrorAlreadyExists) throw CFExeption(created);
        }
        CopyTree(mask, target, deleteSource);
    } else if (sourceKind == 1 && destinationKind == 1) {
        // The source is not deleted here even for a move: Move calls RemoveTree on it afterwards,
        // which would fail on a path already gone.
        CopyOneFile(source, destination, false);
    } else if (sourceKind == 1 && destinationKind == 2) {
        CopyOneFile(source, AddTrailingBackslash(destination) + NamePart(source), false);
    }
}

// RENAME_NOREPLACE lets the kernel check for an existing entry and move in one step. The fallbacks
// cover a destination on another file system and systems that do not support the flag.
void CFileOps::RenameEntry(const std::string& source, const std::string& destination) {
    const std::string from = Mapped(source), to = Mapped(destination);
    // The move call never replaces an existing entry.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EXDEV) {
        // A file may move to another file system (drives map to folders that
        // can lie on different ones); a folder may not.
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw CFExeption(kErrorNotSameDevice);
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::none, ec);
        if (ec) throw CFExeption(CodeFromErrno(ec.value()));
        if (unlink(from.c_str()) != 0) throw CFExeption(CodeFromErrno(errno));
        return;
    }
    // EINVAL and ENOSYS can mean that the flag is not supported, so the move is tried again
    // without it; other errors are final.
    if (errno != EINVAL && errno != ENOSYS) {
        throw CFExeption(errno == EEXIST ? qp::kErrorAlreadyExists : CodeFromErrno(errno));
    }
    struct stat st {};
    // Plain rename would replace an existing file, so the destination is looked up first. lstat
    // also finds a link whose target is missing.
    if (lstat(to.c_str(), &st) == 0) throw CFExeption(qp::kErrorAlreadyExists);
    if (std::rename(from.c_str(), to.c_str()) != 0) throw CFExeption(CodeFromErrno(errno));
}

bool CFileOps::Copy(const std::string& source, const std::string& destination) {
    if (IsCopyIntoOwnParent(source, destination)) return true;
    bool ok = true;
    try {
        CopyEntry(source, destination, false);
    } catch (const CFExeption& error) {
        KeepError(error);
        ok = false;
    }
    // Reset after success and failure alike: LimitSelfRecursion writes the limit only for a
    // destination inside the source, so a leftover value would cut the next copy short.
    m_RecursionLimit = -1;
    return ok;
}

bool CFileOps::Move(const std::string& source, const std::string& destination) {
    if (IsCopyIntoOwnParent(source, destination)) return true;
    const bool askReadOnly = m_AskReadOnly;
    m_AskReadOnly = false;
    bool ok = true;
    try {
        // The source is removed after the copy, so a destination inside it
        // would be removed with it.
        if (PathKind(source) == 2 && DepthBelow(Resolved(source), Resolved(destination)) >= 0)
            throw CFExeption(std::string("Wrong operation"));
        CopyEntry(source, destination, true);
        // CopyTree has already removed the entries it copied; this clears the folders left over,
        // or the source itself when it is a single file.
        RemoveTree(source);
    } catch (const CFExeption& error) {
        KeepError(error);
        ok = false;
    }
    m_AskReadOnly = askReadOnly;
    m_RecursionLimit = -1;
    return ok;
}

bool CFileOps::Delete(const std::string& path) {
    try {
        RemoveTree(path);
    } catch (const CFExeption& error) {
        KeepError(error);
        // Within RemoveTree, code 0 comes from Cancel at the read-only question, which counts as
        // success. Real failures thrown there must therefore carry a non-zero number.
        return error.GetErrorCode() == 0;
    }
    return true;
}

bool CFileOps::Rename(const std::string& source, const std::string& destination) {
    try {
        RenameEntry(source, destination);
    } catch (const CFExeption& error) {
        KeepError(error);
        return false;
    }
    return true;
}
