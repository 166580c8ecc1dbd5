/*
 * Checks CAesCipher against published vectors and then against its own rules for lengths, keys and
 * null pointers. SetKey stores the key in the object, while the chaining value and the CFB offset
 * belong to the caller and are updated by each successful call, which lets a message be split over
 * several calls. A test that decrypts what it has just encrypted therefore has to restore the
 * chaining value first. Failures come back as small integer codes, and the tests use Done and 0
 * alike for success.
 */
#include "foundation/crypto/AesCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/foundation/HexBytes.h"

using qtest::HexBytes;
using qtest::HexText;

namespace {

using Bytes = std::vector<unsigned char>;

// One block as hex text: plain and cipher have 32 digits for 16 bytes. The key's length selects
// the AES variant: 32, 48 or 64 digits for 16, 24 or 32 bytes.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C and the ECB examples of SP 800-38A.
const EcbVector kEcbVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "f69f2445df4f9b17ad2b417be66c3710", "7b0c785e27e8ad3f8223207104725dd4"},
};

class AesEcbVectors : public ::testing::TestWithParam<EcbVector> {};

TEST_P(AesEcbVectors, EncryptsAndDecrypts)
{
    const EcbVector& v = GetParam();
    CAesCipher aes;
    const Bytes key = HexBytes(v.key);
    // The length is given in bytes, not bits: a key of 48 hex digits is passed as 24.
    ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(key.size())), CAesCipher::Done);

    const Bytes plain = HexBytes(v.plain);
    Bytes out(16);
    ASSERT_EQ(aes.ProcessEcb(CAesCipher::Encrypt, plain.data(), out.data()), CAesCipher::Done);
    EXPECT_EQ(HexText(out), v.cipher);
    // Overwrites the ciphertext, so it has to follow the comparison above. The one SetKey call
    // serves both directions.
    ASSERT_EQ(aes.ProcessEcb(CAesCipher::Decrypt, out.data(), out.data()), CAesCipher::Done);  // in place
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(Published, AesEcbVectors, ::testing::ValuesIn(kEcbVectors));

// SP 800-38A: four blocks under one key and chaining value, CBC and CFB-128.
struct ChainedVector {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // characters gtest accepts there.
    const char* name;
    const char* key;
    // Both results belong to the same plaintext and the same starting chain; only the mode
    // differs.
    const char* cbc;
    const char* cfb;
};

// The two literals join to 64 bytes, four blocks. The blanks between blocks are there for the
// reader, and HexBytes has to skip them.
const char* const kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
const char* const kSp800Chain = "000102030405060708090a0b0c0d0e0f";

const ChainedVector kChainedVectors[] = {
    {"Aes128", "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7",
     "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"Aes192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd",
     "cdc80d6fddf18cab34c25909c99a4174 67ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9 c05f9f9ca9834fa042ae8fba584b09ff"},
    {"Aes256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b",
     "dc7e84bfda79164b7ecd8486985d3860 39ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f9 75a385741ab9cef82031623d55b1e471"},
};

class AesChainedVectors : public ::testing::TestWithParam<ChainedVector> {
protected:
    void SetUp() override
    {
        const Bytes key = HexBytes(GetParam().key);
        // A fatal failure in SetUp keeps gtest from running the test body, so no vector is tried
        // without its key.
        ASSERT_EQ(aes.SetKey(key.data(), static_cast<int>(key.size())), CAesCipher::Done);
    }

    CAesCipher aes;
    const Bytes plain = HexBytes(kSp800Plain);
};

TEST_P(AesChainedVectors, Cbc)
{
    Bytes chain = HexBytes(kSp800Chain);
    Bytes out(plain.size());
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, out.size(), chain.data(), plain.data(), out.data()),
              CAesCipher::Done);
    EXPECT_EQ(out, HexBytes(GetParam().cbc));
    // The chaining value comes back as the last ciphertext block.
    EXPECT_EQ(chain, Bytes(out.end() - 16, out.end()));

    // Encryption left the last ciphertext block in chain. Decrypting from that would spoil the
    // first 16 bytes only, since later CBC blocks depend on the ciphertext before them and not on
    // the starting value.
    chain = HexBytes(kSp800Chain);
    // Input and output are one buffer, so the cipher has to keep each ciphertext block for the
    // next XOR before plaintext overwrites it.
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Decrypt, out.size(), chain.data(), out.data(), out.data()),
              CAesCipher::Done);
    EXPECT_EQ(out, plain);
}

