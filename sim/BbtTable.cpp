/*
 * Models a simulated drive's bad-block table: a map with one byte per block (zero means unmarked),
 * a parameter sector describing its layout, and a burn-in record. Build derives the geometry from
 * the profile and must run first, since the other table methods rely on its sizes. IndexOf turns a
 * CE and block into a map position, and BadLists reverses it. The map is allocated at the first
 * write and the record's checksum computed at first need, so code that changes the map must call
 * SettleChecksum beforehand.
 */
#include "sim/BbtTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/Ini.h"
#include "platform/Text.h"
#include "sim/Bytes.h"

namespace sim {

namespace {

// CRC-16/GENIBUS: polynomial 1021h, start FFFFh, inverted; one table step
// per byte (maps run to megabytes).
uint16_t Genibus(std::span<const uint8_t> data) {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
            // Bits shifted above bit 15 pile up in the wider variable and the cast drops them.
            // Entry 1 starts as 0100h, reaches 8000h after seven shifts, and ends as 1021h.
            t[i] = uint16_t(crc);
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
    // Empty input returns 0, the inverse of the start value.
    return uint16_t(~crc);
}

constexpr std::size_t kSector = 512;

}  // namespace

void BbtTable::Build(const DriveProfile& p, const std::vector<Fault>& faults) {
    const BbtProfile& t = p.bbt;
    // Clamping to 1 keeps a zero in the profile from causing a division by zero here or in
    // IndexOf. 4096 blocks per CE with 2 dies and 2 planes give 1024 rows.
    channels_ = std::max<uint32_t>(1, p.channels);
    dies_ = std::max<uint32_t>(1, p.diesPerCe);
    planes_ = std::max<uint32_t>(1, p.planes);
    rows_ = std::max<uint32_t>(1, p.blocksPerCe / (dies_ * planes_));
    sparse_ = p.foreignBbt != 0;  // system information byte 362: CE indexes are CE numbers

    // CE numbers present: the channel masks, eight CEs per channel.
    std::vector<int> present;
    for (uint32_t ch = 0; ch < std::min<uint32_t>(channels_, uint32_t(p.channelCeMask.size())); ++ch)
        for (int j = 0; j < 8; ++j)
            if (p.channelCeMask[ch] >> j & 1) present.push_back(int(ch * 8 + j));
    // Sparse tables have 32 entries indexed by CE number, with -1 in the gaps. Otherwise entry i
    // is the i-th present CE, and entries past the last present one stay -1.
    ceNumber_.assign(sparse_ ? 32 : std::min<uint32_t>(p.ceCount, 32), -1);
    if (sparse_) {
        for (int b : present)
            if (b < 32) ceNumber_[b] = b;
    } else {
        for (std::size_t i = 0; i < ceNumber_.size() && i < present.size(); ++i) ceNumber_[i] = present[i];
    }
    // Columns interleave the channels: with 4 channels, CE 10 (channel 1, position 2) takes column
    // 2 * 4 + 1 = 9, so the row needs at least 10 columns.
    columnsPerFold_ = 1;
    for (int b : ceNumber_)
        if (b >= 0) columnsPerFold_ = std::max<uint32_t>(columnsPerFold_, uint32_t(b & 7) * channels_ + (b >> 3) + 1);

    dieSlots_ = dies_;
    // A slot count that does not divide the dies evenly is ignored. With 4 dies and 2 slots there
    // are 2 folds: dies 2 and 3 reuse slots 0 and 1 in a second group of columns.
    if (t.dieSlots != 0 && t.dieSlots < dies_ && dies_ % t.dieSlots == 0) dieSlots_ = t.dieSlots;
    folds_ = dies_ / dieSlots_;
    columns_ = columnsPerFold_ * folds_;

    // A table's map fits its 16-bit sector count: rows beyond that are not kept.
    const uint64_t rowBytes = uint64_t(dieSlots_) * columns_ * planes_;
    rows_ = uint32_t(std::min<uint64_t>(rows_, std::max<uint64_t>(1, 0xFFFFull * kSector / rowBytes)));
    // The checksum length comes from the profile's block counts, not from the map layout, so the
    // two can differ. The map is sized for the larger one.
    checksumBytes_ = uint32_t(std::min<uint64_t>(uint64_t(p.blocksPerPlane) * std::min<uint32_t>(p.ceCount, 64) * planes_,
                                                 0xFFFFull * kSector));
    const uint64_t positions = uint64_t(rows_) * rowBytes;
    const uint64_t bytes = std::max<uint64_t>(positions, checksumBytes_);
    mapSectors_ = uint32_t(std::min<uint64_t>((bytes + kSector - 1) / kSector, 0xFFFF));
    // The record starts on the first page boundary at or after the map's end: 100 map sectors with
    // 32-sector pages put it at sector 128. The minimum of 4 also rules out a zero divisor.
    const uint32_t pageSectors = std::max<uint32_t>(4, p.pageKb * 1024 / kSector);
    mpInfoSector_ = (mapSectors_ + pageSectors - 1) / pageSectors * pageSectors;
    mapBytes_ = std::size_t(mapSectors_) * kSector;
    map_.clear();  // made at the first byte that is not zero
    // Mark settles a pending checksum, so a rebuild must drop the old request before it marks
    // faults below.
    checksumPending_ = false;

    // The parameter sector.
    parameter_.fill(0);
    std::memcpy(parameter_.data(), t.state == BbtProfile::State::NoParameterMark ? "DBT\0" : "DBTP", 4);
    for (std::size_t i = 0; i < 32; ++i)
        parameter_[4 + i] = i < ceNumber_.size() && ceNumber_[i] >= 0 ? uint8_t(ceNumber_[i]) : uint8_t('?');
    bytes::PutLe32(parameter_, 36, rows_);
    parameter_[40] = uint8_t(columns_);         // columns are the CE position modulo this
    parameter_[41] = folds_ > 1 ? 1 : 0;
    parameter_[42] = uint8_t(folds_);
    parameter_[43] = uint8_t(columns_);
    parameter_[44] = uint8_t(dieSlots_);
    parameter_[45] = uint8_t(planes_);
    bytes::PutLe16(parameter_, 46, mapSectors_);
    bytes::PutLe16(parameter_, 48, rows_);
    // These overwrite the true values just stored. Only the sector a reader sees is garbled; the
    // members IndexOf works with stay correct.
    switch (t.state) {
        case BbtProfile::State::ZeroColumns:  // with a row count no map holds
            parameter_[43] = 0;
            bytes::PutLe32(parameter_, 36, 0xF0000000u);
            break;
        case BbtProfile::State::ZeroPlanes: parameter_[45] = 0; break;
        case BbtProfile::State::ZeroRows: bytes::PutLe32(parameter_, 36, 0); break;
        case BbtProfile::State::RowsPastMap: bytes::PutLe32(parameter_, 36, 0xF0000000u); break;
        default: break;
    }

    // Marks go in before the checksum is requested, so the burn-in checksum covers them.
    for (const Fault& f : faults)
        if (f.kind == FaultKind::BadBlocks) Mark(f);

    // The burn-in result record, as the burn-in firmware leaves it.
    mpInfo_.fill(0);
    if (t.burnedIn && t.state != BbtProfile::State::NoMpInfoMark) {
        std::memcpy(mpInfo_.data(), "MVRT", 4);
        // Written at byte 15, bit 20 lands in byte 17 as 10h.
        const uint32_t runInfo = t.state == BbtProfile::State::BuildFlagClear ? 0 : 1u << 20;
        bytes::PutLe32(mpInfo_, 15, runInfo);
        // Bits stand for CE indexes, not CE numbers, and only the first 16 fit. A profile value of
        // 0 or more replaces them, so 0 is a real override.
        uint32_t ceBits = 0;
        for (std::size_t i = 0; i < ceNumber_.size() && i < 16; ++i)
            if (ceNumber_[i] >= 0) ceBits |= 1u << i;
        if (t.runInfoCeMap >= 0) ceBits = uint32_t(t.runInfoCeMap);
        bytes::PutLe16(mpInfo_, 19, ceBits);
        bytes::PutLe16(mpInfo_, 12, t.runInfoFlags);
        mpInfo_[14] = uint8_t((mpInfo_[14] & 0xF0) | (t.evenLoopRule & 0x0F));
        mpInfo_[27] = t.rdtMode;
        std::copy_n(t.rdtVersion.begin(), std::min<std::size_t>(t.rdtVersion.size(), 4), mpInfo_.begin() + 50);
        // DBTCheckSum of the map as it is now, computed when first needed.
        checksumPending_ = true;
        wrongChecksum_ = t.state == BbtProfile::State::WrongChecksum;
    }
    date_.fill(0);
    std::copy_n(t.burnInDate.begin(), std::min<std::size_t>(t.burnInDate.size(), date_.size()), date_.begin());
    // The code is kept word-swapped, as the firmware stores it: "8312" reads
    // 349, 348, 351, 350.
    binCode_.fill(0);
    // The index flip stores "8312" as the bytes "3821".
    for (std::size_t i = 0; i < std::min<std::size_t>(t.firmwareBinCode.size(), 4); ++i)
        binCode_[i ^ 1] = uint8_t(t.firmwareBinCode[i]);
    changed_ = true;
}

// Block numbers run through planes first, then rows, then dies. With 1024 rows, 2 planes and 2
// dies, block 2051 is die 1, row 1, plane 1; with 2 slots, 4 columns and CE number 0 its index is
// ((1 * 2 + 1) * 4 + 0) * 2 + 1 = 25. Absent CEs and dies out of range return false.
bool BbtTable::IndexOf(uint32_t ce, uint32_t block, std::size_t& index) const {
    if (ce >= ceNumber_.size() || ceNumber_[ce] < 0) return false;
    const uint32_t b = uint32_t(ceNumber_[ce]);
    const uint32_t die = block / (rows_ * planes_);
    if (die >= dies_) return false;
    const uint32_t row = block / planes_ % rows_;
    const uint32_t plane = block % planes_;
    const uint32_t slot = die % dieSlots_;
    const uint32_t column = (b & 7) * channels_ + (b >> 3) + (die / dieSlots_) * columnsPerFold_;
    index = ((std::size_t(row) * dieSlots_ + slot) * columns_ + column) * planes_ + plane;
    return index < mapBytes_;
}

void BbtTable::Mark(const Fault& fault) {
    // Settling first keeps the recorded checksum that of the map before this mark. Pairs that
    // IndexOf refuses are skipped, and a block marked twice keeps the last value.
    SettleChecksum();
    for (auto [ce, block] : fault.blocks) {
        std::size_t at;
        if (IndexOf(ce, block, at)) Bytes()[at] = uint8_t(fault.bbtCategory | fault.bbtCause);
    }
    changed_ = true;
}

// For writers only, since it allocates the map. Readers test for an empty map and treat it as all
// zeros.
std::vector<uint8_t>& BbtTable::Bytes() {
    if (map_.empty()) map_.assign(mapBytes_, 0);
    return map_;
}

void BbtTable::SettleChecksum() {
    if (!checksumPending_) return;
    checksumPending_ = false;
    const uint16_t sum = Checksum();
    // The XOR value is not zero, so the stored sum is certain to differ from the real one.
    bytes::PutLe16(mpInfo_, 21, wrongChecksum_ ? uint16_t(sum ^ 0x5A5A) : sum);
}

uint16_t BbtTable::Checksum() const {
    const std::size_t length = std::min<std::size_t>(checksumBytes_, mapBytes_);
    if (!map_.empty()) return Genibus(std::span<const uint8_t>(map_).first(length));
    // An unallocated map gives the same sum as an allocated one full of zeros, without keeping the
    // memory.
    const std::vector<uint8_t> zeros(length, 0);
    return Genibus(zeros);
}

bool BbtTable::Read(uint32_t selector, uint32_t sector, std::span<uint8_t> out) {
    // Clearing first means a refused read, or a request longer than one record sector, leaves
    // zeros rather than old data.
    std::fill(out.begin(), out.end(), 0);
    const std::size_t sectors = out.size() / kSector;
    switch (selector) {
        case 0:
            if (sectors == 0 || sector + sectors > mapSectors_) return false;
            if (!map_.empty()) std::copy_n(map_.begin() + std::ptrdiff_t(sector * kSector), out.size(), out.begin());
            return true;
        case 1:
            std::copy_n(parameter_.begin(), std::min(out.size(), kSector), out.begin());
            return true;
        case 2:
            // Without this, bytes 21 and 22 of the copy would lack the checksum still pending.
            SettleChecksum();
            std::copy_n(mpInfo_.begin(), std::min(out.size(), kSector), out.begin());
            return true;
        default:
            return false;
    }
}

bool BbtTable::Write(uint32_t selector, uint32_t sector, std::span<const uint8_t> in) {
    const std::size_t sectors = in.size() / kSector;
    if (selector != 0 || sectors == 0) return false;
    if (sector + sectors <= mapSectors_) {
        SettleChecksum();  // the record keeps the checksum of the map it was made with
        std::copy(in.begin(), in.end(), Bytes().begin() + std::ptrdiff_t(sector * kSector));
        changed_ = true;
        return true;
    }
    // This sector never overlaps the map, because its position is rounded up from the map's end.
    // The written record brings its own bytes 21 and 22, so a pending checksum must not overwrite
    // them later.
    if (sector == mpInfoSector_ && sectors == 1) {
        checksumPending_ = false;
        std::copy_n(in.begin(), kSector, mpInfo_.begin());
        return true;
    }
    return false;
}

void BbtTable::SetMpInfo(std::span<const uint8_t> record64) {
    mpInfo_.fill(0);
    std::copy_n(record64.begin(), std::min<std::size_t>(record64.size(), 64), mpInfo_.begin());
    checksumPending_ = false;
}

// Undoes IndexOf: the position within a row gives the CE and die through the owner table, and the
// rest gives row and plane. In the example there, index 25 with 16 bytes per row is row 1, cell 4,
// plane 1, hence block 2051 again.
void BbtTable::BadLists(BlockList& early, BlockList& later) const {
    early.clear();
    later.clear();
    // Which CE and die own each (die slot, column) of a row.
    std::vector<std::pair<int, uint32_t>> owner(std::size_t(dieSlots_) * columns_, {-1, 0});
    for (uint32_t ce = 0; ce < ceNumber_.size(); ++ce) {
        if (ceNumber_[ce] < 0) continue;
        const uint32_t b = uint32_t(ceNumber_[ce]);
        for (uint32_t die = 0; die < dies_; ++die) {
            const uint32_t column = (b & 7) * channels_ + (b >> 3) + (die / dieSlots_) * columnsPerFold_;
            if (column < columns_) owner[std::size_t(die % dieSlots_) * columns_ + column] = {int(ce), die};
        }
    }
    const std::size_t rowBytes = std::size_t(dieSlots_) * columns_ * planes_;
    // An unallocated map has size 0, so both lists stay empty. Padding behind the last row is left
    // out.
    const std::size_t used = std::min(map_.size(), rowBytes * rows_);
    for (std::size_t at = 0; at < used; ++at) {
        if (map_[at] == 0) continue;
        const std::size_t cell = at % rowBytes / planes_;
        const auto [ce, die] = owner[cell];
        if (ce < 0) continue;
        // Bit 7 alone decides the list: 82h goes to early, while 31h and 41h go to later.
        const uint32_t row = uint32_t(at / rowBytes), plane = uint32_t(at % planes_);
        (map_[at] & 0x80 ? early : later).emplace_back(uint32_t(ce), (rows_ * die + row) * planes_ + plane);
    }
    // The scan runs in map order, which mixes CEs, so sorting is needed to order by CE and then
    // block.
    std::sort(early.begin(), early.end());
    std::sort(later.begin(), later.end());
}

// The span must reach past the date that starts at byte 352; its size is not checked.
void BbtTable::FillSystemInfo(std::span<uint8_t> out) const {
    std::copy(binCode_.begin(), binCode_.end(), out.begin() + 348);
    std::copy(date_.begin(), date_.end(), out.begin() + 352);
}

// Returns -1 for a key that is not handled here, 0 for an unknown value and 1 when stored. The
// outputs change only on 1.
int ParseBadBlockMark(std::string_view key, std::string_view value, uint8_t& category, uint8_t& cause) {
    struct Name {
        const char* text;
        uint8_t bits;
    };
    static const Name kCategories[] = {{"early", 0x80}, {"later", 0x30}, {"rdt", 0x40}};
    static const Name kCauses[] = {{"none", 0x00}, {"read", 0x01}, {"program", 0x02}, {"erase", 0x04}, {"raid", 0x08}};
    const bool isCategory = qp::EqualsNoCase(key, "category");
    if (!isCategory && !qp::EqualsNoCase(key, "cause")) return -1;
    for (const Name& n : isCategory ? std::span<const Name>(kCategories) : std::span<const Name>(kCauses))
        if (qp::EqualsNoCase(value, n.text)) {
            (isCategory ? category : cause) = n.bits;
            return 1;
        }
    return 0;
}

void LoadBbtProfile(std::string_view file, std::string_view section, BbtProfile& t,
                    std::vector<std::string>& errors) {
    // The default "\x01" tells a missing key from an empty value. A missing key leaves the field
    // alone; a bad one adds an error and loading goes on.
    auto read = [&](const char* key, auto apply) {
        std::string value = qp::Trim(qp::IniReadString(section, key, "\x01", 512, file));
        if (value == "\x01") return;
        if (!apply(value)) errors.push_back("[" + std::string(section) + "] " + key + ": bad value \"" + value + "\"");
    };
    auto flag = [](bool& field) {
        return [&field](const std::string& v) {
            if (v != "0" && v != "1") return false;
            field = v == "1";
            return true;
        };
    };
    read("BbtDieSlots", [&](const std::string& v) {
        // Checking for one to three digits first means stoi cannot throw; 256 to 999 are refused
        // after it.
        if (v.empty() || v.size() > 3 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const int n = std::stoi(v);
        if (n > 255) return false;
        t.dieSlots = uint8_t(n);
        return true;
    });
    read("BurnedIn", flag(t.burnedIn));
    read("BurnInDate", [&](const std::string& v) {
        if (v.size() > 9) return false;
        t.burnInDate = v;
        return true;
    });
    auto number = [](auto& field, uint32_t max) {
        return [&field, max](const std::string& v) {
            char* end = nullptr;
            // Base 0 accepts hex as 0x10 and reads a leading zero as octal, so "010" is 8. "-1"
            // wraps to a huge number and fails the limit, so the CE map's default of -1 comes only
            // from leaving the key out.
            const unsigned long n = std::strtoul(v.c_str(), &end, 0);
            if (v.empty() || *end != '\0' || n > max) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
    };
    read("RunInfoFlags", number(t.runInfoFlags, 0xFFFF));
    read("EvenLoopRule", number(t.evenLoopRule, 0x0F));
    read("RunInfoCeMap", number(t.runInfoCeMap, 0xFFFF));
    read("RdtMode", number(t.rdtMode, 0xFF));
    read("RdtVersion", [&](const std::string& v) {
        if (v.size() > 4) return false;
        t.rdtVersion = v;
        return true;
    });
    read("FirmwareBinCode", [&](const std::string& v) {
        if (v.size() > 4) return false;
        t.firmwareBinCode = v;
        return true;
    });
    read("ThirdPartyBbt", flag(t.thirdPartyBbt));
    read("BbtState", [&](const std::string& v) {
        static const std::pair<const char*, BbtProfile::State> kStates[] = {
            {"Good", BbtProfile::State::Good},
            {"NoDBTP", BbtProfile::State::NoParameterMark},
            {"NoMVRT", BbtProfile::State::NoMpInfoMark},
            {"WrongChecksum", BbtProfile::State::WrongChecksum},
            {"NoBuildDBT", BbtProfile::State::BuildFlagClear},
            {"ZeroColumns", BbtProfile::State::ZeroColumns},
            {"ZeroPlanes", BbtProfile::State::ZeroPlanes},
            {"ZeroRows", BbtProfile::State::ZeroRows},
            {"RowsPastMap", BbtProfile::State::RowsPastMap},
        };
        for (const auto& [name, state] : kStates)
            if (qp::EqualsNoCase(v, name)) {
                t.state = state;
                return true;
            }
        return false;
    });
}

}  // namespace sim
