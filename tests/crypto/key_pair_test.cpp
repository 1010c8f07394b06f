#include "crypto/key_pair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "rsa_test_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

RsaKeyPair LoadTestKey(int index) {
  const Bytes serial = testing::TestKeySerial(index);
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  EXPECT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  return pair;
}

ClientRequest MakeRequest() {
  ClientRequest request;
  std::memset(&request, 0, sizeof(request));
  request.op = 2;
  for (int i = 0; i < 16; ++i) request.nonce[i] = static_cast<uint8_t>(i * 17);
  std::strcpy(request.timestamp, "2026-12-22T10:00:00Z");
  std::strcpy(request.accountName, "bank");
  std::strcpy(request.userName, "alice");
  return request;
}

void Attach(ClientRequest& request, const SignatureBuffer& signature) {
  std::memcpy(request.signature, signature.signature, sizeof(request.signature));
  request.signatureLength = signature.length;
}

TEST(RsaKeyPairGenerate, UnsupportedLengthsLeaveThePairAsItWas) {
  RsaKeyPair pair = LoadTestKey(0);
  const RsaKeyPair before = pair;
  for (int32_t bits : {512, -1, 1, 2048}) {
    EXPECT_EQ(pair.Generate(bits, 0), -1) << bits;
    EXPECT_EQ(0, std::memcmp(pair.serial, before.serial, sizeof(pair.serial)));
    EXPECT_EQ(pair.keyBits, 1024);
    EXPECT_EQ(pair.privateLength, 704);
    EXPECT_EQ(pair.publicLength, 162);
  }
}

TEST(RsaKeyPairGenerate, SharedSecretDraws32BytesFromTheSource) {
  testing::ScopedSeededRandom random(77);
  RsaKeyPair pair;
  ASSERT_EQ(pair.Generate(0, kExpiryBaseTime + 3 * 86400), 0);
  EXPECT_EQ(pair.keyBits, 0);
  EXPECT_EQ(pair.expectedSignatureLength, 32u);
  EXPECT_EQ(pair.SerialLength(), 41u);
  EXPECT_EQ(testing::Hex(pair.serial, 9), "000300000000002000");
  EXPECT_EQ(pair.publicPart, pair.serial + 9);

  testing::SeededBytes same(77);
  uint8_t expected[32];
  for (auto& byte : expected) byte = same();
  EXPECT_EQ(testing::Hex(expected, 32), testing::Hex(pair.publicPart, 32));
}

TEST(RsaKeyPairGenerate, RsaSerialForm) {
  // The stored test key is what Generate(1024) gives for seed 1 (checked by
  // the key generation known-answer test).
  const RsaKeyPair pair = LoadTestKey(0);
  EXPECT_EQ(pair.keyBits, 1024);
  EXPECT_EQ(pair.SerialLength(), 875u);
  EXPECT_EQ(pair.serial[0], 1);
  EXPECT_EQ(testing::Hex(pair.serial + 5, 4), "c002a200");
  EXPECT_EQ(testing::Hex(pair.publicPart, 5), "30819f300d");
  EXPECT_EQ(pair.publicPart, pair.privatePart + 704);
  EXPECT_EQ(pair.expiryDay, 10000u);
}

// Key generation re-seeds the standard pseudo-random function with the
// time; were any key byte drawn from it, two keys made within the same
// second would be equal. With the process's real source they never are.
TEST(RsaKeyPairGenerate, KeysFromTheRealSourceDiffer) {
  RsaKeyPair first, second;
  ASSERT_EQ(first.Generate(1024, 0), 0);
  ASSERT_EQ(second.Generate(1024, 0), 0);
  EXPECT_NE(0, std::memcmp(first.privatePart, second.privatePart, 704));
  EXPECT_NE(0, std::memcmp(first.publicPart, second.publicPart, 162));

  RsaKeyPair secretA, secretB;
  ASSERT_EQ(secretA.Generate(0, 0), 0);
  ASSERT_EQ(secretB.Generate(0, 0), 0);
  EXPECT_NE(0, std::memcmp(secretA.publicPart, secretB.publicPart, 32));
}

