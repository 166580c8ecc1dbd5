#pragma once
// Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 56 bytes) in
// ECB, CBC and 64-bit CFB mode over whole 8-byte blocks.
#include <cstddef>
#include <cstdint>

struct BlowfishBlock {
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    BlowfishBlock() = default;
    BlowfishBlock(std::uint32_t l, std::uint32_t r) : left(l), right(r) {}

    BlowfishBlock& operator^=(const BlowfishBlock& other)
    {
        left ^= other.left;
        right ^= other.right;
        return *this;
    }
    friend BlowfishBlock operator^(BlowfishBlock a, const BlowfishBlock& b) { return a ^= b; }
    friend bool operator==(const BlowfishBlock&, const BlowfishBlock&) = default;
};

class CBlowFish {
public:
    // Mode numbers of the buffer operations; any other value means ECB.
    enum : int { ECB = 0, CBC = 1, CFB = 2 };

    static constexpr std::size_t kMaxKeyLength = 56;
    static constexpr std::size_t kBlockSize = 8;

    // Throws std::runtime_error("Incorrect key length") for an empty key; a key
    // longer than 56 bytes is cut to its first 56 bytes.
    CBlowFish(const unsigned char* key, std::size_t keyLength, const BlowfishBlock& chain = BlowfishBlock());

    // Every call starts a new chain from the constructor's chain block. The
    // length must be a positive multiple of 8, else std::runtime_error
    // ("Incorrect buffer length") is thrown before any byte changes.
    void Encrypt(unsigned char* buffer, std::size_t length, int mode);
    void Encrypt(const unsigned char* input, unsigned char* output, std::size_t length, int mode);
    void Decrypt(unsigned char* buffer, std::size_t length, int mode);
    void Decrypt(const unsigned char* input, unsigned char* output, std::size_t length, int mode);

    void EncryptBlock(BlowfishBlock& block) const;
    void DecryptBlock(BlowfishBlock& block) const;

private:
    std::uint32_t RoundFunction(std::uint32_t x) const;
    void Process(const unsigned char* input, unsigned char* output, std::size_t length, int mode, bool encrypt) const;

    BlowfishBlock m_InitialChain;
    BlowfishBlock m_Chain;
    std::uint32_t m_P[18];
    std::uint32_t m_S[4][256];
};
