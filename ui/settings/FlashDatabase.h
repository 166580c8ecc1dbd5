#pragma once
// The Set Param page's flash candidates without the page: the flash data base
// FlashInfo.ini and the flash records of the MP BIN file, the flash-ID compare
// of both, and what choosing a candidate shows (capacity text, user size).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings/ParamWriter.h"

namespace settings {

struct FlashCandidateRecord;

inline constexpr const char* kFlashInfoIniPath = ".\\Configuration\\System\\FlashInfo.ini";
inline constexpr const char* kDefaultMpBinFolder = ".\\FW\\MP\\";

// ---- flash-ID texts
// Compare length n from [Options] FlashIDCheckDigital: 17 for 0, else 3 x value - 1.
int FlashIdCompareLength(int32_t checkDigital);
// The same, from the current parameter file (ParamIniPath).
int FlashIdCompareLength();
// The first n characters equal, ignoring case; a text that ends earlier
// matches only a text that ends at the same place. A negative n compares
// the whole texts.
bool FlashIdTextsMatch(std::string_view a, std::string_view b, int n);
// Seven bytes as "%02x %02x %02x %02x %02x %02x %02x".
std::string FlashIdText(const uint8_t* id7);

// ---- FlashInfo.ini numbers: leading blanks skipped, an optional sign, then
// digits of `base` up to the first other character (none: 0); low eight bits.
uint8_t FlashInfoNumber(std::string_view text, int base);

// ---- what a candidate shows
// "%dTB" of MB / 1048576 when at least 1, else "%dGB" of MB / 1024 when at
// least 1, else "%dMB".
std::string FlashCapacityText(uint32_t mb);
// The user size in GB that "Set SSD Size" puts into its edit for a capacity;
// none for a capacity outside the table.
std::optional<int> UserSizeForCapacity(uint32_t mb);

// ---- the MP BIN file's flash records
enum class MpBinReadStatus {
    Read,        // `records` holds the file's flash records (none for a "PS" image)
    ReadError,   // "Read MP Bin File Error!!!"
    SumError,    // "MP Bin Code Fail"
};
struct MpBinFlashRecords {
    MpBinReadStatus status = MpBinReadStatus::ReadError;
    std::vector<std::array<uint8_t, 64>> records;
};
// Reads the file (opened for reading only), drops the wrapper, descrambles
// and checks the sum digits when `scrambled`, and takes the N records at
// 48 + 64 i. Counts reaching past the content are a read error.
MpBinFlashRecords ReadMpBinFlashRecords(const std::string& path, bool scrambled);
// The file LoadFlashInfoDB reads when it is given no path: [Device Info]
// ISP_MPBINCode of the parameter file, else ".\FW\MP\" and the first "*.bin"
// there (by name), else empty.
std::string DefaultMpBinPath(const std::string& paramIniPath);

// ---- candidates
// A record's texts: the flash ID text, the second ID text ("" when its first
// byte is 0), the MP and RDT bin type texts (up to a NUL of the four
// characters) and the part number (up to a NUL of the 28).
std::string RecordIdText(const FlashCandidateRecord& r);
std::string RecordSecondIdText(const FlashCandidateRecord& r);
std::string RecordMpBinType(const FlashCandidateRecord& r);
std::string RecordRdtBinType(const FlashCandidateRecord& r);
std::string RecordPartNumber(const FlashCandidateRecord& r);
// The page's flash record of a candidate: type and maker names, capacity in
// MB of its code, its count and ID text.
ParamFlashRecord CandidateFlashRecord(const FlashCandidateRecord& r);

// The data base's candidates: sections "Flh_1" .. "Flh_<TotalCount - 1>" of
// `file`, each added when `listAll`, when `flashId` is empty, or when
// `flashId` matches its Flh_ID or (when given) its Flh_ID2 over `n`
// characters. List text "%s-%s-%s" of Flh_MakeCode, Flh_PartNo and Flh_ID.
std::vector<std::pair<FlashCandidateRecord, std::string>> ReadFlashInfoCandidates(const std::string& file, bool listAll,
                                                                                 const std::string& flashId, int n);
// The MP BIN file's candidates: each record when `listAll`; otherwise, with a
// flash ID, the records whose ID or second ID matches over `n` characters and
// whose MP bin type contains `mpBinType` (an empty one is in every text).
// List text: maker name, "-", part number, "-", ID text.
std::vector<std::pair<FlashCandidateRecord, std::string>> BinFlashCandidates(
    const std::vector<std::array<uint8_t, 64>>& records, bool listAll, const std::string& flashId, int n,
    const std::string& mpBinType);

}  // namespace settings