TEST(RsaKeyPairGenerate, ExpiryDay) {
  struct Case {
    int64_t time;
    uint32_t day;
  };
  const Case cases[] = {
      {kExpiryBaseTime + 86399, 0}, {kExpiryBaseTime + 86400, 1}, {kExpiryBaseTime, 0},
      {kExpiryBaseTime - 1, 0},     {0, 0},                       {-5000000000LL, 0},
      {kExpiryBaseTime + 86400LL * 9131 + 5, 9131},
  };
  for (const auto& c : cases) {
    testing::ScopedSeededRandom random(1);
    RsaKeyPair pair;
    ASSERT_EQ(pair.Generate(0, c.time), 0);
    EXPECT_EQ(pair.expiryDay, c.day) << c.time;
    const uint32_t stored = pair.serial[1] | pair.serial[2] << 8 | pair.serial[3] << 16 |
                            static_cast<uint32_t>(pair.serial[4]) << 24;
    EXPECT_EQ(stored, c.day) << c.time;
  }
}

TEST(RsaKeyPairNormalise, KindFollowsThePartLengths) {
  struct Case {
    const char* name;
    int32_t keyBits, privateLength, publicLength;
    int32_t wantBits;
    uint32_t wantSignature;
  };
  const Case cases[] = {
      {"public part of 162 bytes alone", 0, 0, 162, 1024, 128},
      {"32-byte secret", 0, 0, 32, 0, 32},
      {"private part over 512 bytes", 0, 513, 0, 1024, 128},
      {"RSA with short parts becomes a secret", 1024, 0, 32, 0, 32},
      {"RSA pair unchanged, signature length kept", 1024, 704, 162, 1024, 7},
      {"neither rule: kind and length kept", 0, 100, 20, 0, 7},
  };
  for (const auto& c : cases) {
    RsaKeyPair pair;
    pair.keyBits = c.keyBits;
    pair.privateLength = c.privateLength;
    pair.publicLength = c.publicLength;
    pair.expectedSignatureLength = 7;
    pair.Normalise();
    EXPECT_EQ(pair.keyBits, c.wantBits) << c.name;
    EXPECT_EQ(pair.expectedSignatureLength, c.wantSignature) << c.name;
    EXPECT_EQ(pair.privatePart, pair.serial + 9);
    EXPECT_EQ(pair.publicPart, pair.serial + 9 + c.privateLength);
    EXPECT_EQ(pair.serial[0], c.wantBits / 1024) << c.name;
    EXPECT_EQ(pair.serial[5] | pair.serial[6] << 8, c.privateLength);
    EXPECT_EQ(pair.serial[7] | pair.serial[8] << 8, c.publicLength);
  }
}

TEST(RsaKeyPairSign, RsaSignatureVerifiesAndCoversEverySignedByte) {
  const RsaKeyPair pair = LoadTestKey(0);
  ClientRequest request = MakeRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(pair.Sign(request, signature), 0);
  ASSERT_EQ(signature.length, 128u);
  Attach(request, signature);
  ASSERT_EQ(pair.Verify(request), 0);

  // Every signed byte matters.
  const size_t signedOffsets[] = {0, 1, 16, 17, 17 + 19, 17 + 20, 49, 49 + 3, 49 + 4, 305, 305 + 4, 305 + 5};
  for (size_t offset : signedOffsets) {
    ClientRequest changed = request;
    reinterpret_cast<uint8_t*>(&changed)[offset] ^= 0x01;
    EXPECT_EQ(pair.Verify(changed), -1) << "offset " << offset;
  }
  for (size_t at : {0, 64, 127}) {
    ClientRequest changed = request;
    changed.signature[at] ^= 0x40;
    EXPECT_EQ(pair.Verify(changed), -1) << "signature byte " << at;
  }
  // Bytes after a terminator are not signed.
  ClientRequest padded = request;
  std::memset(padded.timestamp + 21, 'x', 11);
  std::memset(padded.accountName + 5, 'y', 251);
  std::memset(padded.userName + 6, 'z', 59);
  padded.reserved[0] = 0x55;
  EXPECT_EQ(pair.Verify(padded), 0);

  // Another key does not verify it.
  EXPECT_EQ(LoadTestKey(1).Verify(request), -1);
}

