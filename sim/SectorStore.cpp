#include "sim/SectorStore.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {
constexpr uint64_t kChunkBytes = uint64_t(SectorStore::kChunkSectors) * SectorStore::kSectorBytes;

bool AllSame(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == bytes[0]; });
}
}  // namespace

void SectorStore::Read(uint64_t lba, std::span<uint8_t> out) const {
    uint64_t pos = lba * kSectorBytes;
    std::size_t done = 0;
    while (done < out.size()) {
        uint64_t index = pos / kChunkBytes;
        uint64_t offset = pos % kChunkBytes;
        std::size_t n = std::size_t(std::min<uint64_t>(kChunkBytes - offset, out.size() - done));
        auto it = chunks_.find(index);
        if (it == chunks_.end())
            std::memset(out.data() + done, 0, n);
        else if (it->second.data.empty())
            std::memset(out.data() + done, it->second.fill, n);
        else
            std::memcpy(out.data() + done, it->second.data.data() + offset, n);
        done += n;
        pos += n;
    }
}

void SectorStore::Write(uint64_t lba, std::span<const uint8_t> in) {
    uint64_t pos = lba * kSectorBytes;
    std::size_t done = 0;
    while (done < in.size()) {
        uint64_t index = pos / kChunkBytes;
        uint64_t offset = pos % kChunkBytes;
        std::size_t n = std::size_t(std::min<uint64_t>(kChunkBytes - offset, in.size() - done));
        auto piece = in.subspan(done, n);
        Chunk& chunk = chunks_[index];
        if (n == kChunkBytes && AllSame(piece)) {
            chunk.data.clear();
            chunk.fill = piece[0];
        } else {
            if (chunk.data.empty()) chunk.data.assign(kChunkBytes, chunk.fill);
            std::memcpy(chunk.data.data() + offset, piece.data(), n);
            if (AllSame(chunk.data)) {
                chunk.fill = chunk.data[0];
                chunk.data.clear();
                chunk.data.shrink_to_fit();
            }
        }
        done += n;
        pos += n;
    }
}

void SectorStore::ReadBytes(uint64_t offset, std::span<uint8_t> out) const {
    uint64_t first = offset / kSectorBytes;
    uint64_t last = (offset + out.size() + kSectorBytes - 1) / kSectorBytes;
    std::vector<uint8_t> tmp(std::size_t(last - first) * kSectorBytes);
    Read(first, tmp);
    std::memcpy(out.data(), tmp.data() + offset % kSectorBytes, out.size());
}

void SectorStore::WriteBytes(uint64_t offset, std::span<const uint8_t> in) {
    uint64_t first = offset / kSectorBytes;
    uint64_t last = (offset + in.size() + kSectorBytes - 1) / kSectorBytes;
    std::vector<uint8_t> tmp(std::size_t(last - first) * kSectorBytes);
    Read(first, tmp);
    std::memcpy(tmp.data() + offset % kSectorBytes, in.data(), in.size());
    Write(first, tmp);
}

}  // namespace sim
