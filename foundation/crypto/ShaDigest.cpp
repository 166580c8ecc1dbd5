/*
 * Computes SHA-1 or SHA-256 of a complete message in one call. PadWholeMessage writes the padded
 * message into m_Message as decoded words, an Init method loads m_State, the block function folds
 * in 16 words at a time, and StoreDigest writes the result. The Init step must come before the
 * first block, because each block adds to m_State. Both digests share these two members, so an
 * object can be reused call after call but not by two threads at once.
 */
#include "foundation/crypto/ShaDigest.h"

#include <cstring>
#include <new>

namespace {

// One constant per round, added to the schedule word of the same index.
constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Both rotations need n from 1 to 31; 0 or 32 would shift by the full word width, which is
// undefined.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t LoadBigEndian(const unsigned char* p)
{
    // Reads single bytes, so p needs no alignment: 61 62 63 80 (hex) gives 0x61626380.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// One SHA-1 step; the caller rotates the roles of a..e from step to step.
template <int Stage>
inline void Sha1Step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d, std::uint32_t& e,
                     std::uint32_t w)
{
    std::uint32_t f;
    std::uint32_t k;
    // The stage is a template argument, so the choice of function and constant is settled at
    // compile time and costs nothing in the loop.
    if constexpr (Stage == 0) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
    } else if constexpr (Stage == 1) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
    } else if constexpr (Stage == 2) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
    } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
    }
    // The new value lands in e and b is rotated in place; the next step then treats e as its a,
    // which saves moving five variables.
    e += Rotl(a, 5) + f + k + w;
    b = Rotl(b, 30);
}

template <int Stage>
inline void Sha1Stage(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                      const std::uint32_t* w)
{
#pragma GCC unroll 4
    // After five steps each variable is back in its first role, so the same five calls can repeat
    // for all 20 words.
    for (int i = 0; i < 20; i += 5) {
        Sha1Step<Stage>(a, b, c, d, e, w[i]);
        Sha1Step<Stage>(e, a, b, c, d, w[i + 1]);
        Sha1Step<Stage>(d, e, a, b, c, w[i + 2]);
        Sha1Step<Stage>(c, d, e, a, b, w[i + 3]);
        Sha1Step<Stage>(b, c, d, e, a, w[i + 4]);
    }
}

inline void Sha256Step(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                       std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw)
{
    // Uses the old h, so both sums must be complete before d and h are overwritten.
    const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kw;
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

}  // namespace

void CWholeMessageSha::InitSha1()
{
    // Sets five words only; the other three keep their old content, which SHA-1 neither reads nor
    // stores.
    static constexpr std::uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    std::memcpy(m_State, kInit, sizeof kInit);
}

void CWholeMessageSha::InitSha256()
{
    static constexpr std::uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(m_State, kInit, sizeof kInit);
}

std::size_t CWholeMessageSha::PadWholeMessage(const void* message, std::size_t length)
{
    // A null message is accepted only with length 0, which still yields one block of padding. Zero
    // blocks can therefore stand for refusal.
    if (length > kMaxLength || (message == nullptr && length != 0))
        return 0;

    // Bit count, then zero bits up to 448 mod 512, then the 64-bit length field.
    const std::uint64_t bits = std::uint64_t(length) * 8;
    const std::uint64_t r = (bits + 1) % 512;
    // A 55-byte message gives r = 441 and 7 zero bits, 512 bits in all and one block. With 56
    // bytes r = 449, the length field no longer fits, and 511 zero bits lead to two blocks.
    const std::uint64_t zeros = r < 448 ? 448 - r : 960 - r;
    const std::size_t blocks = static_cast<std::size_t>((bits + 1 + zeros + 64) / 512);

    try {
        // Zeroing every word supplies the zero padding and the upper half of the length field, and
        // removes what an earlier message left.
        m_Message.assign(blocks * 16, 0);
    } catch (const std::bad_alloc&) {
        m_Message.clear();
        m_Message.shrink_to_fit();
        return 0;
    }

    // Words are stored ready to use, i.e. every group of four message bytes
    // already turned into its big-endian value.
    const auto* bytes = static_cast<const unsigned char*>(message);
    const std::size_t whole = length / 4;
    for (std::size_t i = 0; i < whole; ++i)
        m_Message[i] = LoadBigEndian(bytes + 4 * i);
    unsigned char tail[4] = {0, 0, 0, 0};
    const std::size_t rest = length % 4;
    // Skipped when no bytes are left over, which also keeps a null message away from memcpy.
    if (rest != 0)
        std::memcpy(tail, bytes + 4 * whole, rest);
    // At most three bytes are left over, so the marker always has room: "abc" gives 0x61626380,
    // and an empty rest gives 0x80000000.
    tail[rest] = 0x80;
    m_Message[whole] = LoadBigEndian(tail);
    // Only the low 32 bits of the length field are used: the message limit keeps
    // the upper half zero.
    m_Message.back() = static_cast<std::uint32_t>(bits);
    return blocks;
}