TEST(RsaKeyPairSign, PublicPartAloneVerifiesRsaSignatures) {
  const RsaKeyPair signer = LoadTestKey(1);
  ClientRequest request = MakeRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(signer.Sign(request, signature), 0);
  Attach(request, signature);

  // As the server keeps a user's key: public bytes only, keyBits 0.
  RsaKeyPair server;
  server.expectedSignatureLength = 128;
  std::memcpy(server.serial + 9, signer.publicPart, 162);
  server.publicLength = 162;
  server.privatePart = server.serial + 9;
  server.publicPart = server.serial + 9;
  EXPECT_EQ(server.Verify(request), 0);

  request.signatureLength = 127;
  EXPECT_EQ(server.Verify(request), -1);
  request.signatureLength = 32;  // takes the shared-secret comparison, which needs a 32-byte part
  EXPECT_EQ(server.Verify(request), -1);

  SignatureBuffer out{};
  out.length = 99;
  EXPECT_EQ(server.Sign(request, out), -1) << "a 162-byte secret does not fit a signature";
  server.Normalise();
  EXPECT_EQ(server.keyBits, 1024);
  EXPECT_EQ(server.Sign(request, out), -1) << "no private part";
  EXPECT_EQ(out.length, 0u);
}

TEST(RsaKeyPairSign, SharedSecretIsItsOwnSignature) {
  testing::ScopedSeededRandom random(5);
  RsaKeyPair pair;
  ASSERT_EQ(pair.Generate(0, 0), 0);
  ClientRequest request = MakeRequest();
  SignatureBuffer signature{};
  ASSERT_EQ(pair.Sign(request, signature), 0);
  EXPECT_EQ(signature.length, 32u);
  EXPECT_EQ(0, std::memcmp(signature.signature, pair.publicPart, 32));
  Attach(request, signature);
  EXPECT_EQ(pair.Verify(request), 0);
  for (int at : {0, 17, 31}) {
    ClientRequest changed = request;
    changed.signature[at] ^= 0x01;
    EXPECT_EQ(pair.Verify(changed), -1) << at;
  }
  // The request's other bytes do not enter a shared-secret check.
  request.op = 5;
  EXPECT_EQ(pair.Verify(request), 0);
  // With another length the RSA check runs, against a part that is no key.
  request.signatureLength = 128;
  EXPECT_EQ(pair.Verify(request), -1);
}

TEST(RsaKeyPairSign, RsaSignNeedsAWhole704BytePrivatePart) {
  const RsaKeyPair whole = LoadTestKey(0);
  const ClientRequest request = MakeRequest();
  for (int32_t length : {703, 705, 0, 512}) {
    RsaKeyPair pair = whole;
    pair.privateLength = length;
    SignatureBuffer out{};
    out.length = 77;
    EXPECT_EQ(pair.Sign(request, out), -1) << length;
    EXPECT_EQ(out.length, 0u) << length;
  }
}

