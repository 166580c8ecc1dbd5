#pragma once
// The start-up rules of the main window and the small text rules of the
// production page: page set, tab captions, window title, list searches,
// folder of a path, the PC's MAC text and the decoding of language files.
// No display is needed for any of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace production {

// The page set when [OP Setting] "SetUIPage" is blank or holds no hex digit.
inline constexpr uint16_t kDefaultPageSet = 0x6D;

// The leading hexadecimal digits of `text` (blanks trimmed first) as a number,
// or nothing when the text does not begin with one. Only the low 16 bits count.
std::optional<uint16_t> ReadHexPrefix(std::string_view text);

// The page set from the "SetUIPage" text: blank or no leading hex digit gives
// 0x6D; otherwise the number with bit 0 set.
uint16_t PageSetFromText(std::string_view text);
// The same read from MPToolSetting.ini [OP Setting] "SetUIPage".
uint16_t ReadPageSetMask();

// Tab captions of bits 0..6, in bit order.
const std::vector<std::string>& PageCaptions();
// The captions of the set bits 0..6, in order.
std::vector<std::string> TabsOfPageSet(uint16_t mask);

// "MV %s MP Tool %s" from [General Info] "PortType" and "BuildVersion".
std::string BuildWindowTitle();

// [General Info] "MV_U2A" (default 1) is not 0.
bool ReadUsbBridgeMode();

// The station mask from [OP Setting] "SetStation": hexadecimal, 0xFFFF when blank.
uint16_t ReadStationMask();

// Station names by number 1..12 ("EraseAll" .. "RMADBG"); "" outside.
std::string StationName(int number);
// The station number of list position p (from 1) under a mask: the bit at
// which the count of set bits 0..11 reaches p, plus 1; 0 when none does.
int StationOfPosition(uint16_t mask, int position);

// First item beginning with `text` (ignoring case), searching from the
// second item and wrapping round to the first; `current` when none matches.
int PrefixSearch(const std::vector<std::string>& items, std::string_view text, int current);
// The item equal to `text` ignoring case, or `current`.
int ExactSearchNoCase(const std::vector<std::string>& items, std::string_view text, int current);

// "AutoCapacity_SizeArray": numbers split at blanks and commas, descending.
std::vector<int> ParseSizeArray(std::string_view text);

// Text before the last "\" (or the last "/" when there is none) followed by
// "\"; a path with neither gives "\".
std::string GetDirectoryOfPath(std::string_view path);
// A MAC text with every ":" removed.
std::string StripColons(std::string_view mac);

// The watermark font height for a watermark text (trimmed length ≤2: 80,
// 3 or 4: 60, else 40).
int WatermarkFontHeight(std::string_view watermark);

// The INI password dialog's result for OK pressed with `typed`: 0 when it
// equals [OP Setting] "INIPassword" (at most 9 characters, trimmed), else 1.
// (Closing the dialog gives 2.)
int IniPasswordResult(std::string_view typed);

// The character set of a language file by its name: "ISO-8859-1" for
// ENG.ini, "GB18030" for CHS.ini, "BIG5" for CHT.ini (any other: Latin-1).
std::string LanguageEncodingOf(std::string_view languageIniPath);
// 8-bit caption bytes of that file as UTF-8; bytes that do not decode become
// U+FFFD, so a damaged file never loses the rest of the caption.
std::string DecodeLanguageText(std::string_view bytes, std::string_view encoding);

}  // namespace production
