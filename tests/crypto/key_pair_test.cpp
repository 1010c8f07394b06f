/*
 * Exercises the key pair object and the serial form it keeps inside itself. That form is a 9-byte
 * header (kind, expiry day in four bytes, private and public length in two bytes each, low byte
 * first) followed by the private and the public part. The fields keyBits, privateLength and
 * publicLength mirror the header, and two pointers lead into the serial array, so the tests of
 * generating, normalising, loading, copying and wiping mostly ask whether these views still agree.
 */
#include "crypto/key_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rsa_test_keys.h"
#include "seeded_random.h"

namespace kova::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

RsaKeyPair LoadTestKey(int index) {
  const Bytes serial = testing::TestKeySerial(index);
  RsaKeyPair pair;
  // Set by hand because loading an RSA pair keeps the caller's value instead of supplying 128.
  pair.expectedSignatureLength = 128;
  EXPECT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  return pair;
}

TEST(RsaKeyPairGenerate, UnsupportedLengthsLeaveThePairAsItWas) {
  RsaKeyPair pair = LoadTestKey(0);
  // The copy is the state to compare with after each refused length, so a generator that wrote the
  // header before checking the length would be caught.
  const RsaKeyPair before = pair;
  testing::SeededBytes random(1);
  for (int32_t bits : {512, -1, 1, 2048}) {
    EXPECT_EQ(pair.Generate(bits, 0, random), -1) << bits;
    EXPECT_EQ(0, std::memcmp(pair.serial, before.serial, sizeof(pair.serial)));
    EXPECT_EQ(pair.keyBits, 1024);
    EXPECT_EQ(pair.privateLength, 704);
    EXPECT_EQ(pair.publicLength, 162);
  }
}

TEST(RsaKeyPairGenerate, SharedSecretDraws32BytesFromTheSource) {
  testing::SeededBytes random(77);
  RsaKeyPair pair;
  ASSERT_EQ(pair.Generate(0, kExpiryBaseTime + 3 * 86400, random), 0);
  EXPECT_EQ(pair.keyBits, 0);
  EXPECT_EQ(pair.expectedSignatureLength, 32u);
  EXPECT_EQ(pair.SerialLength(), 41u);
  // Read by fields: kind 00, day 03000000 (3), private length 0000, public length 2000 (0x0020,
  // which is 32). With the 32 secret bytes this makes the 41 bytes above.
  EXPECT_EQ(testing::Hex(pair.serial, 9), "000300000000002000");
  // A shared secret has no private part, so the public part starts right behind the header.
  EXPECT_EQ(pair.publicPart, pair.serial + 9);

  // A second source with the same seed repeats the stream, which proves that the secret is the
  // first 32 bytes drawn, in order and unaltered.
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
  // 9 header bytes + 704 private + 162 public.
  EXPECT_EQ(pair.SerialLength(), 875u);
  EXPECT_EQ(pair.serial[0], 1);
  // The lengths with the low byte first: c0 02 is 0x02C0 = 704 and a2 00 is 0x00A2 = 162.
  EXPECT_EQ(testing::Hex(pair.serial + 5, 4), "c002a200");
  EXPECT_EQ(testing::Hex(pair.publicPart, 5), "30819f300d");
  EXPECT_EQ(pair.publicPart, pair.privatePart + 704);
  EXPECT_EQ(pair.expiryDay, 10000u);
}

