// Known answers of FIPS 197 and SP 800-38A, and the entry checks of the
// multi-block operations.
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include "crypto_test_util.h"

namespace kova::crypto {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Sets up a key given as hex, whose length chooses the variant: 48 digits make 24 bytes and so
// select AES-192.
AesContext ContextFor(const std::string& keyHex) {
  Bytes key = FromHex(keyHex);
  AesContext context;
  EXPECT_EQ(AesSetKey(&context, key.data(), static_cast<int>(key.size() * 8)), 1);
  return context;
}

struct BlockVector {
  const char* key;
  int rounds;
  uint32_t lastKeyWord;  // FIPS 197 appendix A: the last word of the expansion
};

// FIPS 197 appendix C: the same plaintext under 128-, 192- and 256-bit keys.
TEST(Aes, Fips197Examples) {
  struct Case {
    const char* key;
    int rounds;
    const char* cipher;
  };
  const Case kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 14,
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    AesContext context = ContextFor(c.key);
    EXPECT_EQ(context.rounds, c.rounds);
    uint8_t out[16], back[16];
    AesEncryptBlock(&context, plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher);
    AesDecryptBlock(&context, out, back);
    EXPECT_EQ(ToHex(back, 16), ToHex(plain));
  }
}

// FIPS 197 appendix A: the key expansions end in these words, and the
// decryption keys hold the encryption keys in reverse round order.
TEST(Aes, KeyExpansionExamples) {
  const BlockVector kVectors[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 10, 0xb6630ca6},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, 0x01002202},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14, 0x706c631e},
  };
  for (const BlockVector& v : kVectors) {
    SCOPED_TRACE(v.key);
    AesContext context = ContextFor(v.key);
    // One round key of four words precedes the first round, so there are 4 * (rounds + 1) words:
    // 44 for 10 rounds, the last at index 43.
    const int last = 4 * v.rounds + 3;
    EXPECT_EQ(context.encryptKeys[last], v.lastKeyWord);
    for (int j = 0; j < 4; ++j) {
      // Words keep their order within a round key: with 10 rounds, decryption words 0 to 3 equal
      // encryption words 40 to 43, and 40 to 43 equal 0 to 3. Only these outer round keys are
      // compared; in the equivalent inverse cipher of FIPS 197 they are the two that InvMixColumns
      // leaves alone.
      EXPECT_EQ(context.decryptKeys[j], context.encryptKeys[4 * v.rounds + j]);
      EXPECT_EQ(context.decryptKeys[4 * v.rounds + j], context.encryptKeys[j]);
    }
  }
}

// SP 800-38A F.2.1, F.2.3, F.2.5: four blocks of CBC under each key length.
TEST(Aes, Sp80038aCbc) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case kCases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e0"
       "08b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    AesContext context = ContextFor(c.key);
    Bytes out(64), back(64);
    ASSERT_EQ(AesEncryptCbc(&context, iv.data(), plain.data(), out.data(), 64), 1);
    EXPECT_EQ(ToHex(out), c.cipher);
    // The same iv is passed again, so encryption must not have advanced it, or the first decrypted
    // block would come out wrong.
    ASSERT_EQ(AesDecryptCbc(&context, iv.data(), out.data(), back.data(), 64), 1);
    EXPECT_EQ(ToHex(back), ToHex(plain));

    // Block by block with the caller carrying the chain, as the template file
    // does: the same ciphertext.
    Bytes stepwise(64);
    const uint8_t* chain = iv.data();
    for (int offset = 0; offset < 64; offset += 16) {
      ASSERT_EQ(AesEncryptCbc(&context, chain, plain.data() + offset, stepwise.data() + offset, 16), 1);
      // CBC chains on ciphertext: the block written at offset 0 is the chain for offset 16, and so
      // on.
      chain = stepwise.data() + offset;
    }
    EXPECT_EQ(ToHex(stepwise), c.cipher);
  }
}