TEST_P(AesChainedVectors, Cfb128)
{
    Bytes chain = HexBytes(kSp800Chain);
    std::size_t offset = 0;
    Bytes out(plain.size());
    ASSERT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, out.size(), &offset, chain.data(), plain.data(), out.data()),
              CAesCipher::Done);
    EXPECT_EQ(out, HexBytes(GetParam().cfb));
    // 64 bytes are four whole blocks, so the offset is back at 0 and can be used again for
    // decryption. The chaining value cannot and is restored below.
    EXPECT_EQ(offset, 0u);

    chain = HexBytes(kSp800Chain);
    ASSERT_EQ(aes.ProcessCfb(CAesCipher::Decrypt, out.size(), &offset, chain.data(), out.data(), out.data()),
              CAesCipher::Done);
    EXPECT_EQ(out, plain);
}

INSTANTIATE_TEST_SUITE_P(Sp800_38a, AesChainedVectors, ::testing::ValuesIn(kChainedVectors),
                         [](const auto& p) { return std::string(p.param.name); });

class AesKeyed : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Bytes key = HexBytes("2b7e151628aed2a6abf7158809cf4f3c");
        ASSERT_EQ(aes.SetKey(key.data(), 16), CAesCipher::Done);
        // Gives 3, 14, 25 and so on, wrapping at 256 (i = 23 gives 0). As 11 is odd, all 64 bytes
        // differ, so a swapped or repeated block cannot go unnoticed.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 11 + 3);
    }

    CAesCipher aes;
    Bytes data = Bytes(64);
};

TEST_F(AesKeyed, CbcContinuesTheChainAcrossCalls)
{
    Bytes chainWhole = HexBytes(kSp800Chain);
    Bytes whole(64);
    // One call over all 64 bytes is the reference for the split calls below.
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, 64, chainWhole.data(), data.data(), whole.data()), 0);

    Bytes chain = HexBytes(kSp800Chain);
    Bytes pieces(64);
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, 32, chain.data(), data.data(), pieces.data()), 0);
    // Goes on with the chain the first call left, the ciphertext of bytes 16 to 31. Starting from
    // kSp800Chain again would make the output differ from byte 32 on.
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, 32, chain.data(), data.data() + 32, pieces.data() + 32), 0);
    EXPECT_EQ(pieces, whole);
    // Both ways must also end with the same chaining value, so a further call could follow either
    // of them.
    EXPECT_EQ(chain, chainWhole);

    chain = HexBytes(kSp800Chain);
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Decrypt, 32, chain.data(), pieces.data(), pieces.data()), 0);
    // Depends on the call before having saved ciphertext bytes 16 to 31 in chain, because in
    // pieces they are already plaintext.
    ASSERT_EQ(aes.ProcessCbc(CAesCipher::Decrypt, 32, chain.data(), pieces.data() + 32, pieces.data() + 32), 0);
    EXPECT_EQ(pieces, data);
}

