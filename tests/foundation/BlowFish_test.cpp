/*
 * Checks CBlowFish against published Blowfish results and pins down how it treats key lengths,
 * buffer lengths and mode numbers. A cipher is built from a key and an optional starting chain,
 * and the mode is then chosen on each Encrypt or Decrypt call, which works in place or from one
 * buffer to another. HexBytes and HexText convert between the text of the vectors and raw bytes.
 * No cipher object is shared between tests, and within a test one object can serve many calls
 * because each call starts again from the constructor's chain.
 */
#include "foundation/crypto/BlowFish.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/foundation/HexBytes.h"

using qtest::HexBytes;
using qtest::HexText;

namespace {

using Bytes = std::vector<unsigned char>;

// The chain may be left out for ECB, which encrypts each block on its own and never uses it.
CBlowFish MakeCipher(const Bytes& key, BlowfishBlock chain = BlowfishBlock())
{
    return CBlowFish(key.data(), key.size(), chain);
}

// Runs the action and returns the exception's message, or a marker text that matches no expected
// message, so a missing throw shows up as a readable mismatch. Anything not derived from
// std::exception passes through and fails the test by itself.
std::string ThrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Key, plaintext and ciphertext as hex text, sixteen digits for each 8-byte value.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The algorithm author's published ECB set (8-byte keys).
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

class BlowFishEcbVectors : public ::testing::TestWithParam<EcbVector> {};

// Decrypts the very buffer that was just encrypted, so a wrong ciphertext usually fails both
// checks. Look at the first failure.
TEST_P(BlowFishEcbVectors, EncryptsAndDecryptsThePublishedBlock)
{
    const EcbVector& v = GetParam();
    CBlowFish fish = MakeCipher(HexBytes(v.key));
    Bytes block = HexBytes(v.plain);
    fish.Encrypt(block.data(), block.size(), CBlowFish::ECB);
    // Passing the expected value through HexBytes and HexText as well evens out letter case: the
    // table is in capitals, HexText writes small letters.
    EXPECT_EQ(HexText(block), HexText(HexBytes(v.cipher)));
    fish.Decrypt(block.data(), block.size(), CBlowFish::ECB);
    EXPECT_EQ(HexText(block), HexText(HexBytes(v.plain)));
}

// Each table row becomes a test of its own, so one bad vector does not hide the others.
INSTANTIATE_TEST_SUITE_P(Published, BlowFishEcbVectors, ::testing::ValuesIn(kEcbVectors));

// Variable key length: the first n bytes of one long key, plain FEDCBA9876543210.
TEST(BlowFish, PublishedVariableLengthKeys)
{
    const Bytes longKey = HexBytes("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // Key length n belongs to expected[n - 1]. The loop is bounded by the 24 key bytes alone, so
    // the table must keep one entry for each of them.
    for (std::size_t n = 1; n <= longKey.size(); ++n) {
        CBlowFish fish(longKey.data(), n);
        Bytes block = HexBytes("FEDCBA9876543210");
        fish.Encrypt(block.data(), block.size(), CBlowFish::ECB);
        EXPECT_EQ(HexText(block), HexText(HexBytes(expected[n - 1]))) << "key length " << n;
    }
}

// The author's chained-mode example: a 16-byte key, chain FEDCBA9876543210 and
// "7654321 Now is the time for " with its NUL, padded with zeros to 32 bytes.
class BlowFishChainedExample : public ::testing::Test {
protected:
    const Bytes key = HexBytes("0123456789ABCDEFF0E1D2C3B4A59687");
    // The two words are the chain's bytes read with the most significant first: FE DC BA 98, then
    // 76 54 32 10.
    const BlowfishBlock chain{0xFEDCBA98, 0x76543210};
    // The text has 28 characters, the NUL makes 29 bytes, and three zeros fill the fourth 8-byte
    // block.
    const Bytes plain = HexBytes("37363534333231204E6F77206973207468652074696D6520666F722000000000");
};

TEST_F(BlowFishChainedExample, Cbc)
{
    CBlowFish fish = MakeCipher(key, chain);
    Bytes out(plain.size());
    // Uses the two-buffer calls, while the CFB test below works in place.
    fish.Encrypt(plain.data(), out.data(), out.size(), CBlowFish::CBC);
    EXPECT_EQ(HexText(out), HexText(HexBytes("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC")));
    Bytes back(out.size());
    fish.Decrypt(out.data(), back.data(), back.size(), CBlowFish::CBC);
    EXPECT_EQ(back, plain);
}

TEST_F(BlowFishChainedExample, Cfb64)
{
    CBlowFish fish = MakeCipher(key, chain);
    Bytes out = plain;
    fish.Encrypt(out.data(), out.size(), CBlowFish::CFB);
    // The published stream covers the 29 message bytes; ours runs on over the padding.
    EXPECT_EQ(HexText(out).substr(0, 58), HexText(HexBytes("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3")));
    fish.Decrypt(out.data(), out.size(), CBlowFish::CFB);
    EXPECT_EQ(out, plain);
}

TEST_F(BlowFishChainedExample, EveryCallStartsANewChain)
{
    CBlowFish fish = MakeCipher(key, chain);
    for (int mode : {CBlowFish::CBC, CBlowFish::CFB}) {
        Bytes first = plain;
        Bytes second = plain;
        // Encrypts the same two blocks twice with one object. If the chain carried over from the
        // first call, the second result would differ.
        fish.Encrypt(first.data(), 16, mode);
        fish.Encrypt(second.data(), 16, mode);
        EXPECT_EQ(first, second) << "mode " << mode;
    }
    // Decrypting the second half alone restarts from the constructor's chain,
    // so only the first block of a cut ciphertext comes out wrong.
    Bytes cipher = plain;
    fish.Encrypt(cipher.data(), cipher.size(), CBlowFish::CBC);
    Bytes tail(cipher.begin() + 16, cipher.end());
    fish.Decrypt(tail.data(), tail.size(), CBlowFish::CBC);
    // CBC XORs each decrypted block with the ciphertext block before it. The tail's first block
    // needs cipher bytes 8 to 15, which were cut off, and gets the constructor's chain instead.
    // The next block finds its predecessor inside the tail and comes out right.
    EXPECT_NE(Bytes(tail.begin(), tail.begin() + 8), Bytes(plain.begin() + 16, plain.begin() + 24));
    EXPECT_EQ(Bytes(tail.begin() + 8, tail.end()), Bytes(plain.begin() + 24, plain.end()));
}

TEST(BlowFish, KeyBeyond56BytesIsCut)
{
    // The bytes run from 1 to 60, so the 56-byte and 55-byte keys are true prefixes of the long
    // one.
    Bytes longKey(60);
    std::iota(longKey.begin(), longKey.end(), static_cast<unsigned char>(1));
    Bytes cut(longKey.begin(), longKey.begin() + 56);
    Bytes shorter(longKey.begin(), longKey.begin() + 55);

    auto encrypt = [](const Bytes& key) {
        Bytes data = HexBytes("0011223344556677 8899AABBCCDDEEFF");
        CBlowFish(key.data(), key.size()).Encrypt(data.data(), data.size(), CBlowFish::ECB);
        return data;
    };
    EXPECT_EQ(encrypt(longKey), encrypt(cut));
    // Shows that byte 56 still counts. Without this check, a cut at 55 bytes or fewer would also
    // pass the comparison above.
    EXPECT_NE(encrypt(cut), encrypt(shorter));
}

TEST(BlowFish, EmptyKeyThrows)
{
    // The array has one element only because C++ allows no empty arrays; the length passed is 0.
    const unsigned char key[1] = {0};
    EXPECT_EQ(ThrownText([&] { CBlowFish fish(key, 0); }), "Incorrect key length");
}

TEST(BlowFish, BadBufferLengthThrowsAndChangesNothing)
{
    const Bytes key = HexBytes("0123456789ABCDEF");
    CBlowFish fish = MakeCipher(key);
    Bytes original(24);
    std::iota(original.begin(), original.end(), static_cast<unsigned char>(0x40));

    // Zero is refused although it is a multiple of 8; the others are not multiples. With 17, a
    // check made only after the whole blocks were processed would already have changed 16 bytes.
    // All lengths stay within the 24-byte buffers.
    for (std::size_t length : {std::size_t(0), std::size_t(12), std::size_t(7), std::size_t(17)}) {
        for (int mode : {CBlowFish::ECB, CBlowFish::CBC, CBlowFish::CFB}) {
            Bytes data = original;
            // Filling the output with 0xEE makes a stray write visible, since the buffer must
            // still hold only that value after the throw.
            Bytes out(original.size(), 0xEE);
            EXPECT_EQ(ThrownText([&] { fish.Encrypt(data.data(), length, mode); }), "Incorrect buffer length");
            EXPECT_EQ(ThrownText([&] { fish.Decrypt(data.data(), length, mode); }), "Incorrect buffer length");
            EXPECT_EQ(ThrownText([&] { fish.Encrypt(data.data(), out.data(), length, mode); }),
                      "Incorrect buffer length");
            EXPECT_EQ(ThrownText([&] { fish.Decrypt(data.data(), out.data(), length, mode); }),
                      "Incorrect buffer length");
            EXPECT_EQ(data, original);
            EXPECT_EQ(out, Bytes(original.size(), 0xEE));
        }
    }
}

TEST(BlowFish, UnknownModeNumbersMeanEcb)
{
    CBlowFish fish = MakeCipher(HexBytes("FEDCBA9876543210"));
    // Two equal blocks tell the modes apart: ECB repeats its output, while a chained mode would
    // not.
    Bytes ecb = HexBytes("0123456789ABCDEF0123456789ABCDEF");
    Bytes other = ecb;
    fish.Encrypt(ecb.data(), ecb.size(), CBlowFish::ECB);
    fish.Encrypt(other.data(), other.size(), 7);
    EXPECT_EQ(ecb, other);
    // This is the published result for the same key and block in the table above, twice over.
    EXPECT_EQ(HexText(ecb), "0aceab0fc6a0a28d0aceab0fc6a0a28d");
}

// Every mode, in place and between buffers, over lengths around the block size.
TEST(BlowFish, RoundTripsInEveryMode)
{
    CBlowFish fish = MakeCipher(HexBytes("A1B2C3D4E5F60718293A4B5C6D7E8F90"), BlowfishBlock(0x01234567, 0x89ABCDEF));
    for (int mode : {CBlowFish::ECB, CBlowFish::CBC, CBlowFish::CFB}) {
        for (std::size_t length : {8u, 16u, 24u, 64u, 1024u}) {
            Bytes plain(length);
            // 37 is odd, so the byte pattern runs through all 256 values before it repeats, and
            // adding the mode gives each mode different data.
            for (std::size_t i = 0; i < length; ++i)
                plain[i] = static_cast<unsigned char>(i * 37 + mode);

            Bytes cipher(length);
            fish.Encrypt(plain.data(), cipher.data(), length, mode);
            // A cipher that did nothing would pass the round trip, so the output must differ from
            // the input.
            EXPECT_NE(cipher, plain);
            Bytes inPlace = plain;
            fish.Encrypt(inPlace.data(), length, mode);
            EXPECT_EQ(inPlace, cipher) << "mode " << mode << " length " << length;

            Bytes back(length);
            fish.Decrypt(cipher.data(), back.data(), length, mode);
            EXPECT_EQ(back, plain) << "mode " << mode << " length " << length;
            // Decrypting a chained mode in place is the delicate case: each ciphertext block is
            // needed for the next one and must be kept before the plaintext overwrites it.
            fish.Decrypt(inPlace.data(), length, mode);
            EXPECT_EQ(inPlace, plain) << "mode " << mode << " length " << length;
        }
    }
}

TEST(BlowFish, ChainedModesDifferFromEcbForRepeatedBlocks)
{
    CBlowFish fish = MakeCipher(HexBytes("0123456789ABCDEF"), BlowfishBlock(1, 2));
    // Sixteen equal bytes make two identical blocks, whose ciphertexts would be equal without
    // chaining.
    const Bytes plain(16, 0x5A);
    for (int mode : {CBlowFish::CBC, CBlowFish::CFB}) {
        Bytes data = plain;
        fish.Encrypt(data.data(), data.size(), mode);
        EXPECT_NE(Bytes(data.begin(), data.begin() + 8), Bytes(data.begin() + 8, data.end())) << "mode " << mode;
    }
}

}  // namespace
