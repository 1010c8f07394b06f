// AES-128/192/256 in ECB and CBC against OpenSSL on random keys, chaining
// values and messages.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "crypto/aes.h"
#include "crypto_test_util.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

// Any other size falls to AES-256, so callers must pass only 128, 192 or 256.
const EVP_CIPHER* Cipher(int keyBits, bool cbc) {
  switch (keyBits) {
    case 128: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 192: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    default: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
  }
}

// Reference result for one whole message, with a fresh context per call so that no chaining state
// carries over. The input must be a multiple of 16 bytes, as padding is off; an empty iv passes
// none, which suits ECB.
std::vector<uint8_t> OpenSslCrypt(const EVP_CIPHER* cipher, bool encrypt, const std::vector<uint8_t>& key,
                                  const std::vector<uint8_t>& iv, const std::vector<uint8_t>& input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  EXPECT_EQ(EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                              encrypt ? 1 : 0),
            1);
  // With padding on, encryption would append a 16-byte block, and decryption would reject or
  // shorten random data, whose last bytes are seldom valid padding.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  // One spare block is the room EVP_CipherUpdate may ask for; the resize below cuts the output to
  // the bytes written.
  std::vector<uint8_t> output(input.size() + 16);
  int length = 0, tail = 0;
  EXPECT_EQ(EVP_CipherUpdate(context.get(), output.data(), &length, input.data(), static_cast<int>(input.size())),
            1);
  EXPECT_EQ(EVP_CipherFinal_ex(context.get(), output.data() + length, &tail), 1);
  output.resize(length + tail);
  return output;
}

TEST(AesCrossCheck, EcbAndCbcMatchOpenSsl) {
  test::RandomInputs random;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    // Below(3) gives 0, 1 or 2, hence 128, 192 or 256 bits and keys of 16, 24 or 32 bytes.
    const int keyBits = 128 + 64 * static_cast<int>(random.Below(3));
    const std::vector<uint8_t> key = random.Bytes(keyBits / 8);
    const std::vector<uint8_t> iv = random.Bytes(16);
    // One to eight blocks, 16 to 128 bytes: never empty and never a partial block.
    const std::vector<uint8_t> plain = random.Bytes(16 * (1 + random.Below(8)));
    const uint32_t length = static_cast<uint32_t>(plain.size());
    AesContext context;
    ASSERT_EQ(AesSetKey(&context, key.data(), keyBits), 1);

    std::vector<uint8_t> ours(length), back(length);
    ASSERT_EQ(AesEncryptEcb(&context, plain.data(), ours.data(), length), 1);
    ASSERT_EQ(test::ToHex(ours), test::ToHex(OpenSslCrypt(Cipher(keyBits, false), true, key, {}, plain)))
        << "ECB encrypt, " << keyBits << " bits";
    // The input already equals OpenSSL's ciphertext, so getting plain back checks decryption
    // independently of our encryption.
    ASSERT_EQ(AesDecryptEcb(&context, ours.data(), back.data(), length), 1);
    ASSERT_EQ(back, plain) << "ECB decrypt, " << keyBits << " bits";

    ASSERT_EQ(AesEncryptCbc(&context, iv.data(), plain.data(), ours.data(), length), 1);
    ASSERT_EQ(test::ToHex(ours), test::ToHex(OpenSslCrypt(Cipher(keyBits, true), true, key, iv, plain)))
        << "CBC encrypt, " << keyBits << " bits";
    // Decrypt random data too, not only our own output.
    ASSERT_EQ(AesDecryptCbc(&context, iv.data(), plain.data(), back.data(), length), 1);
    ASSERT_EQ(test::ToHex(back), test::ToHex(OpenSslCrypt(Cipher(keyBits, true), false, key, iv, plain)))
        << "CBC decrypt, " << keyBits << " bits";
  }
}

}  // namespace
}  // namespace kova::crypto
