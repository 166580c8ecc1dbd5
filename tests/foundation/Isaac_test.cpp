#include "foundation/random/Isaac.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A generator seeded with the given words in the result array, as the
// published ISAAC reference seeds it.
IsaacGenerator SeededWith(const std::vector<std::uint32_t>& words) {
    IsaacGenerator g;
    for (std::size_t i = 0; i < words.size(); ++i) g.results[i] = words[i];
    IsaacInit(g, true);
    return g;
}

}  // namespace

// The reference test: all-zero seed, initialise, then one more step; the
// published vector starts with these words.
TEST(Isaac, ZeroSeedMatchesReferenceVector) {
    IsaacGenerator g = SeededWith({});
    IsaacRefill(g);
    const std::uint32_t expected[] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                      0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.results[i], expected[i]) << "word " << i;
}

// Published values of generators that hand results out last word first, as
// NextRandom does; the second case crosses many generation steps.
TEST(Isaac, NextRandomMatchesPublishedStreams) {
    struct Case {
        std::vector<std::uint32_t> seed;
        int skip;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {{1, 23, 456, 7890, 12345},
         0,
         {2558573138u, 873787463u, 263499565u, 2103644246u, 3595684709u, 4203127393u, 264982119u,
          2765226902u, 2737944514u, 3900253796u}},
        {{12345, 67890, 54321, 9876},
         10000,
         {3676831399u, 3183332890u, 2834741178u, 3854698763u, 2717568474u, 1576568959u, 3507990155u,
          179069555u, 141456972u, 2478885421u}},
    };
    for (const Case& c : cases) {
        IsaacGenerator g = SeededWith(c.seed);
        for (int i = 0; i < c.skip; ++i) NextRandom(g);
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(NextRandom(g), c.expected[i]) << i;
    }
}

TEST(Isaac, ResultsAreHandedOutFromTheTopWordDown) {
    IsaacGenerator g = SeededWith({7, 8, 9});
    EXPECT_EQ(g.count, 256u);
    IsaacGenerator first = g;
    IsaacGenerator second = g;
    IsaacRefill(second);

    for (int i = 255; i >= 0; --i) ASSERT_EQ(NextRandom(g), first.results[i]) << i;
    EXPECT_EQ(g.count, 0u);
    // The 257th value starts the next generation step at its top word.
    EXPECT_EQ(NextRandom(g), second.results[255]);
    EXPECT_EQ(g.count, 255u);
}

TEST(Isaac, UnseededInitIsDeterministicAndDiffersFromZeroSeed) {
    IsaacGenerator x, y;
    x.results[0] = 0xdeadbeef;  // ignored without seeding
    IsaacInit(x, false);
    IsaacInit(y, false);
    EXPECT_EQ(std::memcmp(x.results, y.results, sizeof x.results), 0);
    IsaacGenerator zero = SeededWith({});
    EXPECT_NE(std::memcmp(x.results, zero.results, sizeof x.results), 0);
}

// SeedRandom takes its seed bytes from srand(time) and rand pairs; one of the
// seconds around the call must reproduce both the bytes and the stream.
TEST(Isaac, SeedRandomUsesClockSeededRandPairs) {
    const std::time_t before = std::time(nullptr);
    IsaacGenerator g;
    SeedRandom(g);
    const std::time_t after = std::time(nullptr);

    bool matched = false;
    for (std::time_t t = before; t <= after && !matched; ++t) {
        std::srand(static_cast<unsigned>(t));
        std::uint8_t bytes[256];
        for (auto& byte : bytes) {
            const int r1 = std::rand();
            const int r2 = std::rand();
            byte = static_cast<std::uint8_t>(((r1 % 256) << 4) | (r2 % 256));
        }
        matched = std::memcmp(bytes, g.seedBytes, sizeof bytes) == 0;
    }
    ASSERT_TRUE(matched);

    IsaacGenerator expected;
    std::memcpy(expected.results, g.seedBytes, sizeof g.seedBytes);
    IsaacInit(expected, true);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(NextRandom(g), NextRandom(expected)) << i;
}
