/*
 * Turns the raw bytes of a firmware file into one checked image held in memory. Content is first
 * unscrambled and its byte sum compared with the decimal digits stored in its header; image
 * selection then reads the plain bytes, through the container tables where there are any, and the
 * header check runs on the copied image. The order matters, because selection and the header check
 * read plain fields and would misread scrambled ones. One summing routine serves the unscrambling,
 * the digit check and the 16-bit code sums. The functions keep no state between calls: what they
 * need comes in as arguments or is read from the settings file.
 */
#include "firmware/BinFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Globals.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// The digit field spans bytes 35 to 47, so it ends exactly where the 48-byte header does.
constexpr std::size_t kSumDigitsAt = 35;
constexpr std::size_t kSumDigitsCount = 13;

std::string TrimRightBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// A fixed-width name field: its characters up to the first NUL.
std::string_view FieldText(const uint8_t* field, std::size_t width) {
    // The result is a view into the file's own bytes, so it must not outlive them. A field without
    // a NUL yields its full width.
    const char* chars = reinterpret_cast<const char*>(field);
    std::size_t n = 0;
    while (n < width && chars[n] != '\0') ++n;
    return std::string_view(chars, n);
}

// The container's tables: whether they lie inside the file.
struct ContainerTables {
    uint32_t entries = 0;
    uint32_t records = 0;
    std::size_t entryTableAt = 0;
};

bool ReadContainerTables(const uint8_t* plain, std::size_t count, ContainerTables& tables,
                         std::string& error) {
    // This test comes first because the two counts below are read from the first eight bytes.
    if (count < kBinSumHeaderSize) {
        error = qp::Format("BIN container of %zu bytes is shorter than its %zu-byte header !!!", count,
                           kBinSumHeaderSize);
        return false;
    }
    tables.entries = qp::GetBe32(plain);
    tables.records = qp::GetBe32(plain + 4);
    // The products are formed in 64 bits because both counts come from the file and could wrap a
    // 32-bit value. With 2 records and 3 entries the entry table starts at 48 + 128 = 176 and ends
    // at 224, so a file of 223 bytes is refused.
    const uint64_t entryTableAt = kBinSumHeaderSize + uint64_t(tables.records) * kBinFlashRecordSize;
    const uint64_t end = entryTableAt + uint64_t(tables.entries) * kBinImageEntrySize;
    if (end > count) {
        error = qp::Format(
            "BIN container tables (%u flash records, %u image entries) reach past the end of the file "
            "(%zu bytes) !!!",
            tables.records, tables.entries, count);
        return false;
    }
    tables.entryTableAt = static_cast<std::size_t>(entryTableAt);
    return true;
}

// The CRC-32 shift register advanced by 32 steps, MSB first.
constexpr uint32_t Advance32(uint32_t value) {
    for (int i = 0; i < 32; ++i) value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    return value;
}

// The 32 steps are linear over GF(2): the advanced word is the XOR of the
// advanced images of its four bytes, one 256-entry table per byte position.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeCrcTables() {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (int k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < 256; ++b) tables[k][b] = Advance32(b << (8 * k));
    return tables;
}

// Built at compile time, 4 KiB in all. The first index is the byte's position in the word, 0 for
// the lowest byte.
constexpr auto kCrcTables = MakeCrcTables();

// The scrambling pattern: byte k of every 256-byte run is XORed with NOT k.
// 16 bytes longer than a run, so a 16-byte load may begin at any index.
constexpr std::array<uint8_t, 272> MakeScramblePattern() {
    std::array<uint8_t, 272> p{};
    for (int k = 0; k < 272; ++k) p[k] = static_cast<uint8_t>(0xFF ^ (k & 0xFF));
    return p;
}

constexpr auto kScramblePattern = MakeScramblePattern();