// For a single block the block function can serve as the reference. The values chosen make each
// mixed byte 0xf0: 0x00 ^ 0xf0, 0x11 ^ 0xe1, up to 0xff ^ 0x0f.
TEST(Aes, CbcOfOneBlockIsTheBlockCipherOfInputXorChain) {
  AesContext context = ContextFor("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes chain = FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  const Bytes input = FromHex("00112233445566778899aabbccddeeff");
  uint8_t mixed[16], expected[16], out[16];
  for (int i = 0; i < 16; ++i) mixed[i] = input[i] ^ chain[i];
  AesEncryptBlock(&context, mixed, expected);
  ASSERT_EQ(AesEncryptCbc(&context, chain.data(), input.data(), out, 16), 1);
  EXPECT_EQ(ToHex(out, 16), ToHex(expected, 16));
  // In place through the same area also decrypts correctly.
  ASSERT_EQ(AesDecryptCbc(&context, chain.data(), out, out, 16), 1);
  EXPECT_EQ(ToHex(out, 16), ToHex(input));
}

TEST(Aes, RefusesOtherKeyLengths) {
  // 64 bytes cover even the 512-bit request, so a check that wrongly let it through would still
  // find that many key bytes.
  uint8_t key[64] = {};
  AesContext context;
  // 160 is a multiple of 32 but no AES key size, 127 sits just below a valid one, and -128 would
  // pass a test that ignored the sign.
  for (int bits : {0, 64, 160, 512, 127, -128}) {
    EXPECT_EQ(AesSetKey(&context, key, bits), 0) << bits;
  }
  EXPECT_EQ(AesSetKey(&context, nullptr, 128), 0);
  EXPECT_EQ(AesSetKey(nullptr, key, 128), 0);
}

TEST(Aes, MultiBlockEntryChecks) {
  AesContext context = ContextFor("000102030405060708090a0b0c0d0e0f");
  const uint8_t chain[16] = {};
  Bytes input(48, 0x11);
  using Operation = int (*)(const AesContext*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);
  // Gives the four operations one signature so that the loop can apply the same checks to each;
  // the ECB entries ignore the chain argument.
  const Operation kOperations[] = {
      [](const AesContext* c, const uint8_t*, const uint8_t* in, uint8_t* out, uint32_t n) {
        return AesEncryptEcb(c, in, out, n);
      },
      [](const AesContext* c, const uint8_t*, const uint8_t* in, uint8_t* out, uint32_t n) {
        return AesDecryptEcb(c, in, out, n);
      },
      [](const AesContext* c, const uint8_t* iv, const uint8_t* in, uint8_t* out, uint32_t n) {
        return AesEncryptCbc(c, iv, in, out, n);
      },
      [](const AesContext* c, const uint8_t* iv, const uint8_t* in, uint8_t* out, uint32_t n) {
        return AesDecryptCbc(c, iv, in, out, n);
      },
  };
  for (size_t op = 0; op < 4; ++op) {
    SCOPED_TRACE(op);
    // Just under one block, just over one, and just over two: a length with whole blocks in it
    // must be refused too.
    for (uint32_t length : {15u, 17u, 33u}) {
      Bytes output(48, 0xEE);
      EXPECT_EQ(kOperations[op](&context, chain, input.data(), output.data(), length), 0) << length;
      // The 0xEE fill reveals a write: for 17 bytes the first whole block must not be processed
      // before the refusal.
      EXPECT_EQ(output, Bytes(48, 0xEE)) << length;
    }
    Bytes output(48, 0xEE);
    EXPECT_EQ(kOperations[op](&context, chain, nullptr, output.data(), 16), 0);
    EXPECT_EQ(output, Bytes(48, 0xEE));
    EXPECT_EQ(kOperations[op](&context, chain, input.data(), nullptr, 16), 0);
    // Zero length is a success that writes nothing, not an error like the partial blocks above.
    EXPECT_EQ(kOperations[op](&context, chain, input.data(), output.data(), 0), 1);
    EXPECT_EQ(output, Bytes(48, 0xEE));
    EXPECT_EQ(kOperations[op](&context, chain, input.data(), output.data(), 48), 1);
    EXPECT_NE(output, Bytes(48, 0xEE));
  }
  // Outside the loop, since only CBC uses a chain. Length and buffers are valid, which leaves the
  // null chain as the only ground for refusal.
  Bytes output(16, 0xEE);
  EXPECT_EQ(AesEncryptCbc(&context, nullptr, input.data(), output.data(), 16), 0);
  EXPECT_EQ(AesDecryptCbc(&context, nullptr, input.data(), output.data(), 16), 0);
  EXPECT_EQ(output, Bytes(16, 0xEE));
}

TEST(Aes, CbcRoundTripsEveryLengthUpToEightBlocks) {
  AesContext context = ContextFor("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes chain = FromHex("000102030405060708090a0b0c0d0e0f");
  Bytes input(128);
  // The factor 7 is odd, so the 128 bytes all differ (3, 10, 17 and so on; index 37 wraps from 262
  // to 6), and swapped or repeated blocks would show.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint32_t length = 16; length <= 128; length += 16) {
    Bytes cipher(length), back(length);
    ASSERT_EQ(AesEncryptCbc(&context, chain.data(), input.data(), cipher.data(), length), 1);
    ASSERT_EQ(AesDecryptCbc(&context, chain.data(), cipher.data(), back.data(), length), 1);
    // Only a round trip: an error made alike in both directions passes here and is left to the
    // known answers above.
    EXPECT_EQ(back, Bytes(input.begin(), input.begin() + length)) << length;
  }
}

}  // namespace
}  // namespace kova::crypto
