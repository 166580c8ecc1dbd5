/*
 * Builds lists of flash candidates from two sources: the sections of an ini data base and the
 * 64-byte records inside an MP BIN file. Both become FlashCandidateRecord values paired with a
 * list text, and both filter with the same flash ID compare. For the BIN source,
 * ReadMpBinFlashRecords loads, unwraps and checks the file first, and its raw records then go to
 * BinFlashCandidates. Small helpers turn the fixed-size fields back into strings, and
 * CandidateFlashRecord converts indexes and codes into names and MB.
 */
#include "ui/settings/FlashDatabase.h"
#include "ui/settings/ParamLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "firmware/BinFile.h"
#include "foundation/Globals.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "ui/settings/SetParam.h"
#include "ui/settings/SetParamTables.h"

namespace settings {

namespace {

// Most significant byte first, so 00 00 01 02 gives 258 on any host.
uint32_t U32Be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Letters count from 10 to 35 in either case. 99 lies above every base up to 36, so the caller's d
// >= base test ends the number at any other character.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The whole file; false when it cannot be opened, sized or read whole.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    const std::string mapped = qp::MapPath(path);
    if (mapped.empty())
        return false;
    const int fd = ::open(mapped.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        bytes.assign(static_cast<std::size_t>(st.st_size), 0);
        std::size_t got = 0;
        // One read may deliver less than asked, so the loop collects until the full size is
        // reached.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Nothing read, or less than the file's size.
        ok = got != 0 && got == bytes.size();
    }
    ::close(fd);
    return ok;
}

}  // namespace

int FlashIdCompareLength(int32_t checkDigital)
{
    // An ID text takes three characters per byte, less the last blank: 4 gives 11 for four bytes,
    // and the 17 used for 0 spans six. A negative setting gives a negative length, which
    // FlashIdTextsMatch takes as the whole text.
    return checkDigital == 0 ? 17 : static_cast<int>(3 * int64_t{checkDigital} - 1);
}

int FlashIdCompareLength()
{
    return FlashIdCompareLength(qp::IniReadInt("Options", "FlashIDCheckDigital", 0, ParamIniPath.Get()));
}

bool FlashIdTextsMatch(std::string_view a, std::string_view b, int n)
{
    const std::size_t limit = n < 0 ? std::max(a.size(), b.size()) : static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < limit; ++i) {
        // -1 marks a position past the end and equals no character, so with n = 11 "98 3a" does
        // not match "98 3a 94 93". The cast keeps tolower within its valid range for characters
        // above 127.
        const int ca = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : -1;
        const int cb = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : -1;
        if (ca != cb)
            return false;
        if (ca < 0)
            return true;
    }
    return true;
}

std::string FlashIdText(const uint8_t* id)
{
    return qp::Format("%02x %02x %02x %02x %02x %02x %02x", id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
}

// In base 16 "1F" gives 31 and "0x10" gives 0, because x ends the number. In base 10 "300" gives
// 44 and "-1" gives 255.
uint8_t FlashInfoNumber(std::string_view text, int base)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;   // wraps; only the low eight bits are kept
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= base)
            break;
        // 2^64 is a multiple of 256, so wrapping leaves the low eight bits right however long the
        // text is.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (negative)
        value = 0 - value;
    return static_cast<uint8_t>(value & 0xFF);
}

std::string FlashCapacityText(uint32_t mb)
{
    // Each unit rounds down: 1536 MB shows as 1GB and 1572864 MB as 1TB.
    if (mb / 1048576 >= 1)
        return qp::Format("%dTB", static_cast<int>(mb / 1048576));
    if (mb / 1024 >= 1)
        return qp::Format("%dGB", static_cast<int>(mb / 1024));
    return qp::Format("%dMB", static_cast<int>(mb));
}

std::optional<int> UserSizeForCapacity(uint32_t mb)
{
    static constexpr std::pair<uint32_t, int> kTable[] = {
        {8192, 7},     {16384, 15},   {24576, 20},   {32768, 30},   {49152, 44},   {65536, 60},
        {98304, 90},   {131072, 120}, {147456, 128}, {196608, 180}, {262144, 240}, {294912, 256},
        {393216, 360}, {524288, 480}, {540672, 480}, {589824, 512}, {786432, 720}, {1048576, 960},
    };
    // Only an exact capacity counts, with no rounding to a neighbour: 524288 gives 480, 524287
    // gives nothing.
    for (const auto& [capacity, gb] : kTable)
        if (capacity == mb)
            return gb;
    return std::nullopt;
}

