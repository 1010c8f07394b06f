// MD5 and SHA-256 against OpenSSL on random messages, each fed in two pieces
// split at a random point.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "crypto_test_util.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

// Gives the reference digest as hex, so that a mismatch prints readably. The call is checked with
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::string OpenSslDigest(const EVP_MD* md, const std::vector<uint8_t>& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, md, nullptr), 1);
  return test::ToHex(digest, length);
}

TEST(DigestCrossCheck, Md5AndSha256MatchOpenSsl) {
  test::RandomInputs random;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    // Most rounds stay short, where lengths often fall near the 64-byte block boundaries of both
    // hashes; the last 500 allow messages of many blocks.
    const size_t length = iteration < 2500 ? random.Below(300) : random.Below(5000);
    const std::vector<uint8_t> message = random.Bytes(length);
    // The + 1 lets the split equal the length, which leaves the second piece empty, and keeps the
    // bound at 1 for an empty message.
    const uint32_t split = random.Below(static_cast<uint32_t>(length) + 1);

    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, message.data(), split);
    Md5Update(&md5, message.data() + split, static_cast<uint32_t>(length - split));
    uint8_t md5Digest[16];
    Md5Final(&md5, md5Digest);
    ASSERT_EQ(test::ToHex(md5Digest, 16), OpenSslDigest(EVP_md5(), message)) << "MD5, length " << length;

    Sha256Context sha;
    Sha256Init(&sha);
    Sha256Update(&sha, message.data(), split);
    Sha256Update(&sha, message.data() + split, static_cast<uint32_t>(length - split));
    uint8_t shaDigest[32];
    Sha256Final(&sha, shaDigest);
    ASSERT_EQ(test::ToHex(shaDigest, 32), OpenSslDigest(EVP_sha256(), message)) << "SHA-256, length " << length;
  }
}

}  // namespace
}  // namespace kova::crypto