TEST(RsaKeyPairGenerate, ExpiryDay) {
  struct Case {
    int64_t time;
    uint32_t day;
  };
  // The day is the number of whole 86400-second days since the base time: 86399 seconds still give
  // 0 and 86400 give 1. Times before the base count as day 0 and must not wrap to a huge unsigned
  // number. The last case, 9131 or 0x23AB, fills two header bytes, so it also tests their order.
  const Case cases[] = {
      {kExpiryBaseTime + 86399, 0}, {kExpiryBaseTime + 86400, 1}, {kExpiryBaseTime, 0},
      {kExpiryBaseTime - 1, 0},     {0, 0},                       {-5000000000LL, 0},
      {kExpiryBaseTime + 86400LL * 9131 + 5, 9131},
  };
  for (const auto& c : cases) {
    testing::SeededBytes random(1);
    RsaKeyPair pair;
    ASSERT_EQ(pair.Generate(0, c.time, random), 0);
    EXPECT_EQ(pair.expiryDay, c.day) << c.time;
    // The top byte is widened before the shift because a value of 0x80 or more, promoted to int,
    // would be shifted into the sign bit.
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
  // A public part of 162 bytes or a private part over 512 makes the pair RSA, and a 32-byte public
  // part without a private one makes it a secret, whatever keyBits said before. Other lengths
  // leave the kind alone.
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
    // 7 is a value that neither rule assigns, so finding it afterwards shows that the field was
    // not touched.
    pair.expectedSignatureLength = 7;
    pair.Normalise();
    EXPECT_EQ(pair.keyBits, c.wantBits) << c.name;
    EXPECT_EQ(pair.expectedSignatureLength, c.wantSignature) << c.name;
    EXPECT_EQ(pair.privatePart, pair.serial + 9);
    // The pointer follows from the private length: with 513 private bytes the public part starts
    // at offset 522.
    EXPECT_EQ(pair.publicPart, pair.serial + 9 + c.privateLength);
    EXPECT_EQ(pair.serial[0], c.wantBits / 1024) << c.name;
    // For 513 (0x0201) the header must hold 01 and then 02.
    EXPECT_EQ(pair.serial[5] | pair.serial[6] << 8, c.privateLength);
    EXPECT_EQ(pair.serial[7] | pair.serial[8] << 8, c.publicLength);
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
  // All zeros describe two empty parts, which fit easily, so only the limit of 969 bytes can
  // refuse this input.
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
    // The pair holds key 1 while the broken inputs derive from key 0 or are zeros, so even a
    // partly copied serial form would show in the comparison.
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
  // Byte i holds the value i, which lets the check on serial[9] below show that bytes behind the
  // declared parts are copied as well.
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
  // Adds 94 filler bytes behind the 875 that the header describes.
  serial.resize(969, 0xAB);
  RsaKeyPair loaded;
  loaded.expectedSignatureLength = 128;
  ASSERT_EQ(loaded.LoadSerial(serial.data(), 969), 0);
  EXPECT_EQ(loaded.keyBits, 1024);
  EXPECT_EQ(loaded.expiryDay, 10000u);
  EXPECT_EQ(loaded.privatePart, loaded.serial + 9);
  EXPECT_EQ(loaded.publicPart, loaded.serial + 9 + 704);
  // The length is worked out from the header and the parts, not from the number of bytes loaded.
  EXPECT_EQ(loaded.SerialLength(), 875u);
}

TEST(RsaKeyPairCopy, CopiesPointIntoTheirOwnSerialForm) {
  RsaKeyPair* original = new RsaKeyPair(LoadTestKey(0));
  RsaKeyPair copy(*original);
  RsaKeyPair assigned;
  assigned = *original;
  // Deleting the original before the copies are used means that a pointer still aimed at its
  // serial array would be dangling, not accidentally right.
  delete original;
  for (RsaKeyPair* pair : {&copy, &assigned}) {
    EXPECT_EQ(pair->privatePart, pair->serial + 9);
    EXPECT_EQ(pair->publicPart, pair->serial + 9 + 704);
    const uint8_t message[] = {'k', 'o', 'v', 'a'};
    uint8_t signature[kMaxSignatureLength];
    uint32_t signatureLength = 0;
    ASSERT_EQ(pair->Sign(message, sizeof(message), signature, &signatureLength), 0);
    // Signing needs the private part and verifying the public one, so the round trip uses both
    // pointers.
    EXPECT_EQ(pair->Verify(message, sizeof(message), signature, signatureLength), 0);
  }
}

// The destructor wipes through WipeKey, which is checked on a live key pair
// (a destroyed one may not be read).
TEST(RsaKeyPairCopy, WipeKeyWipesTheWholeSerialForm) {
  RsaKeyPair pair;
  const Bytes serial = testing::TestKeySerial(0);
  ASSERT_EQ(pair.LoadSerial(serial.data(), static_cast<uint32_t>(serial.size())), 0);
  std::memset(pair.serial + serial.size(), 0xA5, kSerialCapacity - serial.size());  // the tail too
  // Without this check the test could pass on a private part that was zero from the start.
  ASSERT_NE(std::count(pair.privatePart, pair.privatePart + pair.privateLength, 0), pair.privateLength);
  pair.WipeKey();
  EXPECT_EQ(std::count(pair.serial, pair.serial + kSerialCapacity, 0), static_cast<long>(kSerialCapacity));
  EXPECT_EQ(pair.privatePart, pair.serial + 9) << "only the serial form is wiped";
  // The length fields outlive the wipe while the header bytes are zero, so the two no longer agree
  // and the pair must be loaded or generated again before use.
  EXPECT_EQ(pair.privateLength, 704);
}

}  // namespace
}  // namespace kova::crypto
