/*
 * Runs AES in ECB, CBC or CFB mode through one mbed TLS context and reports argument errors as
 * small integers. SetKey only stores the key bytes; each processing call expands them into the
 * context for the direction it needs, so encryption and decryption can alternate after a single
 * SetKey. As these calls rewrite the shared context, one object must not be used by two threads at
 * once.
 */
#include "foundation/crypto/AesCipher.h"

#include <cstring>

#include <mbedtls/platform_util.h>

CAesCipher::CAesCipher()
{
    mbedtls_aes_init(&m_Context);
}

CAesCipher::~CAesCipher()
{
    // The key must not outlive the object in freed memory.
    mbedtls_platform_zeroize(m_Key, sizeof m_Key);
    mbedtls_aes_free(&m_Context);
}

int CAesCipher::SetKey(const unsigned char* key, int length)
{
    // Both checks come before the copy, so a refused key leaves an earlier one in force.
    if (length != 16 && length != 24 && length != 32)
        return BadKeyLength;
    if (key == nullptr)
        return MissingArgument;
    std::memcpy(m_Key, key, static_cast<std::size_t>(length));
    m_KeyLength = length;
    return Done;
}

int CAesCipher::ProcessEcb(int mode, const unsigned char input[16], unsigned char output[16])
{
    if (mode != Encrypt && mode != Decrypt)
        return BadMode;
    // The length stays zero until SetKey succeeds, so it also serves as the flag for a stored key.
    if (m_KeyLength == 0)
        return NoKey;
    if (input == nullptr || output == nullptr)
        return MissingArgument;

    // The library counts key sizes in bits: 32 bytes become 256.
    const unsigned bits = static_cast<unsigned>(m_KeyLength) * 8;
    if (mode == Encrypt)
        mbedtls_aes_setkey_enc(&m_Context, m_Key, bits);
    else
        mbedtls_aes_setkey_dec(&m_Context, m_Key, bits);
    mbedtls_aes_crypt_ecb(&m_Context, mode == Encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, input, output);
    return Done;
}

int CAesCipher::ProcessCbc(int mode, std::size_t length, unsigned char chain[16], const unsigned char* input,
                           unsigned char* output)
{
    if (mode != Encrypt && mode != Decrypt)
        return BadMode;
    // CBC reports a missing key with a code of its own, unlike ECB and CFB.
    if (m_KeyLength == 0)
        return NoKeyCbc;
    if (input == nullptr || output == nullptr || chain == nullptr)
        return MissingArgument;
    // A partial last block cannot be chained; refuse it before touching anything.
    if (length % 16 != 0)
        return BadLength;

    const unsigned bits = static_cast<unsigned>(m_KeyLength) * 8;
    if (mode == Encrypt)
        mbedtls_aes_setkey_enc(&m_Context, m_Key, bits);
    else
        mbedtls_aes_setkey_dec(&m_Context, m_Key, bits);
    mbedtls_aes_crypt_cbc(&m_Context, mode == Encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, length, chain,
                          input, output);
    return Done;
}

int CAesCipher::ProcessCfb(int mode, std::size_t length, std::size_t* offset, unsigned char chain[16],
                           const unsigned char* input, unsigned char* output)
{
    if (mode != Encrypt && mode != Decrypt)
        return BadMode;
    if (m_KeyLength == 0)
        return NoKey;
    if (input == nullptr || output == nullptr || offset == nullptr || chain == nullptr)
        return MissingArgument;
    // The offset is the position inside the current 16-byte keystream block. Starting at 0, a
    // 20-byte piece leaves it at 4 for the next call.
    if (*offset > 15)
        return BadLength;

    // CFB runs the block cipher forwards in both directions.
    mbedtls_aes_setkey_enc(&m_Context, m_Key, static_cast<unsigned>(m_KeyLength) * 8);
    mbedtls_aes_crypt_cfb128(&m_Context, mode == Encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, length, offset,
                             chain, input, output);
    return Done;
}