// The sum of the bytes; with Unscramble each byte is unscrambled first (its
// index in the content is `first` + its position) and written back, in the
// same pass. A whole container is read and summed on every step, so this
// runs 16 bytes at a time where the processor allows (SSE2: the sum of
// absolute differences against zero adds eight bytes into one 64-bit lane).
template <bool Unscramble>
uint64_t SumBytesOf(uint8_t* bytes, std::size_t count, std::size_t first) {
    uint64_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_setzero_si128();
    // Written as a subtraction because i never passes count; the 0 to 15 bytes left over go to the
    // scalar loop below.
    for (; count - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if constexpr (Unscramble) {
            // The index is masked to 0..255, so even a load starting at 255 ends at 270, inside
            // the 272-byte pattern.
            const __m128i pattern =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kScramblePattern.data() + ((first + i) & 0xFF)));
            v = _mm_xor_si128(v, pattern);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), v);
        }
        // Each step adds at most 8 * 255 to a lane, so the 64-bit lanes have ample room.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
    }
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    total = lanes[0] + lanes[1];
#endif
    for (; i < count; ++i) {
        // Gives the same result as the vector path, since NOT byte XOR k equals byte XOR NOT k. A
        // stored 0xAF at index 0 becomes 0x50, the 'P' of a single image.
        if constexpr (Unscramble) bytes[i] = static_cast<uint8_t>(~bytes[i] ^ ((first + i) & 0xFF));
        total += bytes[i];
    }
    return total;
}

// Turns the runtime flag into a template argument, so that the inner loops carry no test for it.
uint64_t SumBytes(uint8_t* bytes, std::size_t count, bool unscramble, std::size_t first = 0) {
    return unscramble ? SumBytesOf<true>(bytes, count, first) : SumBytesOf<false>(bytes, count, first);
}

uint64_t SumBytes(const uint8_t* bytes, std::size_t count) {
    // The cast only fits the shared signature: with unscramble false no byte is written.
    return SumBytes(const_cast<uint8_t*>(bytes), count, false);
}

// The 13 digits at 35..47 as a number: leading blanks allowed, reading stops
// at the first character that is not a digit.
uint64_t StoredSumDigits(const uint8_t* bytes) {
    // Thirteen digits cannot overflow 64 bits. A field without digits reads as 0, and a number
    // above 4294967295 can never equal the 32-bit sum it is compared with.
    std::size_t at = kSumDigitsAt;
    const std::size_t end = kSumDigitsAt + kSumDigitsCount;
    while (at < end && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    uint64_t stored = 0;
    for (; at < end && bytes[at] >= '0' && bytes[at] <= '9'; ++at) stored = stored * 10 + (bytes[at] - '0');
    return stored;
}

}  // namespace

void UnscrambleBin(uint8_t* bytes, std::size_t count) { SumBytes(bytes, count, true); }

bool CheckBinSumDigits(const uint8_t* bytes, std::size_t count) {
    if (count < kBinSumHeaderSize) return false;
    const std::size_t end = kSumDigitsAt + kSumDigitsCount;
    // The digits are left out because they record the sum and cannot be part of it. The cast keeps
    // the low 32 bits, which gives the wrapping sum the digits are compared with.
    const uint32_t sum = static_cast<uint32_t>(SumBytes(bytes, kSumDigitsAt) + SumBytes(bytes + end, count - end));
    return StoredSumDigits(bytes) == sum;
}

bool UnscrambleAndCheckBinSumDigits(uint8_t* bytes, std::size_t count) {
    if (count < kBinSumHeaderSize) {
        // Content too short to hold the digits is still unscrambled, so the caller has plain bytes
        // whatever the result.
        UnscrambleBin(bytes, count);
        return false;
    }
    // The first 48 bytes apart, so that the digits can be left out of the
    // sum; the rest in one pass.
    SumBytes(bytes, kBinSumHeaderSize, true);
    // The last argument carries the pattern on from the header: byte 48 of the content is XORed
    // with NOT 48, not with NOT 0. Starting again at 0 would garble everything after the header.
    const uint64_t tail = SumBytes(bytes + kBinSumHeaderSize, count - kBinSumHeaderSize, true, kBinSumHeaderSize);
    // The header is summed again here, now plain, with the digits skipped. The middle range is 48
    // - 35 - 13 = 0 bytes long at the present sizes; it keeps the sum complete if the header grows
    // beyond the digits.
    const uint32_t sum = static_cast<uint32_t>(SumBytes(bytes, kSumDigitsAt) +
                                               SumBytes(bytes + kSumDigitsAt + kSumDigitsCount,
                                                        kBinSumHeaderSize - kSumDigitsAt - kSumDigitsCount) +
                                               tail);
    return StoredSumDigits(bytes) == sum;
}

