#pragma once
// Sparse sector storage for a drive's data area and its DRAM. Chunks never
// written read as zeros; a chunk written with one repeated byte is kept as
// that byte only, so pattern fills of a whole drive stay small.
#include <cstdint>
#include <map>
#include <span>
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
    void Clear() { chunks_.clear(); }
    std::size_t ChunkCount() const { return chunks_.size(); }

private:
    struct Chunk {
        uint8_t fill = 0;
        std::vector<uint8_t> data;   // empty: every byte is `fill`
    };
    std::map<uint64_t, Chunk> chunks_;
};

}  // namespace sim