void CWholeMessageSha::Sha1Block(const std::uint32_t* block)
{
    std::uint32_t w[80];
    // A plain copy is enough, because PadWholeMessage has already decoded the byte order.
    std::memcpy(w, block, 16 * sizeof(std::uint32_t));
    // Each word depends on words up to 16 places back, so the schedule has to be filled in
    // ascending order.
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3], e = m_State[4];
    Sha1Stage<0>(a, b, c, d, e, w);
    Sha1Stage<1>(a, b, c, d, e, w + 20);
    Sha1Stage<2>(a, b, c, d, e, w + 40);
    Sha1Stage<3>(a, b, c, d, e, w + 60);
    // The working variables are added to the state, not stored over it; this links each block to
    // the ones before it.
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
    m_State[4] += e;
}

void CWholeMessageSha::Sha256Block(const std::uint32_t* block)
{
    std::uint32_t w[64];
    std::memcpy(w, block, 16 * sizeof(std::uint32_t));
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Addition wraps modulo 2^32, as the algorithm requires; a wider type would change the
        // result.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    std::uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];
    std::uint32_t e = m_State[4], f = m_State[5], g = m_State[6], h = m_State[7];
    // Fully unrolled: the rounds are the hot path of every digest.
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8) {
        // The arguments move one place per step instead of the eight variables. After eight steps
        // the roles are back where they began, so the loop advances by 8.
        Sha256Step(a, b, c, d, e, f, g, h, kSha256K[i] + w[i]);
        Sha256Step(h, a, b, c, d, e, f, g, kSha256K[i + 1] + w[i + 1]);
        Sha256Step(g, h, a, b, c, d, e, f, kSha256K[i + 2] + w[i + 2]);
        Sha256Step(f, g, h, a, b, c, d, e, kSha256K[i + 3] + w[i + 3]);
        Sha256Step(e, f, g, h, a, b, c, d, kSha256K[i + 4] + w[i + 4]);
        Sha256Step(d, e, f, g, h, a, b, c, kSha256K[i + 5] + w[i + 5]);
        Sha256Step(c, d, e, f, g, h, a, b, kSha256K[i + 6] + w[i + 6]);
        Sha256Step(b, c, d, e, f, g, h, a, kSha256K[i + 7] + w[i + 7]);
    }
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
    m_State[4] += e;
    m_State[5] += f;
    m_State[6] += g;
    m_State[7] += h;
}

void CWholeMessageSha::StoreDigest(unsigned char* digest, int words) const
{
    // Each state word least significant byte first: the reversal of every
    // four-byte group against the usual digest string is part of this format.
    for (int i = 0; i < words; ++i) {
        // Shifts fix the byte order whatever the byte order of the machine.
        const std::uint32_t v = m_State[i];
        digest[4 * i] = static_cast<unsigned char>(v);
        digest[4 * i + 1] = static_cast<unsigned char>(v >> 8);
        digest[4 * i + 2] = static_cast<unsigned char>(v >> 16);
        digest[4 * i + 3] = static_cast<unsigned char>(v >> 24);
    }
}

bool CWholeMessageSha::Sha1Digest(const void* message, std::size_t length, unsigned char digest[kSha1Size])
{
    const std::size_t blocks = PadWholeMessage(message, length);
    // Leaves before the state or the digest is written; true means failure here.
    if (blocks == 0)
        return true;
    InitSha1();
    for (std::size_t i = 0; i < blocks; ++i)
        Sha1Block(m_Message.data() + 16 * i);
    // Five words make the 20 bytes of kSha1Size.
    StoreDigest(digest, 5);
    return false;
}

bool CWholeMessageSha::Sha256Digest(const void* message, std::size_t length, unsigned char digest[kSha256Size])
{
    const std::size_t blocks = PadWholeMessage(message, length);
    if (blocks == 0)
        return true;
    InitSha256();
    for (std::size_t i = 0; i < blocks; ++i)
        Sha256Block(m_Message.data() + 16 * i);
    // SHA-256 uses all eight state words, 32 bytes in total.
    StoreDigest(digest, 8);
    return false;
}
