#pragma once
// The bad-block table the drive's firmware keeps: the parameter sector
// ("DBTP") that lays the map out, the map (one byte per block), and the
// burn-in result sector ("MVRT"). The simulator lays the table out from the
// drive's geometry with its own code and seeds the map from the BadBlocks
// fault lines; the host reads it with 21h/7Fh and writes it with 31h/81h.
//
// Layout: logical CE i has the i-th present CE number b (channel x 8 + CE on the channel) and
// map column q = (b AND 7) x channels + (b >> 3); dies sit in die slots, or,
// with fewer slots than dies, fold onto further columns. The byte of row r,
// slot s, column c, plane p is at ((r x slots + s) x columns + c) x planes + p;
// the CE's block number of die d, row r, plane p is (rows x d + r) x planes + p.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/Fault.h"
#include "sim/Profile.h"

namespace sim {

class BbtTable {
public:
    using BlockList = std::vector<std::pair<uint32_t, uint32_t>>;  // (CE, block)

    // Lays the table out for the profile and marks the seeded bad blocks.
    void Build(const DriveProfile& profile, const std::vector<Fault>& faults);
    // Marks the blocks of a BadBlocks fault (blocks without a position are
    // ignored); the burn-in record's checksum is not updated.
    void Mark(const Fault& fault);

    // 21h/7Fh: selector 0 map sectors from `sector`, 1 the parameter sector,
    // 2 the burn-in result sector. False (the drive aborts) for any other
    // selector or for sectors past the map.
    bool Read(uint32_t selector, uint32_t sector, std::span<uint8_t> out);
    // 31h/81h: map sectors, or the one sector at the page-rounded offset
    // behind the map (the burn-in result). False for anything else.
    bool Write(uint32_t selector, uint32_t sector, std::span<const uint8_t> in);

    // The burn-in firmware's record at the end of its run (64 bytes, the
    // rest of the sector zero).
    void SetMpInfo(std::span<const uint8_t> record64);

    // The bad blocks of the map: early (category bit 80h) and the others.
    void BadLists(BlockList& early, BlockList& later) const;
    // Whether the map changed since the last BadLists.
    bool Changed() const { return changed_; }
    void ClearChanged() { changed_ = false; }

    // System-information bytes of the table: 348..351 the firmware's bin
    // code (word-swapped), 352..360 the burn-in date.
    void FillSystemInfo(std::span<uint8_t> out) const;

    // Views for tests.
    std::span<const uint8_t> Map() const { return map_; }  // empty while all zero
    uint32_t MapSectors() const { return mapSectors_; }
    uint32_t MpInfoSector() const { return mpInfoSector_; }
    uint16_t Checksum() const;  // CRC-16/GENIBUS over the checksum length
    // Map index of a CE's block; false when it has no position.
    bool IndexOf(uint32_t ce, uint32_t block, std::size_t& index) const;
    // Logical CEs and their CE numbers (-1 absent).
    const std::vector<int>& CeNumbers() const { return ceNumber_; }
    uint32_t Channels() const { return channels_; }

private:
    std::vector<int> ceNumber_;   // per logical CE; -1 absent
    uint32_t channels_ = 1, dies_ = 1, planes_ = 1, rows_ = 1;
    uint32_t dieSlots_ = 1, folds_ = 1, columnsPerFold_ = 1, columns_ = 1;
    uint32_t mapSectors_ = 0, mpInfoSector_ = 0, checksumBytes_ = 0;
    bool sparse_ = false;
    std::array<uint8_t, 9> date_{};
    std::array<uint8_t, 4> binCode_{};
    std::vector<uint8_t>& Bytes();  // the map, made on first use
    void SettleChecksum();          // puts the pending DBTCheckSum into the record

    std::size_t mapBytes_ = 0;
    std::vector<uint8_t> map_;      // empty: every byte is 0
    bool checksumPending_ = false;
    bool wrongChecksum_ = false;
    std::array<uint8_t, 512> parameter_{};
    std::array<uint8_t, 512> mpInfo_{};
    bool changed_ = true;
};

// "category=early|later|rdt" and "cause=erase|program|read|raid|none" of a
// BadBlocks fault line, into the map byte's bits: -1 when the key is neither,
// 0 for an unknown value, 1 when taken.
int ParseBadBlockMark(std::string_view key, std::string_view value, uint8_t& category, uint8_t& cause);

// The table keys of a profile section (keys that are absent keep their value).
void LoadBbtProfile(std::string_view file, std::string_view section, BbtProfile& profile,
                    std::vector<std::string>& errors);

}  // namespace sim
