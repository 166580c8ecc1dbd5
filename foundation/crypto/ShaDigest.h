#pragma once
// One-shot SHA-1 and SHA-256 of a message held in memory. The message is
// copied into the object, padded there to whole 64-byte blocks and hashed.
//
// Output layout: the state words, word 0 first, each least significant byte
// first. Compared with the usual digest byte string every group of four bytes
// is reversed (the usual "a9993e36..." comes out as "363e99a9...").
#include <cstddef>
#include <cstdint>
#include <vector>

class CWholeMessageSha {
public:
    static constexpr std::size_t kSha1Size = 20;
    static constexpr std::size_t kSha256Size = 32;
    // 8 x length must fit in the 32-bit length field; longer messages are refused.
    static constexpr std::size_t kMaxLength = (std::size_t(1) << 29) - 1;

    // Return false when the digest was written, true when the message was
    // refused (too long, or no room for its padded copy); a refused call
    // leaves the digest untouched.
    bool Sha1Digest(const void* message, std::size_t length, unsigned char digest[kSha1Size]);
    bool Sha256Digest(const void* message, std::size_t length, unsigned char digest[kSha256Size]);

    // Copies and pads the message into the object as 32-bit words ready for
    // hashing; returns the number of 64-byte blocks, 0 when refused.
    std::size_t PadWholeMessage(const void* message, std::size_t length);

private:
    void InitSha1();
    void InitSha256();
    void Sha1Block(const std::uint32_t* block);
    void Sha256Block(const std::uint32_t* block);
    void StoreDigest(unsigned char* digest, int words) const;

    std::uint32_t m_State[8] = {};
    std::vector<std::uint32_t> m_Message;  // padded message, 16 words per block
};
