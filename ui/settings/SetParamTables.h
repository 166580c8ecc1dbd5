#pragma once
// The Set Param page's tables: flash type, maker and capacity code both ways,
// the flash ID text parser, the caption keys by control id and the stored
// form of the SMART ID list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// 0 "TLC_16K" .. 11 "SLC"; an index outside 0..11 gives "".
std::string FlashTypeName(int index);
// The index of `name` compared without regard to case; unknown gives 2.
int FlashTypeIndex(std::string_view name);
// 0 "SamSung" .. 11 "SpecTech"; an index outside 0..11 gives "".
std::string FlashMakerName(int index);
// The index of `name` compared without regard to case with the makers'
// upper-case forms ("SpecTech" as written); unknown gives 8.
int FlashMakerIndex(std::string_view name);
// `mbToCode` true: the code of a capacity of one flash in MB (0 when not in
// the table); false: the MB of a code (0 for a code above 33).
int FlashCapacityFromCode(bool mbToCode, unsigned value);

// Reads up to `count` hexadecimal bytes from the first 255 characters of
// `text`, one every three characters ("%02x " each); bytes not reached keep
// their value.
void ParseHexBytes(std::string_view text, uint8_t* bytes, int count);

// The language-file key of a control of the page ("Unknown" for an id not in
// the table).
std::string_view SetParamCaptionKey(int id);
// The ids that have a key of their own (60).
const std::vector<int>& SetParamCaptionIds();
inline constexpr const char* kSetParamSection = "Set Param";
inline constexpr int kCaptionPcBurnInMark = 5000;   // STR_CheckPCBurnInMark
inline constexpr int kCaptionFixedSerialNum = 5001; // STR_FixedSerialNum

// [General Info] SmartIDArray: pieces split at runs of blanks and commas,
// each read as hexadecimal (low eight bits), sorted ascending, duplicates kept.
std::vector<uint8_t> ParseSmartIdArray(std::string_view text);
// The stored form: "%02X" joined by ", " in list order ("" when empty).
std::string FormatSmartIdArray(const std::vector<uint8_t>& ids);

}  // namespace settings
