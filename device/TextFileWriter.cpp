#include "device/TextFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Path.h"
#include "platform/Trace.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int WriteWithFlags(const std::string& path, const std::string& text, int flags) {
    const std::string mapped = qp::MapPath(path);
    if (mapped.empty()) return -1;
    const int fd = ::open(mapped.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    const bool written = WriteAll(fd, text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return -1;
    qp::DebugOutput(text);
    return 0;
}

}  // namespace

int CTextFileWriter::AppendTextToFile(std::string path, std::string text) {
    // O_APPEND: each write lands at the end even while another opener of the
    // same file (a viewer, a second writer) moves its own position.
    return WriteWithFlags(path, text, O_WRONLY | O_APPEND);
}

int CTextFileWriter::WriteTextFile(std::string path, std::string text) {
    return WriteWithFlags(path, text, O_WRONLY | O_CREAT | O_TRUNC);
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

void MergeBadBlockListText(const std::string& sourcePath, const std::string& targetPath,
                           CTextFileWriter& writer) {
    std::FILE* source = std::fopen(qp::MapPath(sourcePath).c_str(), "rb");
    if (source == nullptr) return;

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
    writer.WriteTextFile(targetPath, output);
}
