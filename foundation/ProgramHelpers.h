#pragma once
// Small program-wide helpers: the program folder, the caption-language file,
// creating a folder path, the debug trace line and the sort-order predicate.
#include <cstdint>
#include <string>
#include <string_view>

// The settings file of the tool itself.
inline constexpr const char* kToolSettingPath = ".\\Configuration\\System\\MPToolSetting.ini";

// The folder of the program file, without a trailing separator.
std::string GetExeDirectory();

// The serial-number settings file "SATA_Setting.ini" in the root of the
// drive of WorkDirPrefix ("%c:\SATA_Setting.ini"). The path layer maps drive
// letters onto folders; a working folder without a letter (a Linux path)
// uses drive C.
std::string GetSnSettingPath();

// The serial-number file that the rule, the bar codes and the numbers drawn
// live in: MPToolSetting.ini when its [General Info] "UseLocalSN" is not 0,
// else GetSnSettingPath(). Chosen anew at every call.
bool UsesLocalSnFile();
std::string GetSerialNumberFilePath();

// ".\Configuration\System\ENG.ini", "CHS.ini" or "CHT.ini" by [General Info]
// "Language" (1, 2, 3), else by the system language.
std::string GetLanguageIniPath();

// Creates every missing folder of the path (at most five levels in one call,
// as the creation rounds allow). 1 when every folder exists afterwards, else 0.
int CreateDirectoryPath(std::string_view path);

// One printf-style line to the debug output, CR LF appended, 260 bytes at most.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hook for the stations' progress texts; intentionally empty.
void TraceMsg(std::string_view text);

// Sort-order predicate: mode 0 ascending, mode 1 descending, other modes
// answer false (the order is left as the sort finds it).
struct SortOrder {
    int mode = 0;
    bool operator()(int32_t a, int32_t b) const {
        if (mode == 0) return a < b;
        if (mode == 1) return b < a;
        return false;
    }
};
