#include "device/TextFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileReplace.h"
#include "platform/Path.h"
#include "platform/Trace.h"

int CTextFileWriter::AppendTextToFile(std::string path, std::string text) {
    // O_APPEND: each write lands at the end even while another opener of the
    // same file (a viewer) moves its own position. A write that fails part
    // way is cut back, so the next line does not continue a fragment.
    const std::string mapped = qp::MapPath(path);
    if (mapped.empty() || !qp::AppendToExistingFile(mapped, text)) return -1;
    qp::DebugOutput(text);
    return 0;
}

int CTextFileWriter::AppendTextUnflushed(std::string path, std::string text) {
    const std::string mapped = qp::MapPath(path);
    if (mapped.empty() || !qp::AppendToExistingFileUnflushed(mapped, text)) return -1;
    qp::DebugOutput(text);
    return 0;
}

int CTextFileWriter::FlushTextFile(std::string path) {
    const std::string mapped = qp::MapPath(path);
    return !mapped.empty() && qp::FlushFileData(mapped) ? 0 : -1;
}

int CTextFileWriter::WriteTextFile(std::string path, std::string text) {
    // Written whole to a temporary file and renamed over the old one: a kill
    // or a full disk leaves the old file or the new one, never a cut one.
    const std::string mapped = qp::MapPath(path);
    if (mapped.empty() || !qp::ReplaceFileContents(qp::RealFilePath(mapped), text, true)) return -1;
    qp::DebugOutput(text);
    return 0;
}

namespace {

uint32_t FolderSizeBits(const std::string& folder, int depth) {
    // A folder tree deeper than this is a link loop, not a log tree.
    if (depth > 64) return 0;
    std::error_code error;
    std::filesystem::directory_iterator it(qp::MapPath(folder), error);
    if (error) return 0;
    uint32_t sum = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;  // a listing that cannot go on ends the count
        const std::string name = it->path().filename().string();
        const std::string full = folder + "\\" + name;
        const auto status = it->symlink_status(error);
        if (error) break;
        if (std::filesystem::is_directory(status)) {
            sum += FolderSizeBits(full, depth + 1);
        } else if (std::filesystem::is_regular_file(status)) {
            const auto size = it->file_size(error);
            if (!error) sum += static_cast<uint32_t>(size);
            error.clear();
        }
    }
    return sum;
}

// One read of a text-mode line reader: at most `limit` characters, ending
// after a line feed. CR LF counts as the one character LF, as a text-mode read
// sees it, so that a report line of 253 characters and CR LF arrives whole
// instead of leaving its LF behind as an empty piece.
bool ReadTextPiece(std::FILE* source, std::size_t limit, std::string& piece) {
    piece.clear();
    while (piece.size() < limit) {
        int c = std::getc(source);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(source);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, source);
            }
        }
        piece += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !piece.empty();
}

}  // namespace

int GetFolderSize(std::string folder) {
    return static_cast<int>(FolderSizeBits(folder, 0));
}

bool MergeBadBlockListText(const std::string& sourcePath, const std::string& targetPath,
                           CTextFileWriter& writer) {
    std::FILE* source = std::fopen(qp::MapPath(sourcePath).c_str(), "rb");
    if (source == nullptr) return true;

    std::string output;
    int rowLength = 0;
    // Reads of at most 254 characters: a longer line arrives in pieces, each
    // handled as a line of its own.
    std::string line;
    while (ReadTextPiece(source, 254, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                                 line.back() == '\n')) {
            line.pop_back();
        }
        const bool qualifies =
            line.find("CENo_") != std::string::npos && line.find("/Die_") != std::string::npos;
        rowLength = qualifies ? rowLength + 1 : 0;
        if (rowLength >= 2) {
            const std::size_t first = line.find_first_not_of(" \t");
            output += ' ';
            output += line.substr(first == std::string::npos ? line.size() : first);
        } else if (output.empty()) {
            // So empty lines before the first text leave no trace in the copy.
            output = line;
        } else {
            output += "\r\n";
            output += line;
        }
    }
    std::fclose(source);
    return writer.WriteTextFile(targetPath, output) == 0;
}
