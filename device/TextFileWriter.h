#pragma once
// Plain-text report and log files: every write opens the file, writes the
// text byte for byte (no terminator, no line end added) and closes it again,
// so other readers can follow a report while a slot writes it. Neither leaves
// a cut file behind: a whole-file write replaces the file (temporary file +
// rename), a failed append is cut back. qp::LastFileError() says why a write
// failed.
#include <cstdint>
#include <string>

class CTextFileWriter {
public:
    // Appends to an existing file; a missing file is not created. A failed
    // append leaves the file as it was. 0 on success, -1 on failure.
    int AppendTextToFile(std::string path, std::string text);
    // The same append, not yet flushed to the disk: a writer of many pieces
    // (the report's lines) flushes them together with FlushTextFile, and
    // counts them written only when that worked. 0 on success, -1 on failure.
    int AppendTextUnflushed(std::string path, std::string text);
    int FlushTextFile(std::string path);
    // Creates the file, or replaces an existing one, with the text (flushed to
    // the disk). On failure the old file stays. 0 on success, -1 on failure.
    int WriteTextFile(std::string path, std::string text);
};

// Size in bytes of all files below a folder, subfolders included; 0 for an
// empty or missing folder. Callers use 0 as "create this folder". The sum is
// a signed 32-bit number: each file adds the low 32 bits of its size and the
// total wraps, as the log-tree code has always counted.
int GetFolderSize(std::string folder);

// Copies a report into `targetPath` with each row of consecutive per-CE/die
// bad-block lines ("CENo_" and "/Die_") folded into one line. Nothing happens
// when the source is missing or unreadable. False only when the target could
// not be written.
bool MergeBadBlockListText(const std::string& sourcePath, const std::string& targetPath,
                           CTextFileWriter& writer);
