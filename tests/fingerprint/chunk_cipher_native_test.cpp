// The chunk cipher checked against OpenSSL's AES-256: each block is
// AES(P xor V) with V the initial value for the first block and the previous
// plaintext block after it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "auth_file_util.h"
#include "config/build_config.h"

namespace kova::fingerprint {
namespace {

std::vector<uint8_t> OpenSslChunk(const uint8_t* key, std::vector<uint8_t> plain) {
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  uint8_t chain[16];
  std::memset(chain, build::kAuthChunkIvByte, 16);
  std::vector<uint8_t> out(plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (size_t b = 0; b < plain.size(); b += 16) {
    uint8_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = plain[b + i] ^ chain[i];
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data() + b, &n, x, 16);
    std::memcpy(chain, plain.data() + b, 16);
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(ChunkCipherOpenSsl, SameBytesForEveryLength) {
  crypto::AesContext aes;
  ASSERT_EQ(crypto::AesSetKey(&aes, testing::TestKey(), 256), 1);
  for (uint32_t length : {1u, 13u, 16u, 24u, 31u, 32u, 100u, 4000u}) {
    std::vector<uint8_t> plain(length);
    for (uint32_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 31 + length);
    std::vector<uint8_t> ours;
    ASSERT_EQ(EncryptChunk(aes, plain.data(), length, &ours), 0);
    EXPECT_EQ(ours, OpenSslChunk(testing::TestKey(), plain)) << length;
  }
}

}  // namespace
}  // namespace kova::fingerprint