MpBinFlashRecords ReadMpBinFlashRecords(const std::string& path, bool scrambled)
{
    MpBinFlashRecords result;
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file))
        return result;
    uint8_t* content = file.data();
    std::size_t size = file.size();
    // The wrapper is two bytes at each end, with the second byte repeated as the last but one. A
    // three-byte file can pass this test as well, so the size is held at 0 instead of wrapping
    // below it.
    if (size >= 2 && file[0] == 0x22 && file[size - 1] == 0x58 && file[1] == file[size - 2]) {
        content += 2;
        size = size >= 4 ? size - 4 : 0;
    }
    // This must come before the container test, which needs the descrambled bytes. The work is
    // done in the loaded buffer, and the file on disk stays as it is.
    if (scrambled && !UnscrambleAndCheckBinSumDigits(content, size)) {
        result.status = MpBinReadStatus::SumError;
        return result;
    }
    if (!IsBinContainer(content, size)) {
        result.status = MpBinReadStatus::Read;
        return result;
    }
    // The early returns from here on keep the initial ReadError status.
    if (size < kBinSumHeaderSize)
        return result;
    // Held in 64 bits so that a huge count cannot wrap the size test below. Three records need 48
    // + 3 x 64 = 240 bytes.
    const uint64_t count = U32Be(content + 4);
    if (kBinSumHeaderSize + count * kBinFlashRecordSize > size)
        return result;
    result.records.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < result.records.size(); ++i)
        std::copy_n(content + kBinSumHeaderSize + i * kBinFlashRecordSize, kBinFlashRecordSize,
                    result.records[i].begin());
    result.status = MpBinReadStatus::Read;
    return result;
}

std::string DefaultMpBinPath(const std::string& paramIniPath)
{
    // A configured path is returned without checking that the file exists; the folder is searched
    // only when the entry is empty.
    std::string path = qp::IniReadString("Device Info", "ISP_MPBINCode", "", 255, paramIniPath);
    if (!path.empty())
        return path;
    return FirstBinFile(kDefaultMpBinFolder);
}

namespace {

std::string CharsUpToNul(const char* chars, std::size_t size)
{
    std::size_t n = 0;
    while (n < size && chars[n] != '\0')
        ++n;
    return std::string(chars, n);
}

// The first four characters, NUL-padded.
void PutBinType(char (&field)[4], const std::string& text)
{
    // Four characters fill the field and leave no NUL, so it must be read back with a bound, as
    // CharsUpToNul does. Longer texts are cut.
    for (std::size_t i = 0; i < 4; ++i)
        field[i] = i < text.size() ? text[i] : '\0';
}

}  // namespace

std::string RecordIdText(const FlashCandidateRecord& r) { return FlashIdText(r.flashId); }
std::string RecordSecondIdText(const FlashCandidateRecord& r)
{
    return r.secondFlashId[0] == 0 ? std::string() : FlashIdText(r.secondFlashId);
}
std::string RecordMpBinType(const FlashCandidateRecord& r) { return CharsUpToNul(r.mpBinType, sizeof r.mpBinType); }
std::string RecordRdtBinType(const FlashCandidateRecord& r) { return CharsUpToNul(r.rdtBinType, sizeof r.rdtBinType); }
std::string RecordPartNumber(const FlashCandidateRecord& r) { return CharsUpToNul(r.partNumber, sizeof r.partNumber); }

ParamFlashRecord CandidateFlashRecord(const FlashCandidateRecord& r)
{
    ParamFlashRecord f;
    f.typeName = FlashTypeName(r.typeIndex);
    f.makerName = FlashMakerName(r.makerIndex);
    // false converts the stored code to MB; ReadFlashInfoCandidates passes true for the opposite
    // direction.
    f.capacityMb = static_cast<uint32_t>(FlashCapacityFromCode(false, r.capacityCode));
    f.count = r.flashCount;
    f.idText = RecordIdText(r);
    return f;
}

