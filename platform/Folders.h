#pragma once
// Folders and small file-system queries, on program path texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// Creates one folder. Returns kErrorSuccess, kErrorAlreadyExists,
// kErrorPathNotFound (the parent is missing) or another error number. A drive
// root ("C:\") is never created: it already exists or its path is not found.
uint32_t CreateFolder(std::string_view programPath);

bool FileExists(std::string_view programPath);
bool FolderExists(std::string_view programPath);

// Copies a file, replacing the target whole (temporary file + rename, flushed
// to the disk): false when the source is missing or the target cannot be
// written, and the old target then stays as it was.
bool CopyFileReplace(std::string_view fromProgramPath, std::string_view toProgramPath);

// True when a file can be made and written in the folder: a probe file is
// created, given one byte and removed. Otherwise qp::LastFileError() says why.
bool FolderIsWritable(std::string_view programPath);

}  // namespace qp
