/*
 * Tests RSA from the raw block operations up to PKCS #1 v1.5 signatures, using two stored 1024-bit
 * keys. The private and public operations are first shown to undo each other. That makes the
 * private one a tool: it can turn any chosen block below the modulus into a signature, and
 * verification then sees exactly that block. The remaining tests cover signing, the limits on
 * length and range, and the flat 704-byte form of the private key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/bn.h"
#include "crypto/key_pair.h"
#include "crypto/rsa_der.h"
#include "crypto/rsa_keys.h"
#include "crypto/rsa_primitives.h"
#include "crypto/sha256.h"
#include "rsa_test_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

// One of the stored test keys as structures.
struct TestKey {
  RsaPrivateKey privateKey;
  RsaPublicKey publicKey;

  // The stored serial has 9 header bytes, then 704 of private key and 162 of DER public key at
  // offset 713. Failures are reported with EXPECT because the ASSERT macros cannot be used in a
  // constructor.
  explicit TestKey(int index) {
    const Bytes serial = testing::TestKeySerial(index);
    EXPECT_EQ(PrivateKeyFromBlob(&privateKey, serial.data() + 9, 704), 0);
    EXPECT_EQ(DecodePublicKeyDer(serial.data() + 9 + 704, 162, &publicKey), 0);
  }
};

const Bytes kMessage = {'s', 'i', 'g', 'n', ' ', 'm', 'e'};

TEST(RsaBlocks, PrivateThenPublicIsTheIdentity) {
  const TestKey key(0);
  testing::SeededBytes random(4);
  for (int round = 0; round < 4; ++round) {
    uint8_t input[128];
    for (auto& byte : input) byte = random();
    input[0] &= 0x7F;  // below n, whose top bit is set
    uint8_t middle[128], back[128];
    uint32_t length = 0;
    ASSERT_EQ(RsaPrivateBlock(middle, &length, input, 128, key.privateKey), RsaCode::kOk);
    ASSERT_EQ(length, 128u);
    ASSERT_EQ(RsaPublicBlock(back, &length, middle, 128, key.publicKey), RsaCode::kOk);
    ASSERT_EQ(length, 128u);
    EXPECT_EQ(testing::Hex(input, 128), testing::Hex(back, 128));
  }
  // Short inputs are numbers too; zero and one are fixed points.
  const uint8_t one[1] = {1};
  uint8_t out[128];
  uint32_t length = 0;
  ASSERT_EQ(RsaPrivateBlock(out, &length, one, 1, key.privateKey), RsaCode::kOk);
  // The result fills all 128 bytes with the number at the right-hand end, so a small value shows
  // up in the last byte.
  EXPECT_EQ(out[127], 1);
  const uint8_t zero[1] = {0};
  ASSERT_EQ(RsaPublicBlock(out, &length, zero, 1, key.publicKey), RsaCode::kOk);
  EXPECT_EQ(out[127], 0);
}

TEST(RsaBlocks, InputsNotBelowTheModulusAreErrData) {
  const TestKey key(1);
  uint8_t out[128];
  uint32_t length = 0;
  // The modulus itself is the smallest number that must be refused, which catches a check that
  // lets equality through.
  EXPECT_EQ(RsaPublicBlock(out, &length, key.publicKey.modulus, 128, key.publicKey), RsaCode::kErrData);
  EXPECT_EQ(RsaPrivateBlock(out, &length, key.privateKey.modulus, 128, key.privateKey), RsaCode::kErrData);
  uint8_t above[128];
  std::memset(above, 0xFF, sizeof(above));
  EXPECT_EQ(RsaPublicBlock(out, &length, above, 128, key.publicKey), RsaCode::kErrData);
  // An input of more than 128 bytes is a larger number still.
  uint8_t longer[132] = {0x01};
  EXPECT_EQ(RsaPublicBlock(out, &length, longer, sizeof(longer), key.publicKey), RsaCode::kErrData);

  // No number lies below a modulus of zero, so even the one-byte input is out of range and no
  // division by zero may be attempted.
  RsaPublicKey zeroModulus{};
  zeroModulus.bits = 1024;
  zeroModulus.exponent[127] = 3;
  EXPECT_EQ(RsaPublicBlock(out, &length, above, 1, zeroModulus), RsaCode::kErrData);
}

TEST(Sha256DigestInfo, PrefixAndDigest) {
  uint8_t info[51];
  uint32_t length = 0;
  ASSERT_EQ(Sha256DigestInfo(reinterpret_cast<const uint8_t*>("abc"), 3, info, &length), 0);
  // 19 bytes of prefix plus the 32-byte digest.
  ASSERT_EQ(length, 51u);
  EXPECT_EQ(testing::Hex(info, 51),
            "3031300d060960864801650304020105000420"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256DigestInfo(nullptr, 1, info, &length), -1);
  EXPECT_EQ(Sha256DigestInfo(info, 0, nullptr, &length), -1);
  EXPECT_EQ(Sha256DigestInfo(info, 0, info, nullptr), -1);
}

TEST(Pkcs1, SignThenVerify) {
  for (int index : {0, 1}) {
    const TestKey key(index);
    uint8_t signature[128];
    uint32_t length = 0;
    ASSERT_EQ(Pkcs1Sign(key.privateKey, kMessage.data(), 7, signature, &length), 0);
    ASSERT_EQ(length, 128u);
    EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 7, signature, 128), 0);

    Bytes changed = kMessage;
    changed[3] ^= 0x01;
    EXPECT_EQ(Pkcs1Verify(key.publicKey, changed.data(), 7, signature, 128), -1);
    // A length of 6 drops the last letter, so the same buffer now stands for a different message.
    EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 6, signature, 128), -1);
    signature[100] ^= 0x80;
    EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 7, signature, 128), -1);

    const TestKey other(1 - index);
    // Flipping the same bit again restores the signature, so the refusal that follows is due to
    // the other key alone.
    signature[100] ^= 0x80;
    EXPECT_EQ(Pkcs1Verify(other.publicKey, kMessage.data(), 7, signature, 128), -1);
  }
}

// Encoded blocks raised to d with our own private operation, so that the
// public operation yields exactly these blocks.
TEST(Pkcs1, VerifyChecksTheWholeBlock) {
  const TestKey key(0);
  uint8_t digestInfo[51];
  uint32_t infoLength = 0;
  ASSERT_EQ(Sha256DigestInfo(kMessage.data(), 7, digestInfo, &infoLength), 0);

  // Builds 00 01, then ffCount bytes of FF, a 00 and the body. Callers must choose the count so
  // that 3 + ffCount + body is 128; for the 51-byte DigestInfo that means 74.
  const auto encode = [&](size_t ffCount, const Bytes& body) {
    Bytes block(3 + ffCount + body.size(), 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[2 + ffCount] = 0x00;
    std::copy(body.begin(), body.end(), block.begin() + static_cast<long>(3 + ffCount));
    return block;
  };
  const Bytes info(digestInfo, digestInfo + 51);
  Bytes body52(1, 0x00);
  body52.insert(body52.end(), info.begin(), info.end());
  // 67 filler bytes in front of a correct DigestInfo. Blocks made from this end in the right 51
  // bytes, so a verifier that looked only at the end, or searched for the 00 without checking what
  // follows, would accept them.
  Bytes body118(67 + 51, 0x11);
  std::copy(info.begin(), info.end(), body118.begin() + 67);

  struct Case {
    const char* name;
    Bytes block;
    int expected;
  };
  // The second case has the eight FF bytes that the padding rule asks for at least, yet it is
  // refused because the body is not exactly the DigestInfo.
  std::vector<Case> cases = {
      {"valid", encode(74, info), 0},
      {"73 FF then a 52-byte body", encode(73, body52), -1},
      {"8 FF, body of 117 bytes", encode(8, Bytes(body118.begin() + 1, body118.end())), -1},
      {"7 FF: padding too short", encode(7, body118), -1},
  };
  Bytes block = encode(74, info);
  // With 74 FF bytes the padding covers indexes 2 to 75, the 00 sits at 76 and the DigestInfo
  // starts at 77; the edits here and below rely on these positions.
  block[40] = 0xFE;
  cases.push_back({"FE in the padding", block, -1});
  block = encode(74, info);
  block[1] = 0x02;
  cases.push_back({"block type 2", block, -1});
  block = encode(74, info);
  block[0] = 0x01;
  cases.push_back({"leading 01", block, -1});
  block = encode(74, info);
  block[76] = 0x01;
  cases.push_back({"no zero after the padding", block, -1});
  block = encode(74, info);
  block[120] ^= 0x04;  // inside the digest
  cases.push_back({"DigestInfo of another message", block, -1});
  block = encode(74, info);
  block[77 + 14] = 0x06;  // last OID byte: SHA-512/256
  cases.push_back({"DigestInfo for another hash", block, -1});

  for (const auto& c : cases) {
    ASSERT_EQ(c.block.size(), 128u) << c.name;
    uint8_t signature[128];
    uint32_t length = 0;
    // The first byte of these blocks is 00 or 01 and the top bit of the modulus is set, so they
    // are in range and the private operation accepts them.
    ASSERT_EQ(RsaPrivateBlock(signature, &length, c.block.data(), 128, key.privateKey), RsaCode::kOk);
    EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 7, signature, 128), c.expected) << c.name;
  }
}

TEST(Pkcs1, SignatureLengthAndRange) {
  const TestKey key(1);
  // Signing into offset 1 leaves a zero in front. Read as a number, the 129 bytes equal the valid
  // signature, so only a check of the length can refuse them.
  uint8_t signature[129] = {0};
  uint32_t length = 0;
  ASSERT_EQ(Pkcs1Sign(key.privateKey, kMessage.data(), 7, signature + 1, &length), 0);
  EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 7, signature, 129), -1) << "longer than k";
  EXPECT_EQ(Pkcs1Verify(key.publicKey, kMessage.data(), 7, key.publicKey.modulus, 128), -1) << "s = n";
}

TEST(Pkcs1, SignRefusesAKeyWhoseCrtResultDoesNotCheck) {
  TestKey key(0);
  // The coefficient joins the two half-results of the CRT, so the damage gives a signature that is
  // right modulo one prime and wrong modulo the other. Such a value would reveal the factors of
  // the modulus, hence nothing may be written out.
  key.privateKey.coefficient[10] ^= 0x20;
  uint8_t signature[128];
  std::memset(signature, 0, sizeof(signature));
  uint32_t length = 0;
  EXPECT_EQ(Pkcs1Sign(key.privateKey, kMessage.data(), 7, signature, &length), -1);
  for (uint8_t byte : signature) ASSERT_EQ(byte, 0) << "nothing released";
}

TEST(PrivateKeyBlob, RoundTripAndLengths) {
  const Bytes serial = testing::TestKeySerial(0);
  const uint8_t* blob = serial.data() + 9;
  RsaPrivateKey key;
  ASSERT_EQ(PrivateKeyFromBlob(&key, blob, 704), 0);
  EXPECT_EQ(key.bits, 1024u);
  EXPECT_EQ(0, std::memcmp(key.modulus, blob, 128));
  // The coefficient is the last field: 640 + 64 = 704.
  EXPECT_EQ(0, std::memcmp(key.coefficient, blob + 640, 64));
  uint8_t back[704];
  PrivateKeyToBlob(key, back);
  EXPECT_EQ(0, std::memcmp(back, blob, 704));

  Bytes longer(blob, blob + 704);
  longer.push_back(0);
  RsaPrivateKey untouched;
  // The pattern in the bits field must survive all three refused lengths below.
  std::memset(&untouched, 0xEE, sizeof(untouched));
  EXPECT_EQ(PrivateKeyFromBlob(&untouched, longer.data(), 705), -1);
  // Short blobs are refused too: their CRT fields would hold no defined value.
  EXPECT_EQ(PrivateKeyFromBlob(&untouched, blob, 703), -1);
  EXPECT_EQ(PrivateKeyFromBlob(&untouched, blob, 0), -1);
  EXPECT_EQ(untouched.bits, 0xEEEEEEEEu);
}

}  // namespace
}  // namespace kova::crypto
