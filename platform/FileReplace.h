#pragma once
// Writing files so that a kill, a power cut or a full disk never leaves a
// half-written one: whole files are replaced (temporary file beside the
// target, flushed, renamed over it, folder flushed), appends that fail are
// cut back to where they began. The settings files (Ini.h), the reports and
// the copies of reports all write through here.
//
// Paths here are file-system paths (already mapped, see Path.h).
#include <functional>
#include <string>
#include <string_view>

namespace qp {

// The file that a write to `path` really replaces: a symbolic link is
// followed to its final target (which need not exist yet), and the folder is
// given as its real path. So every spelling of one file (through a linked
// folder, "./a/../x", a link to the file) gives the same text. When the
// folder cannot be resolved (it is missing) the followed path is returned as
// it stands, so a write there fails rather than replace a link.
std::string RealFilePath(const std::string& path);

// Replaces the whole contents of the file at `realPath` (see RealFilePath)
// with `data`: a temporary file in the same folder (another name is tried
// when one is taken) gets the data and the old file's permission bits, is
// flushed to the disk (when `durable`), renamed over the target, and the
// folder is flushed (when `durable`). True only when every step worked; on
// false the old file is as it was and the temporary file is gone.
// `beforeRename`, when set, runs between the flush and the rename; false
// from it abandons the write (tests kill or fail a writer there).
// Temporary files of this target left by writers whose process is gone are
// removed first.
bool ReplaceFileContents(const std::string& realPath, std::string_view data, bool durable,
                         const std::function<bool()>& beforeRename = {});

// Removes from `folder` and its sub-folders (down to `depth` levels) the
// temporary files of whole-file writes ("<file>.~<pid>-<n>.tmp") whose
// writing process no longer exists; files of living writers, other names and
// anything reached through a link (`folder` itself included) are left alone.
// Returns how many were removed.
int RemoveDeadWritersTempFiles(const std::string& folder, int depth = 8);

// Appends to an existing file (never creates one) and flushes it to the
// disk, holding an flock on the file meanwhile so that appenders in other
// threads and programs take turns. When the write or the flush fails (a full
// disk), the file is cut back
// to its size before the call, so no fragment is left for the next line to
// continue. True only when the appended bytes are on the disk.
bool AppendToExistingFile(const std::string& path, std::string_view data);
// The same append without the flush: true once the bytes are in the file
// (readers see them); they are on the disk only after FlushFileData. For a
// writer that appends many pieces and flushes once for all of them.
bool AppendToExistingFileUnflushed(const std::string& path, std::string_view data);
// Flushes what was written to an existing file to the disk. True only when
// it is there.
bool FlushFileData(const std::string& path);

// The text of the last failure of the calls above, the settings writes and
// the report writers on this thread ("No space left on device", ...).
const std::string& LastFileError();
void SetLastFileError(std::string text);
// "<what>: <strerror(error)>", stored as the last failure; returns false so a
// failure path can end with `return FailWithErrno(...)`.
bool FailWithErrno(std::string_view what, int error);

}  // namespace qp
