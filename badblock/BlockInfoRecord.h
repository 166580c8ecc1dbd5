#pragma once
// The block-information record: the bad-block counts of one slot that the
// bad-block scan or the burn-in log reader fills and the station appends to
// the slot's file. One layout, two forms: the scan form ("SCA1" production
// pass, "SCA2" check pass; second index = die) and the burn-in result form
// ("RDT"; second index = channel). Numbers are little-endian u32.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace bbt {

class BlockInfoRecord {
public:
    static constexpr std::size_t kSize = 229392;
    static constexpr std::size_t kSignature = 0;
    static constexpr std::size_t kLimit = 4;         // scan: per-plane limit; RDT: MaxBadPerPlane
    static constexpr std::size_t kMaxAllBad = 8;     // RDT only
    static constexpr std::size_t kEarlyCounts = 12;  // [64][16][4] u32
    static constexpr std::size_t kLaterSlots = 16396;  // [64][16][4] slots of 52 bytes
    static constexpr std::size_t kLaterSlotSize = 52;
    static constexpr std::size_t kCeBitMap = 229388;   // RDT only: u16
    static constexpr int kCes = 64;
    static constexpr int kSecond = 16;
    static constexpr int kPlanes = 4;

    static constexpr std::size_t EarlyOffset(int ce, int second, int plane) {
        return kEarlyCounts + std::size_t(ce) * 256 + std::size_t(second) * 16 + std::size_t(plane) * 4;
    }
    // Field 0 total, 1 erase, 2 program, 3 read (the scan writes field 0 only).
    static constexpr std::size_t LaterOffset(int ce, int second, int plane, int field = 0) {
        return kLaterSlots + std::size_t(ce) * 3328 + std::size_t(second) * 208 + std::size_t(plane) * 52 +
               std::size_t(field) * 4;
    }

    enum class Form { ProductionScan, CheckScan, Rdt };

    // All zero, as the callers hand it over.
    BlockInfoRecord();

    uint8_t* Data() { return bytes_.get(); }
    const uint8_t* Data() const { return bytes_.get(); }
    void Clear();

    void SetSignature(Form form);
    uint32_t Limit() const;
    void SetLimit(uint32_t value);
    uint32_t MaxAllBad() const;
    void SetMaxAllBad(uint32_t value);

    uint32_t EarlyBad(int ce, int second, int plane) const;
    void SetEarlyBad(int ce, int second, int plane, uint32_t value);
    void AddEarlyBad(int ce, int second, int plane, uint32_t value);
    uint32_t LaterBad(int ce, int second, int plane, int field = 0) const;
    void SetLaterBad(int ce, int second, int plane, uint32_t value, int field = 0);
    void AddLaterBad(int ce, int second, int plane, uint32_t value, int field = 0);
    uint16_t CeBitMap() const;
    void SetCeBitMap(uint16_t map);

private:
    uint32_t Get(std::size_t at) const;
    void Put(std::size_t at, uint32_t value);

    std::unique_ptr<uint8_t[]> bytes_;
};

static_assert(BlockInfoRecord::EarlyOffset(0, 0, 0) == 12);
static_assert(BlockInfoRecord::EarlyOffset(63, 15, 3) + 4 == BlockInfoRecord::kLaterSlots);
static_assert(BlockInfoRecord::LaterOffset(1, 0, 0) - BlockInfoRecord::LaterOffset(0, 0, 0) ==
              BlockInfoRecord::kSecond * BlockInfoRecord::kPlanes * BlockInfoRecord::kLaterSlotSize);
static_assert(BlockInfoRecord::LaterOffset(63, 15, 3) + BlockInfoRecord::kLaterSlotSize ==
              BlockInfoRecord::kCeBitMap);
static_assert(BlockInfoRecord::kCeBitMap + 4 == BlockInfoRecord::kSize);

}  // namespace bbt
