#pragma once
// Sparse sector storage for a drive's data area and the controller's address
// space. Chunks never written read as zeros; a chunk of one repeated byte is
// kept as that byte only, and chunks with equal contents share one copy, so a
// test that writes the same pattern buffer over a large area stays small.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace sim {

class SectorStore {
public:
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr uint32_t kChunkSectors = 64;

    void Read(uint64_t lba, std::span<uint8_t> out) const;   // out.size() a multiple of 512
    void Write(uint64_t lba, std::span<const uint8_t> in);
    // Byte-addressed access, for the controller's address space.
    void ReadBytes(uint64_t offset, std::span<uint8_t> out) const;
    void WriteBytes(uint64_t offset, std::span<const uint8_t> in);
    void Clear();
    // Distinct chunk contents held (memory in use is about this × 32 KiB).
    std::size_t StoredChunks() const;

private:
    using Bytes = std::vector<uint8_t>;
    struct Chunk {
        uint8_t fill = 0;
        std::shared_ptr<const Bytes> data;   // null: every byte is `fill`
    };
    void Store(Chunk& chunk, std::span<const uint8_t> bytes);

    std::map<uint64_t, Chunk> chunks_;
    // Content key -> the copies that have it (a key is taken from a sample
    // of the bytes, so copies that differ elsewhere share one; equality is
    // always checked in full).
    std::unordered_map<uint64_t, std::vector<std::weak_ptr<const Bytes>>> shared_;
    std::size_t storesSinceSweep_ = 0;
    Bytes merge_;   // a partly written chunk is put together here
};

}  // namespace sim
