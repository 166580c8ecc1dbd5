#pragma once
// What PreFormat hands the drive and reads back, as far as no drive is
// needed: the SMART attribute definitions of the MP payload, the result
// sector's fail addresses and the choice of the DPS table. The device step
// (firmware/steps/PreFormat.cpp) reads the settings and sends the blocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace preformat {

inline constexpr std::size_t kMpPayloadSize = 1024;
inline constexpr std::size_t kRdtRecordSize = 512;
inline constexpr std::size_t kSmartArrayAt = 512;      // payload offset of the 32 SMART slots
inline constexpr std::size_t kSmartSlots = 32;
inline constexpr std::size_t kSmartSlotSize = 16;
inline constexpr std::size_t kSwitchSlots = 30;        // the switches look at slots 0..29 only
inline constexpr std::size_t kDpsTableSize = 2048;
inline constexpr uint8_t kResultSuccess = 0xFF;
inline constexpr uint32_t kNoFailAddress = 0xFFFFFFFFu;

using SmartDefinition = std::array<uint8_t, kSmartSlotSize>;

// The built-in definition of a SMART attribute ID; nullopt for an ID the
// table does not hold.
std::optional<SmartDefinition> FindSmartDefinition(uint8_t id);
// The IDs of the built-in table in table order (71 IDs, ascending).
std::vector<uint8_t> SmartTableIds();
// The 20 IDs of the default array, in slot order.
std::span<const uint8_t> DefaultSmartIds();

// An ID list as the settings give it: pieces split at blanks and commas,
// each hexadecimal (an optional 0x), low 8 bits, sorted ascending with
// duplicates kept. A piece without hex digits reads as 0.
std::vector<uint8_t> ParseSmartIdList(std::string_view text);

struct SmartSwitches {
    bool disableB7 = false;
    bool enableB7 = false;
    bool disableC2 = false;
    bool swapF5F6 = false;
};

// Fills the 32 slots (512 bytes, cleared first) from `ids` (null: the
// default array), then applies the switches to slots 0..29 in the order
// DisableSmartB7, EnableSmartB7, DisableSmartC2, SwapF5F6. At most 32 IDs
// are placed; an unknown ID leaves its slot empty.
void FillSmartArray(std::span<uint8_t, kSmartSlots * kSmartSlotSize> slots, const std::vector<uint8_t>* ids,
                    const SmartSwitches& switches);

// One fail address of the result sector unpacked, page field first, then
// block, die and CE, each `width` bits wide (mask (1 << width) - 1).
struct FailAddress {
    uint32_t ce = 0, die = 0, block = 0, page = 0;
};
FailAddress DecodeFailAddress(uint32_t address, uint8_t ceWidth, uint8_t dieWidth, uint8_t blockWidth,
                              uint8_t pageWidth);

// The DPS table a flash needs (first match wins), by its name; nullopt when
// the flash takes none.
std::optional<std::string_view> ChooseDpsTable(bool tlc, bool mlc, uint32_t dieCapacityCode);

// What is known of a DPS table: its first 16 bytes and the index of its last
// non-zero byte. A file that differs is not that table (a placeholder, a
// wrong file) and must not reach a drive: the reason, or empty when it fits.
std::string CheckDpsTable(std::string_view name, const uint8_t* table2048);

}  // namespace preformat
