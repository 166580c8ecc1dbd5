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

}  // namespace
