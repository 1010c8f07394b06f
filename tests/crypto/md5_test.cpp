/*
 * Checks MD5 against known digests and checks that finishing a hash leaves nothing behind in its
 * context. The table of vectors feeds a shared helper that takes the three MD5 functions, so
 * initialising, updating and finishing are tested together.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include "crypto_test_util.h"

namespace kova::crypto {
namespace {

using test::Bytes;
using test::Text;

// Messages are C strings, so a vector cannot contain a zero byte; digests are lower-case hex.
struct Vector {
  const char* message;
  const char* digest;
};

// RFC 1321, appendix A.5, and the padding boundaries (55 bytes fit one block
// with the length, 56 need a second).
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ef1772b6dff9a122358552954ad0df65"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "3b0c8ac703f828b04c6c197006d17218"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "014842d480b571495a4a0363793f7367"},
};

TEST(Md5, KnownAnswersInEverySplit) {
  for (const Vector& vector : kVectors) {
    SCOPED_TRACE(vector.message);
    // The template arguments name the context type and the digest size of 16 bytes.
    test::ExpectDigestAllSplits<Md5Context, 16>(Md5Init, Md5Update, Md5Final, Text(vector.message),
                                                vector.digest);
  }
}

TEST(Md5, FinalClearsTheWholeContext) {
  Md5Context context;
  Md5Init(&context);
  // At 42 bytes the message is shorter than a 64-byte block, so the update cannot process it yet
  // and the context has to hold the text until the final call.
  Bytes message = Text("a secret seed that must not stay in memory");
  Md5Update(&context, message.data(), static_cast<uint32_t>(message.size()));
  uint8_t digest[16];
  Md5Final(&context, digest);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&context);
  for (size_t i = 0; i < sizeof(context); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace kova::crypto
