/*
 * Covers key generation: which requests are refused and in what order, one known key, and how the
 * two output structures agree. The modulus length is checked before the generator state, and
 * failed calls are expected to leave the outputs as they were. Seeded sources make the successful
 * runs repeatable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"
#include "rsa_test_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

// 256 bytes are what a fresh state asks for, so the result is ready to give output.
RandomState SeededState(uint64_t seed) {
  testing::SeededBytes source(seed);
  uint8_t bytes[256];
  for (auto& byte : bytes) byte = source();
  RandomState state;
  RandomInit(&state);
  RandomUpdate(&state, bytes, sizeof(bytes));
  return state;
}

TEST(RsaGenerateKeys, OtherLengthsAreRefusedBeforeDrawing) {
  for (uint32_t bits : {0u, 512u, 1023u, 1025u, 2048u}) {
    RandomState state = SeededState(1);
    // Drawing output changes the counter or the count of leftover bytes, so comparing the whole
    // state reveals even a single byte taken.
    const RandomState before = state;
    RsaPublicKey publicKey;
    RsaPrivateKey privateKey;
    std::memset(&publicKey, 0xEE, sizeof(publicKey));
    std::memset(&privateKey, 0xEE, sizeof(privateKey));
    EXPECT_EQ(RsaGenerateKeys(&publicKey, &privateKey, RsaKeyParams{bits, 1}, &state), RsaCode::kErrModulusLen)
        << bits;
    EXPECT_EQ(0, std::memcmp(&state, &before, sizeof(state))) << "nothing drawn for " << bits;
    EXPECT_EQ(publicKey.bits, 0xEEEEEEEEu);
    EXPECT_EQ(privateKey.bits, 0xEEEEEEEEu);
  }
  // Even an unseeded generator: the length is checked first.
  RandomState unseeded;
  RandomInit(&unseeded);
  RsaPublicKey publicKey;
  RsaPrivateKey privateKey;
  // Both errors apply here, and the length must win.
  EXPECT_EQ(RsaGenerateKeys(&publicKey, &privateKey, RsaKeyParams{512, 1}, &unseeded), RsaCode::kErrModulusLen);
}

TEST(RsaGenerateKeys, UnseededGeneratorNeedsRandom) {
  RandomState state;
  RandomInit(&state);
  RsaPublicKey publicKey;
  RsaPrivateKey privateKey;
  std::memset(&privateKey, 0xEE, sizeof(privateKey));
  EXPECT_EQ(RsaGenerateKeys(&publicKey, &privateKey, RsaKeyParams{1024, 1}, &state), RsaCode::kErrNeedRandom);
  EXPECT_EQ(privateKey.bits, 0xEEEEEEEEu) << "outputs not filled on failure";
}

// Known answer: the seeded source must keep giving the same key, whatever
// is done to the arithmetic underneath.
TEST(RsaGenerateKeys, SeededGenerationReplaysTheKnownKey) {
  testing::SeededBytes random(testing::kTestKeySeeds[0]);
  RsaKeyPair pair;
  ASSERT_EQ(pair.Generate(1024, testing::kTestKeyExpiryTime, random), 0);
  const auto expected = testing::TestKeySerial(0);
  // Stops on a mismatch, so the byte comparison below always has two serials of equal length. It
  // covers the whole serial rather than the modulus alone.
  ASSERT_EQ(pair.SerialLength(), expected.size());
  EXPECT_EQ(testing::Hex(expected.data(), expected.size()), testing::Hex(pair.serial, pair.SerialLength()));
}

TEST(RsaGenerateKeys, PublicAndPrivateStructuresAgree) {
  RandomState state = SeededState(9);
  RsaPublicKey publicKey;
  RsaPrivateKey privateKey;
  ASSERT_EQ(RsaGenerateKeys(&publicKey, &privateKey, RsaKeyParams{1024, 1}, &state), RsaCode::kOk);
  EXPECT_EQ(publicKey.bits, 1024u);
  EXPECT_EQ(privateKey.bits, 1024u);
  EXPECT_EQ(0, std::memcmp(publicKey.modulus, privateKey.modulus, 128));
  EXPECT_EQ(0, std::memcmp(publicKey.exponent, privateKey.publicExponent, 128));
  // The fields are big-endian, so the top bit of the first byte is bit 1023.
  EXPECT_GE(publicKey.modulus[0], 0x80) << "exactly 1024 bits";
  for (int i = 0; i < 125; ++i) EXPECT_EQ(publicKey.exponent[i], 0);
  EXPECT_EQ(testing::Hex(publicKey.exponent + 125, 3), "010001");
  // For big-endian fields of equal length, memcmp orders the bytes as it would the numbers.
  EXPECT_GT(std::memcmp(privateKey.prime[0], privateKey.prime[1], 64), 0) << "p > q";
  // With both primes at 3 * 2^510 or more, the product is at least 9 * 2^1020, above 2^1023 = 8 *
  // 2^1020. That is why the modulus never falls short of 1024 bits.
  EXPECT_GE(privateKey.prime[1][0], 0xC0) << "q >= 3 * 2^510";
  EXPECT_EQ(privateKey.prime[0][63] & 1, 1);
}

}  // namespace
}  // namespace kova::crypto
