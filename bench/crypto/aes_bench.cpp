// AES-256: one block encrypted and decrypted, and CBC over 8 KiB, beside
// OpenSSL's EVP ciphers (one reusable context each).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "crypto/aes.h"

namespace {

using namespace kova::crypto;

// Registers its timings during static initialisation, before main runs, in pairs whose names
// differ only after the slash. Both sides of a pair work on kKey and the same starting data, with
// the key set up outside the timed loop, so only the cipher work is compared. Single blocks run in
// place, each result being the next input, while CBC encrypts or decrypts the same buffer afresh
// each time.
const uint8_t kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                          0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                          0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
const uint8_t kChain[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr size_t kCbcSize = 8192;

// The key length is given in bits. A result other than 1 aborts, so no timing runs on a context
// without its key.
AesContext OurContext() {
  AesContext context;
  if (AesSetKey(&context, kKey, 256) != 1) std::abort();
  return context;
}

void OursBlock(benchmark::State& state, bool encrypt) {
  AesContext context = OurContext();
  uint8_t block[16] = {};
  for (auto _ : state) {
    // Each block feeds the next, as in a chain.
    if (encrypt)
      AesEncryptBlock(&context, block, block);
    else
      AesDecryptBlock(&context, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 16));
}

void OursCbc(benchmark::State& state, bool encrypt) {
  AesContext context = OurContext();
  // 8192 bytes are exactly 512 blocks of 16, so the output needs no room for padding.
  std::vector<uint8_t> input(kCbcSize, 0x5a), output(kCbcSize);
  for (auto _ : state) {
    int ok = encrypt ? AesEncryptCbc(&context, kChain, input.data(), output.data(), kCbcSize)
                     : AesDecryptCbc(&context, kChain, input.data(), output.data(), kCbcSize);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCbcSize));
}

void OpenSslCipher(benchmark::State& state, const EVP_CIPHER* cipher, bool encrypt, size_t size) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(context, cipher, nullptr, kKey, kChain, encrypt ? 1 : 0);
  // With padding on, a decrypting EVP_CipherUpdate holds back the last block. The one-block case
  // would then get its output a call late.
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<uint8_t> input(size, 0x5a), output(size + 16);
  int length = 0;
  for (auto _ : state) {
    // The CBC chain is reset per message, as ours starts from kChain each time.
    if (size > 16) EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, kChain, -1);
    // A size above 16 means CBC over the fixed input. The single block reads and writes output,
    // which starts as zeros, matching OursBlock. Whole blocks without padding leave nothing
    // buffered, so no final call is needed.
    EVP_CipherUpdate(context, output.data(), &length, size > 16 ? input.data() : output.data(),
                     static_cast<int>(size));
    benchmark::DoNotOptimize(output.data());
  }
  EVP_CIPHER_CTX_free(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The value is unused; initialising it does the registering. ECB stands beside our block calls
// because it adds no chaining to the bare block operation.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("aes256_encrypt_block/ours", [](benchmark::State& s) { OursBlock(s, true); });
  benchmark::RegisterBenchmark("aes256_encrypt_block/openssl",
                               [](benchmark::State& s) { OpenSslCipher(s, EVP_aes_256_ecb(), true, 16); });
  benchmark::RegisterBenchmark("aes256_decrypt_block/ours", [](benchmark::State& s) { OursBlock(s, false); });
  benchmark::RegisterBenchmark("aes256_decrypt_block/openssl",
                               [](benchmark::State& s) { OpenSslCipher(s, EVP_aes_256_ecb(), false, 16); });
  benchmark::RegisterBenchmark("aes256_cbc_encrypt_8k/ours", [](benchmark::State& s) { OursCbc(s, true); });
  benchmark::RegisterBenchmark("aes256_cbc_encrypt_8k/openssl",
                               [](benchmark::State& s) { OpenSslCipher(s, EVP_aes_256_cbc(), true, kCbcSize); });
  benchmark::RegisterBenchmark("aes256_cbc_decrypt_8k/ours", [](benchmark::State& s) { OursCbc(s, false); });
  benchmark::RegisterBenchmark("aes256_cbc_decrypt_8k/openssl",
                               [](benchmark::State& s) { OpenSslCipher(s, EVP_aes_256_cbc(), false, kCbcSize); });
  return true;
}();

}  // namespace