TEST_F(AesKeyed, CfbStreamsInPiecesOfAnyLength)
{
    const Bytes start = HexBytes(kSp800Chain);
    Bytes chainWhole = start;
    std::size_t offsetWhole = 0;
    Bytes whole(16);
    ASSERT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, 16, &offsetWhole, chainWhole.data(), data.data(), whole.data()), 0);

    Bytes chain = start;
    std::size_t offset = 0;
    Bytes pieces(16);
    // Uses the first 5 keystream bytes of the block and leaves the offset at 5. The next call
    // takes the other 11, and 5 + 11 = 16 wraps the offset to 0.
    ASSERT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, 5, &offset, chain.data(), data.data(), pieces.data()), 0);
    EXPECT_EQ(offset, 5u);
    ASSERT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, 11, &offset, chain.data(), data.data() + 5, pieces.data() + 5), 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(chain, chainWhole);

    // Decrypt in other pieces, across a block border.
    chain = start;
    // Already 0 after a whole block; set again so that this part does not rest on the one before.
    offset = 0;
    // Starts at 0, 3, 6, 9, 12 and 15. The last piece is min(3, 16 - 15) = 1 byte, so the loop
    // ends exactly at 16 and the cuts differ from the 5 + 11 used to encrypt.
    for (std::size_t at = 0, step = 3; at < 16; at += step)
        ASSERT_EQ(aes.ProcessCfb(CAesCipher::Decrypt, std::min<std::size_t>(step, 16 - at), &offset, chain.data(),
                                 pieces.data() + at, pieces.data() + at),
                  0);
    EXPECT_EQ(pieces, Bytes(data.begin(), data.begin() + 16));
}

TEST_F(AesKeyed, RoundTripsOverLengthsAroundTheBlock)
{
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 64u}) {
        // CBC takes whole blocks only, so 0, 16, 32, 48 and 64 go through this part, while CFB
        // below gets all ten lengths.
        if (length % 16 == 0) {
            Bytes chain(16, 0x42);
            Bytes out(length + 1);  // never empty: an empty vector has no buffer to hand over
            ASSERT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, length, chain.data(), data.data(), out.data()), 0);
            // The encrypting call changed chain, so the starting value is put back.
            chain.assign(16, 0x42);
            ASSERT_EQ(aes.ProcessCbc(CAesCipher::Decrypt, length, chain.data(), out.data(), out.data()), 0);
            // The last byte of out is the spare one and is left out. For length 0 this compares
            // two empty vectors.
            EXPECT_EQ(Bytes(out.begin(), out.end() - 1), Bytes(data.begin(), data.begin() + length)) << "CBC " << length;
        }
        Bytes chain(16, 0x24);
        std::size_t offset = 0;
        Bytes out(length + 1);
        ASSERT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, length, &offset, chain.data(), data.data(), out.data()), 0);
        // The offset counts the bytes used in the current block: 15 leaves 15, 33 leaves 1 and 48
        // leaves 0.
        EXPECT_EQ(offset, length % 16);
        chain.assign(16, 0x24);
        // Needed for lengths such as 17, after which the offset is 1 and decryption would start
        // one byte into the block.
        offset = 0;
        ASSERT_EQ(aes.ProcessCfb(CAesCipher::Decrypt, length, &offset, chain.data(), out.data(), out.data()), 0);
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), Bytes(data.begin(), data.begin() + length)) << "CFB " << length;
    }
}

TEST_F(AesKeyed, CbcRefusesAPartialBlockAndTouchesNothing)
{
    Bytes chain(16, 0x42);
    // Filled with a known value, so that any byte written in spite of the refusal shows up.
    Bytes out(32, 0xEE);
    // 20 is one block and 4 bytes. The length has to be checked before the first block is handled,
    // or chain and out would already have changed.
    EXPECT_EQ(aes.ProcessCbc(CAesCipher::Encrypt, 20, chain.data(), data.data(), out.data()), CAesCipher::BadLength);
    EXPECT_EQ(chain, Bytes(16, 0x42));
    EXPECT_EQ(out, Bytes(32, 0xEE));
}

TEST_F(AesKeyed, CfbRefusesAnOffsetBeyondTheBlock)
{
    Bytes chain(16, 0x42);
    // Valid offsets are 0 to 15. A finished block gives 0 and not 16, so 16 is the first value to
    // be refused.
    std::size_t offset = 16;
    Bytes out(8, 0xEE);
    EXPECT_EQ(aes.ProcessCfb(CAesCipher::Encrypt, 8, &offset, chain.data(), data.data(), out.data()),
              CAesCipher::BadLength);
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(out, Bytes(8, 0xEE));
}