uint16_t ByteSum16(const uint8_t* bytes, std::size_t count) {
    return static_cast<uint16_t>(SumBytes(bytes, count));
}

std::string ReadBinTypeSetting(bool rdt, int64_t ceCount) {
    const std::string fdb = ParamFdbIniPath.Get();
    std::string binType =
        qp::IniReadString("Flash Info", rdt ? "Flh_RDTBinType" : "Flh_MPBinType", "", 260, fdb);
    const int32_t limit = qp::IniReadInt("Flash Info", "Flash2ndBinCELimit", 0, fdb);
    // The comparison with the CE count is strict: a limit of 4 selects the second key for 8 CEs
    // but not for 4. The second key's value replaces the first even when it is empty.
    if (limit >= 1 && limit <= 16 && limit < ceCount) {
        binType = qp::IniReadString("Flash Info", rdt ? "Flash2ndRDTBinType" : "Flash2ndMPBinType", "",
                                    260, fdb);
    }
    // Trailing blanks must go because SelectBinImage compares the whole text exactly.
    return TrimRightBlanks(std::move(binType));
}

bool IsBinContainer(const uint8_t* plain, std::size_t count) {
    // Content under two bytes counts as a container, and the table check then refuses it as too
    // short.
    return !(count >= 2 && plain[0] == 'P' && plain[1] == 'S');
}

BinSelect SelectBinImage(const uint8_t* plain, std::size_t count, std::string_view binType,
                         bool lastMatch, uint8_t* destination, std::size_t destinationSize,
                         std::size_t& imageLength, std::string& error) {
    // Cleared first, so each failing return leaves a length of 0.
    imageLength = 0;
    std::size_t from = 0;
    std::size_t length = 0;
    if (!IsBinContainer(plain, count)) {
        length = count;
    } else {
        ContainerTables tables;
        if (!ReadContainerTables(plain, count, tables, error)) return BinSelect::OutOfBounds;
        const uint8_t* chosen = nullptr;
        uint32_t chosenIndex = 0;
        for (uint32_t j = 0; j < tables.entries; ++j) {
            const uint8_t* entry = plain + tables.entryTableAt + std::size_t(j) * kBinImageEntrySize;
            // A name has at most four characters, so a longer bin type never matches. An empty one
            // matches an entry whose name starts with a NUL.
            if (FieldText(entry, 4) != binType) continue;
            chosen = entry;
            chosenIndex = j;
            if (!lastMatch) break;
        }
        if (!chosen) return BinSelect::NoMatch;
        const uint32_t block = qp::GetBe32(chosen + 8);
        const uint32_t offset = qp::GetBe32(chosen + 12);
        // The lower bound keeps the subtraction of the block head from wrapping, and the 64-bit
        // sum keeps a large offset from wrapping past the test. Offset 4096 with length 1048 needs
        // a file of at least 5144 bytes and gives a 1000-byte image at 4144.
        if (block < kBinBlockHeadSize || uint64_t(offset) + block > count) {
            error = qp::Format(
                "BIN container block of entry %u (offset %u, length %u) is not a %zu-byte head and an image "
                "inside the file (%zu bytes) !!!",
                chosenIndex, offset, block, kBinBlockHeadSize, count);
            return BinSelect::OutOfBounds;
        }
        from = std::size_t(offset) + kBinBlockHeadSize;
        length = block - kBinBlockHeadSize;
    }
    // Applies to both kinds of file and comes before the copy, so a refused image leaves the
    // destination untouched.
    if (length > destinationSize) {
        error = qp::Format("BIN image of %zu bytes is over the %zu-byte image buffer !!!", length,
                           destinationSize);
        return BinSelect::TooLarge;
    }
    // The copy covers the whole length, so the destination needs no zeroing
    // first; the plain file may overlap it (read into the image buffer).
    if (length && destination != plain + from) std::memmove(destination, plain + from, length);
    imageLength = length;
    return BinSelect::Selected;
}

