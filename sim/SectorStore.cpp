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

// Only a key for finding an equal chunk (equality is checked in full), so it
// is taken from a sample: the first 16 bytes and 16 bytes from the middle of
// every sector, the size, through the library's byte hash (memory speed in
// every build). Hashing all 32 KiB of every chunk written took more of a
// copy-compare than the copies did; data that differs between chunks differs
// in a sector's first bytes (stamps, counters) far more often than not, and
// where it does not, equal keys only cost a full comparison.
constexpr std::size_t kSampleBytes = 16;
uint64_t Key(std::span<const uint8_t> bytes) {
    uint8_t sample[2 * kSampleBytes * SectorStore::kChunkSectors];
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size() && taken + 2 * kSampleBytes <= sizeof sample;
         at += SectorStore::kSectorBytes) {
        const std::size_t left = bytes.size() - at;
        const std::size_t head = std::min(kSampleBytes, left);
        std::memcpy(sample + taken, bytes.data() + at, head);
        taken += head;
        const std::size_t mid = SectorStore::kSectorBytes / 2;
        if (left > mid) {
            const std::size_t n = std::min(kSampleBytes, left - mid);
            std::memcpy(sample + taken, bytes.data() + at + mid, n);
            taken += n;
        }
    }
    const uint64_t h = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(sample), taken));
    return h ^ (uint64_t(bytes.size()) * 0x9E3779B97F4A7C15ull);
}

// Copies kept under one key: beyond this the oldest loses its entry (it
// stays stored, it is only no longer found for sharing).
constexpr std::size_t kCopiesPerKey = 16;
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
    // Written again as it stands: nothing to do.
    if (chunk.data && chunk.data->size() == bytes.size() &&
        std::memcmp(chunk.data->data(), bytes.data(), bytes.size()) == 0)
        return;
    auto& copies = shared_[Key(bytes)];
    for (const auto& held : copies) {
        if (auto existing = held.lock();
            existing && existing->size() == bytes.size() &&
            std::memcmp(existing->data(), bytes.data(), bytes.size()) == 0) {
            chunk.data = std::move(existing);
            return;
        }
    }
    auto copy = std::make_shared<const Bytes>(bytes.begin(), bytes.end());
    std::erase_if(copies, [](const auto& held) { return held.expired(); });
    if (copies.size() >= kCopiesPerKey) copies.erase(copies.begin());
    copies.push_back(copy);
    chunk.data = std::move(copy);
    if (++storesSinceSweep_ >= 4096) {
        storesSinceSweep_ = 0;
        for (auto it = shared_.begin(); it != shared_.end();) {
            std::erase_if(it->second, [](const auto& held) { return held.expired(); });
            it = it->second.empty() ? shared_.erase(it) : std::next(it);
        }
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
            merge_.resize(kChunkBytes);
            if (chunk.data)
                std::memcpy(merge_.data(), chunk.data->data(), kChunkBytes);
            else
                std::memset(merge_.data(), chunk.fill, kChunkBytes);
            std::memcpy(merge_.data() + offset, in.data() + done, n);
            Store(chunk, merge_);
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
