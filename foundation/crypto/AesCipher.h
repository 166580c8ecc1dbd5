#pragma once
// AES (128-, 192- and 256-bit keys) in ECB, CBC and CFB-128 mode over the
// AES module of mbed TLS. Results are small integers; nothing is thrown.
#include <cstddef>
#include <cstdint>

#include <mbedtls/aes.h>

class CAesCipher {
public:
    enum : int { Encrypt = 0, Decrypt = 1 };

    // Result codes.
    enum : int {
        Done = 0,
        BadKeyLength = 1,     // SetKey
        BadMode = 1,          // processing calls
        MissingArgument = 2,  // no key bytes, input, output, chaining value or offset
        BadLength = 3,        // CBC length not a multiple of 16, CFB offset above 15
        NoKey = 4,            // ECB and CFB
        NoKeyCbc = 5,
    };

    CAesCipher();
    ~CAesCipher();
    CAesCipher(const CAesCipher&) = delete;
    CAesCipher& operator=(const CAesCipher&) = delete;

    int SetKey(const unsigned char* key, int length);

    int ProcessEcb(int mode, const unsigned char input[16], unsigned char output[16]);
    // The chaining value is updated, so a following call continues the chain.
    int ProcessCbc(int mode, std::size_t length, unsigned char chain[16], const unsigned char* input,
                   unsigned char* output);
    // Offset and chaining value are updated, so a stream may go in pieces of any length.
    int ProcessCfb(int mode, std::size_t length, std::size_t* offset, unsigned char chain[16],
                   const unsigned char* input, unsigned char* output);

private:
    std::int32_t m_KeyLength = 0;
    unsigned char m_Key[32] = {};
    mbedtls_aes_context m_Context;
};