std::string BinTypeFromFlashRecords(const uint8_t* plain, std::size_t count,
                                    std::string_view flashIdText) {
    if (!IsBinContainer(plain, count)) return {};
    ContainerTables tables;
    std::string error;
    // The message is dropped: tables that do not fit look the same to the caller as a flash ID
    // that is not listed.
    if (!ReadContainerTables(plain, count, tables, error)) return {};
    for (uint32_t i = 0; i < tables.records; ++i) {
        const uint8_t* record = plain + kBinSumHeaderSize + std::size_t(i) * kBinFlashRecordSize;
        const std::string id = qp::Format("%02x %02x %02x %02x %02x %02x %02x", record[8], record[9],
                                          record[10], record[11], record[12], record[13], record[14]);
        if (qp::EqualsNoCase(id, flashIdText)) return std::string(FieldText(record + 4, 4));
    }
    return {};
}

std::string CheckBinImageHeader(const uint8_t* image, std::size_t length, int selector,
                                bool rdtRequired, BinCodeSizes& sizes) {
    if (length < kBinImageHeaderSize)
        return qp::Format("BINHeaderCheck: image of %zu bytes is shorter than the %zu-byte header !!!", length,
                          kBinImageHeaderSize);
    if (image[510] != 0x55 || image[511] != 0xAA) return "BINHeaderCheck: Invalid Header(Don't have 55AA) !!!";
    const bool rdtImage = image[97] == 'R' && image[98] == 'D' && image[99] == 'T';
    if (rdtRequired && !rdtImage) return "BINHeaderCheck: NOT RDT FW.(Byte-97~99) !!!";
    // The number is big-endian, so byte 2 must be 0x0C and byte 3 0x27. The message prints the
    // value found in decimal; the expected one would read 3111.
    const uint32_t icType = qp::GetBe16(image + 2);
    if (icType != kBinIcType)
        return qp::Format("BINHeaderCheck: IC Type on Header NOT correct -(%d) !!!", static_cast<int>(icType));
    const std::string_view dash = FieldText(image + 21, 2);
    if (!qp::EqualsNoCase(dash, "SB"))
        return qp::Format("BINHeaderCheck: IC dash ver. on Header NOT %s -(%s) !!!", "SB",
                          std::string(dash).c_str());

    // Set before the size comparison, so the caller still gets both sizes when that or a later
    // check fails.
    sizes.read = true;
    sizes.pram = qp::GetBe32(image + 7);
    sizes.normal = qp::GetBe32(image + 14);
    const uint64_t body = length - kBinImageHeaderSize;
    // Added in 64 bits so that two large sizes cannot wrap into a match. Equality also bounds the
    // sums below: an 8512-byte image has a body of 8000, which PRAM 3000 and normal 5000 must fill
    // exactly, so neither sum can run past the image.
    if (body != uint64_t(sizes.pram) + sizes.normal)
        return qp::Format("Check File Size NOT matched: %ld != %ld+%ld !!!\n", static_cast<long>(body),
                          static_cast<long>(sizes.pram), static_cast<long>(sizes.normal));

    // Only the selected code is summed; with a selector such as BinSumNone the image passes on the
    // checks above alone.
    if (selector == BinSumPram) {
        const uint32_t stored = qp::GetBe16(image + 11);
        const uint32_t computed = ByteSum16(image + kBinImageHeaderSize, sizes.pram);
        if (stored != computed)
            return qp::Format("BINHeaderCheck: PRAM Code CHKSUM NOT matched (%04x-%04x) !!!", stored, computed);
    } else if (selector == BinSumNormal) {
        const uint32_t stored = qp::GetBe16(image + 18);
        // The normal code starts right after the PRAM code, so its position depends on the size
        // read from the header.
        const uint32_t computed = ByteSum16(image + kBinImageHeaderSize + sizes.pram, sizes.normal);
        if (stored != computed)
            return qp::Format("BINHeaderCheck: Normal Code CHKSUM NOT matched (%04x-%04x) !!!", stored,
                              computed);
    }
    return {};
}

// The count is in words, not bytes, and zero words return the initial value. Since nothing is
// inverted at the end, a result can be passed as the initial value for the next block, giving the
// same CRC as one call over both.
uint32_t Crc32WordParallel(const uint32_t* words, std::size_t count, uint32_t initial) {
    uint32_t crc = initial;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t v = crc ^ words[i];
        // Each byte is looked up in the table for its own position, the top byte in table 3;
        // mixing them up would change the CRC.
        crc = kCrcTables[3][v >> 24] ^ kCrcTables[2][(v >> 16) & 0xFF] ^ kCrcTables[1][(v >> 8) & 0xFF] ^
              kCrcTables[0][v & 0xFF];
    }
    return crc;
}