TEST(RsaKeyPairLoad, HeaderMustDescribeTheBytesPresent) {
  const Bytes serial = testing::TestKeySerial(0);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes lyingPublic = serial;
  lyingPublic[7] = 0xA3;  // one public byte more than present
  Bytes lyingPrivate = serial;
  lyingPrivate[6] = 0x0B;  // private length 0x0BC0
  Bytes tooLong(970, 0);
  std::vector<Case> cases = {
      {"empty", {}},
      {"8 bytes", Bytes(serial.begin(), serial.begin() + 8)},
      {"truncated by one byte", Bytes(serial.begin(), serial.end() - 1)},
      {"public length past the end", lyingPublic},
      {"private length past the end", lyingPrivate},
      {"longer than 969 bytes", tooLong},
  };
  for (const auto& c : cases) {
    RsaKeyPair pair = LoadTestKey(1);
    const RsaKeyPair before = pair;
    Bytes copy = c.bytes;  // exact size, for AddressSanitizer
    EXPECT_EQ(pair.LoadSerial(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size())), -1)
        << c.name;
    EXPECT_EQ(0, std::memcmp(pair.serial, before.serial, sizeof(pair.serial))) << c.name << ": pair unchanged";
  }
}

TEST(RsaKeyPairLoad, LoadsValidForms) {
  // A zero header with key bytes behind it loads as an empty shared secret.
  Bytes zeroHeader(9 + 32, 0);
  for (size_t i = 9; i < zeroHeader.size(); ++i) zeroHeader[i] = static_cast<uint8_t>(i);
  RsaKeyPair pair;
  pair.expectedSignatureLength = 128;
  ASSERT_EQ(pair.LoadSerial(zeroHeader.data(), static_cast<uint32_t>(zeroHeader.size())), 0);
  EXPECT_EQ(pair.keyBits, 0);
  EXPECT_EQ(pair.privateLength, 0);
  EXPECT_EQ(pair.publicLength, 0);
  EXPECT_EQ(pair.expectedSignatureLength, 128u) << "the caller's value is kept";
  EXPECT_EQ(pair.serial[9], 9);

  // Extra bytes after the parts are allowed, up to 969.
  Bytes serial = testing::TestKeySerial(1);
  serial.resize(969, 0xAB);
  RsaKeyPair loaded;
  loaded.expectedSignatureLength = 128;
  ASSERT_EQ(loaded.LoadSerial(serial.data(), 969), 0);
  EXPECT_EQ(loaded.keyBits, 1024);
  EXPECT_EQ(loaded.expiryDay, 10000u);
  EXPECT_EQ(loaded.privatePart, loaded.serial + 9);
  EXPECT_EQ(loaded.publicPart, loaded.serial + 9 + 704);
  EXPECT_EQ(loaded.SerialLength(), 875u);
}

TEST(RsaKeyPairCopy, CopiesPointIntoTheirOwnSerialForm) {
  RsaKeyPair* original = new RsaKeyPair(LoadTestKey(0));
  RsaKeyPair copy(*original);
  RsaKeyPair assigned;
  assigned = *original;
  delete original;
  for (RsaKeyPair* pair : {&copy, &assigned}) {
    EXPECT_EQ(pair->privatePart, pair->serial + 9);
    EXPECT_EQ(pair->publicPart, pair->serial + 9 + 704);
    ClientRequest request = MakeRequest();
    SignatureBuffer signature{};
    ASSERT_EQ(pair->Sign(request, signature), 0);
    Attach(request, signature);
    EXPECT_EQ(pair->Verify(request), 0);
  }
}

TEST(RsaKeyPairCopy, DestructorWipesTheSerialForm) {
  alignas(RsaKeyPair) unsigned char storage[sizeof(RsaKeyPair)];
  const Bytes serial = testing::TestKeySerial(0);
  RsaKeyPair* pair = new (storage) RsaKeyPair();
  ASSERT_EQ(pair->LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  const size_t offset = static_cast<size_t>(pair->serial - reinterpret_cast<uint8_t*>(pair));
  pair->~RsaKeyPair();
  for (size_t i = 0; i < kSerialCapacity; ++i) ASSERT_EQ(storage[offset + i], 0) << "byte " << i;
}

}  // namespace
}  // namespace kova::crypto
