#include "sim/SectorStore.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

namespace sim {
namespace {
constexpr uint64_t kChunkBytes = uint64_t(SectorStore::kChunkSectors) * SectorStore::kSectorBytes;

// Every byte equal to the first: the span compared with itself one byte on
// (memcmp runs at memory speed, also in sanitized builds, where a loop over
// the bytes took most of a copy-compare's time).
bool AllSame(std::span<const uint8_t> bytes) {
    return bytes.size() < 2 || std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

// Only a key for finding an equal chunk (equality is checked in full), so
// the library's byte hash does: it runs at memory speed in every build.
uint64_t Hash(std::span<const uint8_t> bytes) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
}  // namespace

void SectorStore::Clear() {
    chunks_.clear();
    shared_.clear();
}

std::size_t SectorStore::StoredChunks() const {
    std::set<const Bytes*> distinct;
    for (const auto& [index, chunk] : chunks_)
        if (chunk.data) distinct.insert(chunk.data.get());
    return distinct.size();
}

// Keeps a chunk's new contents: as a fill byte, as a copy shared with an
// equal chunk, or as a copy of its own.
void SectorStore::Store(Chunk& chunk, std::span<const uint8_t> bytes) {
    if (AllSame(bytes)) {
        chunk.fill = bytes[0];
        chunk.data.reset();
        return;
    }
    uint64_t h = Hash(bytes);
    auto it = shared_.find(h);
    if (it != shared_.end()) {
        if (auto existing = it->second.lock();
            existing && existing->size() == bytes.size() &&
            std::memcmp(existing->data(), bytes.data(), bytes.size()) == 0) {
            chunk.data = std::move(existing);
            return;
        }
    }
    auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
    shared_[h] = copy;
    chunk.data = std::move(copy);
    if (++storesSinceSweep_ >= 4096) {
        storesSinceSweep_ = 0;
        std::erase_if(shared_, [](const auto& e) { return e.second.expired(); });
    }
}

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
        else if (!it->second.data)
            std::memset(out.data() + done, it->second.fill, n);
        else
            std::memcpy(out.data() + done, it->second.data->data() + offset, n);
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
        Chunk& chunk = chunks_[index];
        if (n == kChunkBytes) {
            Store(chunk, in.subspan(done, n));
        } else {
            Bytes bytes = chunk.data ? *chunk.data : Bytes(kChunkBytes, chunk.fill);
            std::memcpy(bytes.data() + offset, in.data() + done, n);
            Store(chunk, bytes);
        }
        if (!chunk.data && chunk.fill == 0) chunks_.erase(index);
        done += n;
        pos += n;
    }
}

void SectorStore::ReadBytes(uint64_t offset, std::span<uint8_t> out) const {
    if (out.empty()) return;
    uint64_t first = offset / kSectorBytes;
    uint64_t last = (offset + out.size() + kSectorBytes - 1) / kSectorBytes;
    std::vector<uint8_t> tmp(std::size_t(last - first) * kSectorBytes);
    Read(first, tmp);
    std::memcpy(out.data(), tmp.data() + offset % kSectorBytes, out.size());
}

void SectorStore::WriteBytes(uint64_t offset, std::span<const uint8_t> in) {
    if (in.empty()) return;
    uint64_t first = offset / kSectorBytes;
    uint64_t last = (offset + in.size() + kSectorBytes - 1) / kSectorBytes;
    std::vector<uint8_t> tmp(std::size_t(last - first) * kSectorBytes);
    Read(first, tmp);
    std::memcpy(tmp.data() + offset % kSectorBytes, in.data(), in.size());
    Write(first, tmp);
}

}  // namespace sim
