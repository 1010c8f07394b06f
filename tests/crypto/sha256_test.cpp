/*
 * Checks SHA-256 against known digests, through the init, update and final calls and through the
 * one-shot function. A table of messages drives the test over split inputs, and the one-shot test
 * takes its expected value from the same table. The remaining tests drive a context by hand, once
 * with a long message in pieces and once with an empty update.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto_test_util.h"

namespace kova::crypto {
namespace {

using test::Bytes;
using test::Text;

// The message is a C string, so it cannot contain a zero byte. The digest is 64 lower-case hex
// digits for 32 bytes.
struct Vector {
  const char* message;
  const char* digest;
};

// FIPS 180-4 examples (one block, two blocks, the 896-bit message) and the
// padding boundaries at 55, 56 and 64 bytes.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
     "tnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
};

TEST(Sha256, KnownAnswersInEverySplit) {
  for (const Vector& vector : kVectors) {
    SCOPED_TRACE(vector.message);
    test::ExpectDigestAllSplits<Sha256Context, 32>(Sha256Init, Sha256Update, Sha256Final,
                                                   Text(vector.message), vector.digest);
  }
}

TEST(Sha256, OneShotMatchesTheThreeCalls) {
  Bytes message = Text("abc");
  uint8_t digest[32];
  Sha256(message.data(), 3, digest);
  // Index 1 is the "abc" row, so a row inserted before it would break this test.
  EXPECT_EQ(test::ToHex(digest, 32), kVectors[1].digest);
}

// FIPS 180-4: one million repetitions of 'a', fed in uneven pieces so the
// buffered path runs at every offset.
TEST(Sha256, MillionA) {
  // 997 is 15 * 64 + 37, so each piece moves the position within a block by 37. As 37 and 64 share
  // no factor, all 64 positions come up.
  Bytes piece(997, 'a');
  Sha256Context context;
  Sha256Init(&context);
  uint32_t left = 1000000;
  while (left > 0) {
    // After 1003 full pieces, 999991 bytes are done and the last piece is 9 bytes.
    uint32_t take = left < piece.size() ? left : static_cast<uint32_t>(piece.size());
    Sha256Update(&context, piece.data(), take);
    left -= take;
  }
  uint8_t digest[32];
  Sha256Final(&context, digest);
  EXPECT_EQ(test::ToHex(digest, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, ZeroLengthUpdateChangesNothing) {
  Sha256Context context;
  Sha256Init(&context);
  Sha256Context before = context;
  // A null pointer must be accepted when the length is zero.
  Sha256Update(&context, nullptr, 0);
  EXPECT_EQ(0, std::memcmp(&before, &context, sizeof(context)));
}

}  // namespace
}  // namespace kova::crypto
