#pragma once
// MP BIN and RDT BIN firmware files, everything that needs no drive:
// unscrambling, the 13 checksum digits, the bin type from the settings,
// image selection out of a container, the image header check and the
// word-parallel CRC-32.
//
// The stored file: an optional wrapper (0x22, code, ..., code, 0x58), then the
// content, scrambled unless param.ini [Device Info] STR_Bin_En is set. The
// plain content is either one image (it begins with "PS") or a container:
//   0..3 M image entries (u32 BE), 4..7 N flash records (u32 BE),
//   8..13 "Morvek", 35..47 the checksum digits,
//   48 + 64i: flash record i (bytes 4..7 MP bin type, 8..14 flash ID),
//   48 + 64N + 16j: image entry j (0..3 bin type, 8..11 block length B,
//   12..15 block offset O, both u32 BE); the image is the B-48 bytes at O+48.
// An image: a 512-byte header (big-endian fields), the PRAM code of P bytes,
// the normal code of N bytes.
//
// Every function here stays inside the bytes it is given: lengths, counts and
// offsets read from a file are checked before anything is read or copied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// Sizes every reader relies on.
inline constexpr std::size_t kBinSumHeaderSize = 48;          // the checksum digits end at 47
inline constexpr std::size_t kBinImageHeaderSize = 512;
inline constexpr std::size_t kBinImageBufferSize = 2 * 1024 * 1024;
inline constexpr std::size_t kBinFlashRecordSize = 64;
inline constexpr std::size_t kBinImageEntrySize = 16;
inline constexpr std::size_t kBinBlockHeadSize = 48;
inline constexpr uint32_t kBinIcType = 0x0C27;

// The bytes of a firmware file. Allocated without zeroing, since every byte
// is read from the file; the wrapper is dropped by narrowing, not copying.
// A lent buffer (the image buffer the image is selected into) is used when
// the file fits it, so a single image needs no second copy.
class BinBytes {
public:
    void Lend(uint8_t* buffer, std::size_t capacity) {
        m_Lent = buffer;
        m_LentCapacity = buffer ? capacity : 0;
    }
    // False when the memory cannot be had.
    bool Allocate(std::size_t size) {
        Clear();
        if (m_Lent && size <= m_LentCapacity) {
            m_Data = m_Lent;
        } else {
            m_Owned.reset(new (std::nothrow) uint8_t[size ? size : 1]);
            if (!m_Owned) return false;
            m_Data = m_Owned.get();
        }
        m_Size = size;
        return true;
    }
    void Narrow(std::size_t offset, std::size_t size) {
        m_Offset += offset;
        m_Size = size;
    }
    void Clear() {
        m_Owned.reset();
        m_Data = nullptr;
        m_Offset = m_Size = 0;
    }
    uint8_t* Data() { return m_Data + m_Offset; }
    const uint8_t* Data() const { return m_Data + m_Offset; }
    std::size_t Size() const { return m_Size; }

private:
    std::unique_ptr<uint8_t[]> m_Owned;
    uint8_t* m_Data = nullptr;
    uint8_t* m_Lent = nullptr;
    std::size_t m_LentCapacity = 0;
    std::size_t m_Offset = 0;
    std::size_t m_Size = 0;
};

// Code sums that BINHeaderCheck verifies (callers pass BinSumNone as 4).
enum BinSumSelector : int { BinSumPram = 0, BinSumNormal = 1, BinSumNone = 4 };

// (NOT byte) XOR (index mod 256) for every byte, index from the first byte of
// the content. Its own inverse: it also scrambles a plain file.
void UnscrambleBin(uint8_t* bytes, std::size_t count);

// UnscrambleBin, then CheckBinSumDigits, in one pass over the bytes (a
// container is read whole on every step; one pass halves the memory traffic).
bool UnscrambleAndCheckBinSumDigits(uint8_t* bytes, std::size_t count);

// True when the 13 characters at 35..47, read as a decimal number (leading
// blanks allowed, reading stops at the first non-digit), equal the 32-bit
// wrapping sum of every other byte. False for content under 48 bytes.
bool CheckBinSumDigits(const uint8_t* bytes, std::size_t count);

// The sum of the bytes modulo 65536.
uint16_t ByteSum16(const uint8_t* bytes, std::size_t count);

// paramFDB.ini [Flash Info] Flh_RDTBinType (rdt) or Flh_MPBinType; when
// Flash2ndBinCELimit is 1..16 and below the drive's CE count, the
// Flash2ndRDTBinType / Flash2ndMPBinType key instead. Trailing blanks cut.
std::string ReadBinTypeSetting(bool rdt, int64_t ceCount);

// Outcome of SelectBinImage.
enum class BinSelect {
    Selected,     // the image was copied; its length is set
    NoMatch,      // a container without an entry of that bin type: length 0
    OutOfBounds,  // the file's counts, tables or block reach outside it; `error` says how
    TooLarge,     // the image does not fit the destination; `error` says so
};

// Picks the image out of the plain file and copies it into `destination`
// (over exactly the image's length). The plain file may lie in the
// destination itself (see BinBytes::Lend). A "PS" file is one image; a
// container entry matches when its name (up to a NUL among its four
// characters) equals `binType` exactly, case-sensitively, as a whole text.
// `lastMatch` takes the last matching entry instead of the first.
BinSelect SelectBinImage(const uint8_t* plain, std::size_t count, std::string_view binType,
                         bool lastMatch, uint8_t* destination, std::size_t destinationSize,
                         std::size_t& imageLength, std::string& error);

// True when the plain file is a container (it does not begin with "PS").
bool IsBinContainer(const uint8_t* plain, std::size_t count);

// The MP bin type of the first flash record whose flash ID (bytes 8..14, as
// "%02x %02x %02x %02x %02x %02x %02x") equals `flashIdText` ignoring case;
// empty when none does, for a single image, or when the records do not fit.
std::string BinTypeFromFlashRecords(const uint8_t* plain, std::size_t count,
                                    std::string_view flashIdText);

// P and N of an image header, set when the check got as far as reading them.
struct BinCodeSizes {
    bool read = false;
    uint32_t pram = 0;
    uint32_t normal = 0;
};

// The image header checks in their order (55AA, RDT mark when required, IC
// type, dash version, size, the selected code sum). Returns the failure
// message, or an empty text when the image passes. An image under 512 bytes
// fails before anything is read.
std::string CheckBinImageHeader(const uint8_t* image, std::size_t length, int selector,
                                bool rdtRequired, BinCodeSizes& sizes);

// The running value starts at `initial`; per word: XOR the word in, then 32
// MSB-first steps of the IEEE 802.3 polynomial 0x04C11DB7. No final inversion.
uint32_t Crc32WordParallel(const uint32_t* words, std::size_t count, uint32_t initial);