TEST_F(AesKeyed, BadKeyLengthKeepsThePreviousKey)
{
    Bytes before(16);
    // Taken with the fixture's key as the reference for the comparison at the end.
    ASSERT_EQ(aes.ProcessEcb(CAesCipher::Encrypt, data.data(), before.data()), 0);

    const Bytes other(32, 0x77);
    // Holds the neighbours of the valid lengths 16 and 32, and also zero and a negative one. Since
    // other has just 32 bytes, 33 and 64 must be refused before any key byte is read.
    for (int length : {0, 1, 15, 17, 20, 31, 33, 64, -16})
        EXPECT_EQ(aes.SetKey(other.data(), length), 1) << length;
    // The length is valid here, so the code 2 comes from the null key alone.
    EXPECT_EQ(aes.SetKey(nullptr, 16), 2);

    Bytes after(16);
    ASSERT_EQ(aes.ProcessEcb(CAesCipher::Encrypt, data.data(), after.data()), 0);
    // Holds only if SetKey checks its arguments before it changes the stored key.
    EXPECT_EQ(after, before);
}

TEST_F(AesKeyed, MissingBuffersReturnTwo)
{
    Bytes chain(16);
    std::size_t offset = 0;
    Bytes out(16);
    // Each call in this test leaves out one pointer and has a valid mode and a key set, so the 2
    // can only come from that pointer.
    EXPECT_EQ(aes.ProcessEcb(0, nullptr, out.data()), 2);
    EXPECT_EQ(aes.ProcessEcb(0, data.data(), nullptr), 2);
    EXPECT_EQ(aes.ProcessCbc(0, 16, chain.data(), nullptr, out.data()), 2);
    EXPECT_EQ(aes.ProcessCbc(1, 16, chain.data(), data.data(), nullptr), 2);
    // The offset is a pointer too, and CFB refuses the call without it.
    EXPECT_EQ(aes.ProcessCfb(0, 16, nullptr, chain.data(), data.data(), out.data()), 2);
    EXPECT_EQ(aes.ProcessCfb(0, 16, &offset, chain.data(), nullptr, out.data()), 2);
    EXPECT_EQ(aes.ProcessCfb(1, 16, &offset, chain.data(), data.data(), nullptr), 2);
}

// Checks run in the order mode, key, pointers.
TEST(AesCipher, ResultCodesWithoutAKey)
{
    CAesCipher aes;
    unsigned char in[16] = {}, out[16] = {}, chain[16] = {};
    std::size_t offset = 0;

    // A missing key is reported as 4 by ECB and CFB but as 5 by CBC, so a caller cannot test for
    // one value across the modes.
    EXPECT_EQ(aes.ProcessEcb(0, in, out), 4);
    EXPECT_EQ(aes.ProcessCbc(0, 16, chain, in, out), 5);
    EXPECT_EQ(aes.ProcessCfb(0, 16, &offset, chain, in, out), 4);

    // Mode and key are both wrong here, and 1 shows that the mode is checked first. Valid modes
    // are 0 and 1; -1 and 2 lie just outside.
    EXPECT_EQ(aes.ProcessEcb(2, in, out), 1);
    EXPECT_EQ(aes.ProcessCbc(2, 16, chain, in, out), 1);
    EXPECT_EQ(aes.ProcessCfb(-1, 16, &offset, chain, in, out), 1);

    // Valid modes again, now with key and buffers missing: the key's code comes back and not the 2
    // for a null pointer.
    EXPECT_EQ(aes.ProcessEcb(0, nullptr, nullptr), 4);
    EXPECT_EQ(aes.ProcessCbc(1, 16, chain, nullptr, nullptr), 5);
    EXPECT_EQ(aes.ProcessCfb(1, 16, nullptr, chain, nullptr, nullptr), 4);
    // Mode, key and pointers are all wrong at once, and the mode still decides.
    EXPECT_EQ(aes.ProcessEcb(3, nullptr, nullptr), 1);
}

}  // namespace
