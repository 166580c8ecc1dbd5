#pragma once
// The built-in table of bin-type codes per flash type, and the lookups on it.
// Constant data: read by any number of threads, written by none.
//
// 26 groups in a fixed order, each a flash-type row ("FT_<name>", "0", "0")
// followed by its variant rows (INI-file class digit, RDT code, MP code).
// A code is 4 characters; its fourth is the plane digit.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct FlashTypeCodeRow {
    const char* first;    // "FT_<name>" or the INI-file class digit
    const char* rdtCode;  // "0" in a flash-type row
    const char* mpCode;
};

inline constexpr std::size_t kFlashTypeCodeRows = 134;
extern const std::array<FlashTypeCodeRow, kFlashTypeCodeRows> FlashTypeCodeTable;

// The settings-file name of MPToolSetting.ini [General Info] IniFilePath:
// the part after its last backslash.
std::string SettingsFileNameOf(std::string_view iniFilePath);

// Index of the first of "_S0_", "_S1_", "_S2_C2_", "_S3_C1_", "_S3_C1S_",
// "_S3_C2S_", "_S4_", "_S5_", "_S6_", "_S7_" that occurs in the name
// (case-sensitive); 0 when none does.
int IniFileClassOf(std::string_view settingsFileName);

// The row of the first flash type whose name (its first text without "FT_")
// is not empty and occurs in the settings-file name; table order decides
// ("BiCS4Q" before "BiCS").
std::optional<std::size_t> FindFlashTypeRow(std::string_view settingsFileName);

// The code of the flash type's group for the INI-file class: the class row
// wins over the class-0 row; empty when the group has neither.
std::string TableBinType(std::size_t flashTypeRow, int iniClass, bool rdt);

// The first MP code of the group whose plane digit equals `planes`.
std::optional<std::string> MpBinTypeForPlanes(std::size_t flashTypeRow, int planes);

// The fourth character of a code as a decimal digit; 0 when it is not one
// (or the code is shorter).
int PlaneDigitOf(std::string_view code);
