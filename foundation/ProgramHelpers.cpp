#include "foundation/ProgramHelpers.h"

#include <cstdarg>

#include "foundation/Globals.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/SystemInfo.h"
#include "platform/Trace.h"
#include "platform/WinError.h"

std::string GetExeDirectory() { return qp::ProgramFolder(); }

std::string GetSnSettingPath() {
    const std::string prefix = WorkDirPrefix.Get();
    char letter = 'C';
    if (!prefix.empty() && ((prefix[0] >= 'A' && prefix[0] <= 'Z') || (prefix[0] >= 'a' && prefix[0] <= 'z'))) {
        letter = prefix[0];
    }
    return qp::Format("%c:\\%s", letter, "SATA_Setting.ini");
}

bool UsesLocalSnFile() { return qp::IniReadInt("General Info", "UseLocalSN", 0, kToolSettingPath) != 0; }

std::string GetSerialNumberFilePath() { return UsesLocalSnFile() ? std::string(kToolSettingPath) : GetSnSettingPath(); }

std::string GetLanguageIniPath() {
    switch (qp::IniReadInt("General Info", "Language", 0, kToolSettingPath)) {
        case 1: return ".\\Configuration\\System\\ENG.ini";
        case 2: return ".\\Configuration\\System\\CHS.ini";
        case 3: return ".\\Configuration\\System\\CHT.ini";
        default: break;
    }
    switch (qp::SystemDefaultLangId()) {
        case 1028: return ".\\Configuration\\System\\CHT.ini";
        case 2052: return ".\\Configuration\\System\\CHS.ini";
        default: return ".\\Configuration\\System\\ENG.ini";
    }
}

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

int CreateDirectoryPath(std::string_view path) {
    // The path goes through a 260-byte buffer; a longer one cannot be created
    // whole, and creating a cut-off prefix would report a folder that is not
    // the one asked for.
    constexpr std::size_t kBufferSize = 260;
    constexpr int kMaxRounds = 10;
    if (path.empty() || path.size() >= kBufferSize) return 0;

    const std::string full(path);
    const std::size_t end = full.size();
    std::size_t cut = end;  // the folder tried is full[0, cut)
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::string folder = full.substr(0, cut);
        const uint32_t result = qp::CreateFolder(folder);
        if (result == qp::kErrorSuccess || result == qp::kErrorAlreadyExists) {
            // A file of that name is no folder.
            if (result == qp::kErrorAlreadyExists && !qp::FolderExists(folder)) return 0;
            if (cut == end) return 1;
            // Forward to the next cut: the next separator after this one, or the end.
            std::size_t next = cut + 1;
            while (next < end && !IsSeparator(full[next])) ++next;
            cut = next;
        } else if (result == qp::kErrorPathNotFound) {
            std::size_t previous = cut;
            while (previous > 0 && !IsSeparator(full[previous - 1])) --previous;
            if (previous == 0) return 0;
            cut = previous - 1;
        } else {
            return 0;
        }
    }
    return 0;
}

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = qp::FormatV(format, args);
    va_end(args);
    constexpr std::size_t kLineBuffer = 260;
    if (line.size() > kLineBuffer - 3) line.resize(kLineBuffer - 3);  // room for CR LF and the end mark
    line += "\r\n";
    qp::DebugOutput(line);
}

void TraceMsg(std::string_view) {}
