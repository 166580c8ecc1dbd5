// The InfoBlock record: template, text orders, date packing, the readers'
// texts and the builder's rules that need no drive.
#include "firmware/InfoBlock.h"

#include <cctype>
#include <cstdlib>

#include "platform/Bytes.h"
#include "platform/Format.h"

namespace infoblock {

using qp::GetLe16;
using qp::PutLe16;

namespace {

Image MakeTemplate() {
    // Zero-filled first, so bytes not set below are 0 in the template.
    Image t{};
    PutPlainText(t.data() + kMark, kMarkLength, "Morvek");
    for (std::size_t i = kAlePads; i <= 17; ++i) t[i] = 0x0C;
    PutPlainText(t.data() + kSerialNumber, kSerialNumberLength, "");
    // The model text has 13 characters, so its last pair needs the pad byte.
    PutAtaText(t.data() + kModelNumber, kModelNumberLength, "SATAFIRM   SB", OddPad::Space);
    PutPlainText(t.data() + kCustomerSerial, kCustomerSerialLength, "");
    // Fills just the first of the four WWN words; the others stay 0.
    PutLe16(t.data() + kWwn, 0x5000);
    return t;
}

}  // namespace

const Image& Template() {
    // Built once, on the first call; later calls return the same constant image, so a caller that
    // wants to change fields works on a copy.
    static const Image kTemplate = MakeTemplate();
    return kTemplate;
}

void PutPlainText(uint8_t* field, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) field[i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}

// "ABC" in a width of 4 is stored as B, A, pad, C. The width must be even, because each pair is
// written whole.
void PutAtaText(uint8_t* field, std::size_t width, std::string_view text, OddPad pad) {
    if (text.size() > width) text = text.substr(0, width);
    for (std::size_t i = 0; i < width; ++i) field[i] = ' ';
    for (std::size_t i = 0; i < text.size(); i += 2) {
        field[i + 1] = uint8_t(text[i]);
        field[i] = i + 1 < text.size() ? uint8_t(text[i + 1]) : uint8_t(pad);
    }
}

// Swaps the pairs back and trims spaces and NULs alike, so either OddPad value reads back as the
// same text. An unpaired last byte is ignored.
std::string AtaText(const uint8_t* field, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i + 1 < width; i += 2) {
        text += char(field[i + 1]);
        text += char(field[i]);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

void PutPackedDate(uint8_t* at3, const qp::CalendarTime& time) {
    // 2021/3/9 14:05 gives 1 + 3 x 16 = 0x31 here, and 9 + 448 + 5120 = 0x15C9 in the word below.
    // Just the last digit of the year survives.
    at3[0] = uint8_t((time.year % 10) | (time.month << 4));
    PutLe16(at3 + 1, uint32_t(time.day + time.hour * 32 + time.minute * 1024));
}

std::string ApVersionText(const uint8_t* block) {
    const uint8_t* v = block + kApVersion;
    const std::string tag(reinterpret_cast<const char*>(v), 3);
    // The older form holds its tag as plain letters in the first three bytes, so it must be
    // recognised before those bytes are read as bit fields.
    if (tag == "MVT" || tag == "APV") return qp::Format("%s%X.%X", tag.c_str(), v[3], v[4]);

    const char* controller = "MV5180";
    // Values 0 and 2 both keep the default name.
    switch (v[0] & 0x03) {
        case 1: controller = "MV5180L"; break;
        case 3: controller = "KR3370"; break;
        default: break;
    }
    const int stageBits = (v[0] >> 2) & 0x07;
    const std::string stage = stageBits >= 1 && stageBits <= 5 ? qp::Format("S%d", stageBits) : "00";
    const int kind = (v[0] >> 5) & 0x03;
    // A nonzero T number appears twice, in decimal after "_T" and in hex inside the firmware name.
    // Bytes 0x52, 4, 5, 12, 7 read "MP:MV5180 V0405_T12 FW:S4HC07"; with a zero T number the name
    // ends in "S4HY07".
    if (v[3] != 0) {
        std::string firmware;
        if (kind == 1) firmware = qp::Format("%sI%X%02d", stage.c_str(), v[3], v[4]);
        else if (kind == 2) firmware = qp::Format("%sH%X%02d", stage.c_str(), v[3], v[4]);
        else firmware = qp::Format("%sS%X%02d", stage.c_str(), v[3], v[4]);
        return qp::Format("MP:%s V%02d%02d_T%d FW:%s", controller, v[1], v[2], v[3], firmware.c_str());
    }
    std::string firmware;
    if (kind == 1) firmware = qp::Format("%sIM%02d", stage.c_str(), v[4]);
    else if (kind == 2) firmware = qp::Format("%sHY%02d", stage.c_str(), v[4]);
    else firmware = qp::Format("%sST%02d", stage.c_str(), v[4]);
    return qp::Format("MP:%s V%02d%02d FW:%s", controller, v[1], v[2], firmware.c_str());
}

std::string CurrentDateText(const uint8_t* block) {
    // The fields are not range-checked: three zero bytes read "2020/0/0 00:00".
    const uint8_t* d = block + kCurrentDate;
    const int yearDigit = d[0] & 0x0F;
    const int month = d[0] >> 4;
    const uint32_t word = GetLe16(d + 1);
    const int day = int(word & 0x1F);
    const int hour = int((word >> 5) & 0x1F);
    const int minute = int(word >> 10);
    // A single year digit: 7..9 belong to the 2010s, 0..6 to the 2020s.
    return yearDigit > 6 ? qp::Format("201%d/%d/%d %02d:%02d", yearDigit, month, day, hour, minute)
                         : qp::Format("202%d/%d/%d %02d:%02d", yearDigit, month, day, hour, minute);
}

uint32_t IdemaSectors(double gb) {
    // 240 GB gives 97696368 + 1953504 x 190 = 468862128 sectors.
    const double sectors = 97696368.0 + 1953504.0 * (gb - 50.0);
    // Negative results are caught before the cast, since converting them to an unsigned type is
    // undefined. Going through 64 bits makes an oversized count keep its low 32 bits.
    return sectors <= 0 ? 0u : uint32_t(uint64_t(sectors));
}

uint32_t PercentSectors(double gb, double percent) {
    // A GB here is 2097152 sectors and `percent` is a fraction: 100 GB at 0.5 gives 104857600.
    const double sectors = gb * percent * 1024.0 * 2048.0;
    return sectors <= 0 ? 0u : uint32_t(uint64_t(sectors));
}

uint32_t PartialSizeGb(int32_t flashMb) {
    struct Row {
        int32_t mb;
        uint32_t gb;
    };
    // Sizes must match exactly, with no rounding to a neighbour; several share a capacity, as
    // 131072 and 147456 both give 120.
    static constexpr Row kRows[] = {
        {8192, 7},     {16384, 15},   {24576, 20},    {32768, 30},    {49152, 44},    {65536, 60},
        {98304, 90},   {131072, 120}, {147456, 120},  {196608, 180},  {245760, 220},  {262144, 240},
        {294912, 240}, {327680, 300}, {344064, 320},  {393216, 360},  {442368, 384},  {458752, 420},
        {491520, 420}, {524288, 480}, {540672, 480},  {589824, 480},  {655360, 600},  {786432, 720},
        {884736, 840}, {917504, 840}, {983040, 896},  {1048576, 960}, {1081344, 960}, {1179648, 1024},
    };
    for (const Row& row : kRows)
        if (row.mb == flashMb) return row.gb;
    return 0;
}

SlcCache SlcCacheFor(const std::string& setting, double gb) {
    SlcCache cache;
    if (setting.empty() || setting == "0" || setting == "Default") return cache;
    if (setting == "1" || setting == "Optimize") {
        cache.performance1 = true;
        return cache;
    }
    // One GB is 262144 entries of 4 KB, so 120 GB gives 31457280.
    const double whole = gb * 1024.0 * 1024.0 / 4.0;
    const uint32_t e = whole <= 0 ? 0u : uint32_t(uint64_t(whole));
    // Fractions must be handled before strtol, which would read "1/2" as 1.
    if (setting == "1/2" || setting == "1/3" || setting == "1/4" || setting == "1/10") {
        if (setting == "1/2") cache.entries = uint32_t(e * 0.5);
        else if (setting == "1/3") cache.entries = e / 3;
        else if (setting == "1/4") cache.entries = uint32_t(e * 0.25);
        else cache.entries = uint32_t(e * 0.1);
        cache.store = true;
        return cache;
    }
    const long value = std::strtol(setting.c_str(), nullptr, 10);
    // 6 to 100 counts as GB, so "6" becomes 1572864 entries. Other numbers are kept unscaled with
    // `store` left false; text without a number gives 0.
    if (value >= 6 && value <= 100) {
        cache.entries = uint32_t(value) * 262144u;
        cache.store = true;
    } else {
        cache.entries = uint32_t(value);
    }
    return cache;
}

int WriteClockCode(int32_t mhz) {
    // Codes are not unique: 100 and 40 share 2, 83 and 10 share 1, so a code cannot be turned back
    // into a clock.
    switch (mhz) {
        case 266: return 5;
        case 200: return 4;
        case 166: return 3;
        case 133: return 6;
        case 100: return 2;
        case 83: return 1;
        case 50: return 0;
        case 40: return 2;
        case 10: return 1;
        default: return -1;
    }
}

std::optional<uint8_t> ParseOverrideByte(const std::string& text) {
    const std::string digits = text.substr(0, 2);
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // strtoul accepts leading blanks and signs, so the first character is checked too. "A5F" gives
    // 0xA5, "1G" gives 1, and " 5" gives nullopt.
    if (end == digits.c_str() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return std::nullopt;
    return uint8_t(value);
}

}  // namespace infoblock
