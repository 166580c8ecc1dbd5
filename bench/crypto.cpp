// Throughput of our SHA-256, AES-CBC and Blowfish-CBC over 1 MiB, beside
// OpenSSL's for the same work; the ratios are printed after the table.
#define OPENSSL_SUPPRESS_DEPRECATED  // Blowfish is only reachable through the old API
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/crypto/AesCipher.h"
#include "foundation/crypto/BlowFish.h"
#include "foundation/crypto/ShaDigest.h"

#include "bench/RatioReporter.h"

namespace {

// A whole number of 16-byte AES blocks and 8-byte Blowfish blocks. The cipher benchmarks rely on
// this: they size their output buffers to exactly this length and add no padding.
constexpr std::size_t kMessageSize = 1 << 20;

std::vector<unsigned char> Message()
{
    std::vector<unsigned char> m(kMessageSize);
    // The bytes run 7, 138, 13 and so on, modulo 256. As 131 is odd, every byte value comes up
    // once in each run of 256, and both sides of a pair get identical input.
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<unsigned char>(i * 131 + 7);
    return m;
}

// The AES-256 runs use all 32 bytes; AES-128 and Blowfish take the first 16.
const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

void Sha256_Ours(benchmark::State& state)
{
    const auto message = Message();
    CWholeMessageSha sha;
    unsigned char digest[32];
    for (auto _ : state) {
        sha.Sha256Digest(message.data(), message.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

void Sha256_OpenSsl(benchmark::State& state)
{
    const auto message = Message();
    unsigned char digest[32];
    unsigned int size = 0;
    for (auto _ : state) {
        // One call covers setup, hashing and finish, matching the whole-message call on our side.
        EVP_Digest(message.data(), message.size(), digest, &size, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

// range(0): key length in bytes.
void AesCbc_Ours(benchmark::State& state)
{
    const auto message = Message();
    std::vector<unsigned char> out(kMessageSize);
    CAesCipher aes;
    aes.SetKey(kKey, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Set up afresh for each pass, so every iteration encrypts from the same starting block
        // whatever the call leaves in it.
        unsigned char chain[16] = {};
        aes.ProcessCbc(CAesCipher::Encrypt, message.size(), chain, message.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

void AesCbc_OpenSsl(benchmark::State& state)
{
    const auto message = Message();
    std::vector<unsigned char> out(kMessageSize);
    // The argument is in bytes: 16 picks AES-128 and any other value AES-256, so a new key length
    // needs its own case here.
    const EVP_CIPHER* cipher = state.range(0) == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        const unsigned char chain[16] = {};
        int written = 0;
        // Starting again each time puts the context back to the zero chaining block; otherwise a
        // pass would chain on from the last block of the one before.
        EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, chain);
        // With padding off and a message of whole blocks, the update below writes all the
        // ciphertext and no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &written, message.data(), static_cast<int>(message.size()));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

void BlowfishCbc_Ours(benchmark::State& state)
{
    const auto message = Message();
    std::vector<unsigned char> out(kMessageSize);
    // The two words spell the same eight bytes, 01 23 45 67 89 ab cd ef, as the chaining block
    // given to OpenSSL below.
    CBlowFish fish(kKey, 16, BlowfishBlock(0x01234567, 0x89abcdef));
    for (auto _ : state) {
        fish.Encrypt(message.data(), out.data(), message.size(), CBlowFish::CBC);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

void BlowfishCbc_OpenSsl(benchmark::State& state)
{
    const auto message = Message();
    std::vector<unsigned char> out(kMessageSize);
    BF_KEY key;
    BF_set_key(&key, 16, kKey);
    for (auto _ : state) {
        // BF_cbc_encrypt writes the last ciphertext block back into this array, so it has to be
        // rebuilt inside the loop for each pass to start alike.
        unsigned char chain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
        BF_cbc_encrypt(message.data(), out.data(), static_cast<long>(message.size()), &key, chain, BF_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kMessageSize));
}

BENCHMARK(Sha256_Ours);
BENCHMARK(Sha256_OpenSsl);
BENCHMARK(AesCbc_Ours)->Arg(16)->Arg(32);
BENCHMARK(AesCbc_OpenSsl)->Arg(16)->Arg(32);
BENCHMARK(BlowfishCbc_Ours);
BENCHMARK(BlowfishCbc_OpenSsl);

}  // namespace

int main(int argc, char** argv) { return qbench::RunWithRatios(argc, argv, "_OpenSsl", "OpenSSL's"); }