std::vector<std::pair<FlashCandidateRecord, std::string>> ReadFlashInfoCandidates(const std::string& file, bool listAll,
                                                                                 const std::string& flashId, int n)
{
    std::vector<std::pair<FlashCandidateRecord, std::string>> out;
    const int32_t total = qp::IniReadInt("General Info", "TotalCount", 0, file);
    // TotalCount is one more than the last section number: 5 reads Flh_1 to Flh_4, and 0 or 1
    // reads none.
    for (int32_t number = 1; number < total; ++number) {
        const std::string section = qp::Format("Flh_%d", static_cast<int>(number));
        auto text = [&](const char* key) { return qp::Trim(qp::IniReadString(section, key, "", 260, file)); };
        // Zeroed first, so a short part number is NUL-padded and a missing second ID keeps a first
        // byte of 0, which RecordSecondIdText reads as none.
        FlashCandidateRecord r{};
        r.flashCount = static_cast<uint8_t>(qp::IniReadInt(section, "Flh_Number", 0, file) & 0xFF);
        r.typeIndex = static_cast<uint8_t>(FlashTypeIndex(text("Flh_Type")));
        const std::string maker = text("Flh_MakeCode");
        r.makerIndex = static_cast<uint8_t>(FlashMakerIndex(maker));
        r.capacityCode = static_cast<uint8_t>(
            FlashCapacityFromCode(true, static_cast<unsigned>(qp::IniReadInt(section, "Flh_Capacity", 0, file))));
        PutBinType(r.mpBinType, text("Flh_MPBinType"));
        PutBinType(r.rdtBinType, text("Flh_RDTBinType"));
        const std::string id = text("Flh_ID");
        ParseHexBytes(id, r.flashId, 7);
        const std::string partNo = text("Flh_PartNo");
        std::memcpy(r.partNumber, partNo.data(), std::min(partNo.size(), sizeof r.partNumber));
        r.tlcEcc = FlashInfoNumber(text("Flh_TLCECC"), 16);
        r.slcEcc = FlashInfoNumber(text("Flh_SLCECC"), 16);
        r.tlcTestLoop = FlashInfoNumber(text("Flh_TLCTestLoop"), 10);
        r.slcTestLoop = FlashInfoNumber(text("Flh_SLCTestLoop"), 10);
        r.maxBadPercent = FlashInfoNumber(text("Flh_MaxBadPercent"), 10);
        r.rdtMaxBadPercent = FlashInfoNumber(text("Flh_RDTMaxBadPercent"), 10);
        const std::string id2 = text("Flh_ID2");
        if (!id2.empty())
            ParseHexBytes(id2, r.secondFlashId, 7);
        // The compare uses the ini's ID texts as written, not the parsed bytes, so their spacing
        // must match that of flashId.
        const bool add = listAll || flashId.empty() || FlashIdTextsMatch(flashId, id, n) ||
                         (!id2.empty() && FlashIdTextsMatch(flashId, id2, n));
        if (add)
            out.emplace_back(r, qp::Format("%s-%s-%s", maker.c_str(), partNo.c_str(), id.c_str()));
    }
    return out;
}

std::vector<std::pair<FlashCandidateRecord, std::string>> BinFlashCandidates(
    const std::vector<std::array<uint8_t, 64>>& records, bool listAll, const std::string& flashId, int n,
    const std::string& mpBinType)
{
    std::vector<std::pair<FlashCandidateRecord, std::string>> out;
    for (const auto& raw : records) {
        FlashCandidateRecord r{};
        // Copying the raw bytes relies on FlashCandidateRecord having the file's record layout and
        // being no larger than 64 bytes.
        std::memcpy(&r, raw.data(), sizeof r);
        bool add = listAll;
        // Unlike the ini list, an empty flash ID adds nothing here unless listAll is set.
        if (!add && !flashId.empty()) {
            const std::string second = RecordSecondIdText(r);
            const bool qualifies =
                FlashIdTextsMatch(flashId, RecordIdText(r), n) || (!second.empty() && FlashIdTextsMatch(flashId, second, n));
            add = qualifies && RecordMpBinType(r).find(mpBinType) != std::string::npos;
        }
        if (add)
            out.emplace_back(r, FlashMakerName(r.makerIndex) + "-" + RecordPartNumber(r) + "-" + RecordIdText(r));
    }
    return out;
}

}  // namespace settings
