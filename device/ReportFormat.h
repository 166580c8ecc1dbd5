#pragma once
// The texts of the per-drive report and of the run-log records, built from
// their inputs alone (no files, no clock, no drive), so that each format can
// be checked byte for byte. Every report line ends in CR LF.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace report {

inline constexpr const char* kStarLine =
    "************************************************************\r\n";

// The six header lines written by "START". Values are inserted as given
// (the caller trims them); an empty INI file text names "paramFDB.ini".
struct HeaderValues {
    std::string buildVersion;
    std::string mpBinType;
    std::string rdtBinType;
    std::string testStation;
    std::string iniFile;
};
std::string Header(const qp::CalendarTime& now, int32_t slotNo, const HeaderValues& values);

std::string StepLine(std::string_view text, bool indent);
std::string EndLine(const qp::CalendarTime& now);

// Failure block lines 1 to 4 (message, code number, the last command block,
// the last platform error).
std::string FailureHead(std::string_view message, std::string_view codeNumber,
                        const uint8_t (&cdb)[16], uint32_t lastError);
// Line 5: bytes 10 to 15 of the card-state record.
std::string AtaRegisterLine(const uint8_t (&cardState)[16]);
// Line 6.
std::string ErrorEndLine(const qp::CalendarTime& now);
// "     SATAIII V3.x, 5V+3.3V Tester" for tester type 4 (five leading blanks,
// no line end), likewise for types 1 to 3; "" for any other type.
std::string TesterTypeText(uint8_t testerType);
// Lines 7 to 9 for a readable 528-byte tester page and the tester firmware
// text (already trimmed).
std::string TesterDebugLines(const uint8_t* page528, std::string_view testerFirmware);

// "[2024-05-07 09:03:01]": the key of the run-log records.
std::string RecordKey(const qp::CalendarTime& now);
// The Error log's "Error List" key and value.
std::string ErrorLogKey(const qp::CalendarTime& now, int32_t slotNo, std::string_view serialNumber);
std::string ErrorLogValue(std::string_view codeNumber, std::string_view message);

// The settings sections of the report, read from the three files at the
// moment of the call: "[MPToolSetting]", "[Param]", "[ParamFDB]" and the
// closing star line, in that order.
struct SettingsSections {
    std::string mpToolSetting;
    std::string param;
    std::string paramFdb;
    std::string closing;
};
SettingsSections Settings(std::string_view mpToolSettingFile, std::string_view paramFile,
                          std::string_view paramFdbFile);

// SMART attribute table: the report lines and the one-line summary
// ("Smart ID*09 : (2710)*...").
struct SmartReport {
    std::string lines;
    std::string summary;
};
SmartReport Smart(const uint8_t* block512);

// The InfoBlock, one line per field.
std::string InfoBlock(const uint8_t* block512);
// The decoded texts of its last bytes (also used on their own).
std::string ApVersionText(const uint8_t* block512);
std::string CurrentDateLine(const uint8_t* block512);
std::string GoodMarkText(uint8_t goodMark);

}  // namespace report
