#pragma once
// The files of the Bad Table page, without a drive: the image of a table in
// the program's own format (<name>.dll: parameter record, burn-in record,
// map), the raw 3rd-party table (<name>.sot: S sectors per CE position for
// 16 positions) cut back into the slices that go to the drive with their
// target addresses, and the names of the three files of one table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace results {

inline constexpr std::size_t kBbtRecordSize = 64;
inline constexpr std::size_t kBbtSectorSize = 512;
inline constexpr uint32_t kSotCePositions = 16;

// The image: N x 512 + 128 bytes, N the map sectors of the parameter record
// (bytes 46..47); the parameter record at 0, the burn-in record at 64, the
// map at 128. A map shorter than N sectors leaves the rest 0xFF.
std::vector<uint8_t> BuildBbtImage(const uint8_t* parameter64, const uint8_t* mpInfo64,
                                   std::span<const uint8_t> map);

// Sectors of one CE position in a .sot file: blocks per CE / 500, rounded up.
uint32_t SotSectorsPerCe(uint32_t blocksPerCe);
// The file size: 16 x S x 512.
std::size_t SotFileSize(uint32_t blocksPerCe);

// The 16-bit wrapping sum of bytes 0..509 of a sector, stored little-endian
// at 510..511.
void ResumSector(uint8_t* sector512);

// What the drive tells of its CEs for a 3rd-party write.
struct SotDrive {
    uint16_t ceMap = 0;           // 0: every CE position
    uint32_t addressMode = 1;     // the CE-address mode (1 or 2)
    uint32_t dieCount = 0;
    bool cePositionFlag = false;  // dies count only for CEs of ceMask
    uint64_t ceMask = 0;
    uint32_t blocksPerCe = 0;
};

// Why a CE position cannot be written.
enum class SotRefusal {
    None,
    PastEnd,          // its slice lies past the file's end
    NoTarget,         // no die yields an address (no dies, not in the mask, another mode)
    ZeroModulus,      // parameter byte 40
    ZeroDieGroup,     // parameter byte 44 with die groups on
    ZeroGroupStep,    // parameter byte 42 where a die group needs the step
};

// The target address of CE position `ce`: e = parameter byte 4 + ce, mode 1
// e, mode 2 e / 8 + (e mod 8) x 2; each die d of the CE (with byte 41 set
// and d at least byte 44) adds (d / byte 44) x (byte 43 / byte 42); the last
// die's address modulo byte 40. Nothing, with the reason, when a divisor is
// 0 where it divides or no die gives an address.
std::optional<uint8_t> SotTargetAddress(const uint8_t* parameter64, const SotDrive& drive, uint32_t ce,
                                        SotRefusal* why = nullptr);

// Whether a CE position is left out: outside a non-zero CE map, or '?' in
// the parameter record's CE index map.
bool SotPositionSkipped(const uint8_t* parameter64, const SotDrive& drive, uint32_t ce);

// One write of a .sot file: the slice of a present CE position with its
// first sector summed anew (the others as the file holds them).
struct SotWrite {
    uint32_t ce = 0;
    uint8_t target = 0;
    std::vector<uint8_t> slice;
};
struct SotPlan {
    std::vector<SotWrite> writes;
    SotRefusal refusal = SotRefusal::None;
    uint32_t refusedCe = 0;
};
// Every write worked out before the first one goes: a plan with a refusal
// holds no writes. Skipped positions are not read.
SotPlan PlanSotWrites(std::span<const uint8_t> file, const uint8_t* parameter64, const SotDrive& drive);

// <name>.txt -> <name>.dll / <name>.sot and back: the last four characters
// are replaced (a shorter path gets the suffix appended).
std::string WithSuffix(std::string_view path, std::string_view suffix);

// The text path of a save dialog's answer: a name without an extension gets
// ".txt" as the dialog's default extension would give it.
std::string WithDefaultTxt(std::string_view path);

// The third character of MpInfo's FW_Version for a table written from a text
// file: '4' for 4 or more planes; 2 planes '6' with the flash flag, else '2';
// other counts '5' with the flag, else '1'.
char PlaneDigit(uint32_t planes, bool flashFlag);

// CEs of a flash-ID scan (64 entries of 8 bytes): entries whose first seven
// bytes are not all zero.
int CountFlashIdCes(const uint8_t* scan512);

}  // namespace results
