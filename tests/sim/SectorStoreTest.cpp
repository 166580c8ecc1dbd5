// The drive's sparse data store: exact contents, small memory for repeated patterns.
#include <gtest/gtest.h>

#include <random>

#include "sim/SectorStore.h"

namespace {

TEST(SimSectorStore, PartialAndMisalignedWritesReadBackExactly) {
    sim::SectorStore store;
    std::mt19937 rng(5);
    std::vector<uint8_t> model(512 * 300, 0);
    for (int round = 0; round < 200; ++round) {
        uint32_t lba = rng() % 250, count = 1 + rng() % 50;
        std::vector<uint8_t> data(count * 512);
        for (auto& b : data) b = uint8_t(round % 3 == 0 ? 0xAA : rng());
        store.Write(lba, data);
        std::copy(data.begin(), data.end(), model.begin() + lba * 512);
    }
    std::vector<uint8_t> back(model.size());
    store.Read(0, back);
    EXPECT_EQ(back, model);
    std::vector<uint8_t> bytes(1000);
    store.ReadBytes(777, bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin() + 777));
}

TEST(SimSectorStore, OnePatternBufferOverALargeMisalignedAreaKeepsOneSetOfCopies) {
    sim::SectorStore store;
    std::mt19937 rng(9);
    std::vector<uint8_t> buffer(4096 * 512);   // a 2 MB transfer of random bytes
    for (auto& b : buffer) b = uint8_t(rng());
    const uint64_t start = 234441648 - 420 * 4096 - 48;
    for (uint64_t i = 0; i < 20; ++i) store.Write(start + i * 4096, buffer);   // 40 MB
    EXPECT_LE(store.StoredChunks(), 130u);
    std::vector<uint8_t> back(buffer.size());
    store.Read(start + 13 * 4096, back);
    EXPECT_EQ(back, buffer);
    // Clearing with zeros frees the area.
    std::vector<uint8_t> zeros(buffer.size(), 0);
    for (uint64_t i = 0; i < 20; ++i) store.Write(start + i * 4096, zeros);
    EXPECT_EQ(store.StoredChunks(), 0u);
}

// Chunks whose first and middle bytes of every sector agree and that differ
// only elsewhere (a counter deep in a sector): each reads back as written, and
// a repeat of any of them, beyond the copies one content key remembers too,
// still shares a copy rather than being lost or mixed up.
TEST(SimSectorStore, ChunksThatDifferOnlyDeepInASectorStayApartAndShare) {
    sim::SectorStore store;
    constexpr uint32_t kChunk = sim::SectorStore::kChunkSectors;
    constexpr int kContents = 40;
    std::mt19937 rng(3);
    std::vector<uint8_t> base(kChunk * 512);
    for (auto& b : base) b = uint8_t(rng());
    auto content = [&base](int k) {
        std::vector<uint8_t> c = base;
        c[5 * 512 + 100] = uint8_t(k);   // outside a sector's first and middle bytes
        return c;
    };
    for (int k = 0; k < kContents; ++k) store.Write(uint64_t(k) * kChunk, content(k));
    EXPECT_EQ(store.StoredChunks(), std::size_t(kContents));
    // The same contents again further on, latest first: the ones the key
    // still remembers are shared, the others stored anew.
    auto again = [](int k) { return kContents - 1 - k; };
    for (int k = 0; k < kContents; ++k) store.Write(uint64_t(kContents + k) * kChunk, content(again(k)));
    EXPECT_LT(store.StoredChunks(), std::size_t(2 * kContents));
    for (int k = 0; k < 2 * kContents; ++k) {
        std::vector<uint8_t> back(kChunk * 512);
        store.Read(uint64_t(k) * kChunk, back);
        EXPECT_EQ(back, content(k < kContents ? k : again(k - kContents))) << "chunk " << k;
    }
}

}  // namespace
