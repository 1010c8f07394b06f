// The server exports against a relying server written independently: OpenSSL
// verifies what KOVA_Server_RSA_Sign signs, and signs what
// KOVA_Server_RSA_CheckClientSignature checks.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/signed_request.h"
#include "crypto/key_pair.h"
#include "server_fixture.h"

namespace kova::testing {
namespace {

// Lets unique_ptr release OpenSSL keys with EVP_PKEY_free, also when a failed ASSERT leaves the
// test early.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Takes the bytes from the project's own BuildSignedMessage, so OpenSSL is the independent side
// for the key encoding, hash and signature, not for the message layout.
std::vector<uint8_t> SignedBytes(const ClientRequest& request) {
  uint8_t message[1024];
  uint32_t length = 0;
  api::BuildSignedMessage(request, message, &length);
  return std::vector<uint8_t>(message, message + length);
}

bool OpenSslVerifies(EVP_PKEY* key, const std::vector<uint8_t>& message, const uint8_t* signature,
                     size_t length) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EVP_DigestVerify gives 1 for a match and 0 or a negative value otherwise, so anything but 1
  // counts as not verified. The result is kept in ok so that the context is freed on both
  // outcomes.
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, signature, length, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

TEST_F(ServerExportsTest, OpenSslVerifiesServerSignatures) {
  const KeyBuffer publicKey = NewKey("bank", KOVA_KEY_RSA_1024);
  // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a separate one.
  const unsigned char* der = publicKey.data;
  Pkey key(d2i_PUBKEY(nullptr, &der, publicKey.length));
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);

  ClientRequest request = Request(2, "bank", "alice");
  ASSERT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_OK);
  ASSERT_EQ(request.signatureLength, 128u);
  EXPECT_TRUE(OpenSslVerifies(key.get(), SignedBytes(request), request.signature, 128));
  // One changed nonce bit under the same signature has to fail, which shows that the nonce is
  // signed.
  request.nonce[3] ^= 0x40;
  EXPECT_FALSE(OpenSslVerifies(key.get(), SignedBytes(request), request.signature, 128));
}

TEST_F(ServerExportsTest, ChecksSignaturesMadeByOpenSsl) {
  NewKey("bank", KOVA_KEY_RSA_1024);
  EVP_PKEY* raw = EVP_RSA_gen(1024);
  ASSERT_NE(raw, nullptr);
  Pkey userKey(raw);
  KeyBuffer stored{};
  // i2d_PUBKEY writes at this pointer, moves it on and returns the length, so stored.data is
  // filled in place.
  unsigned char* out = stored.data;
  stored.length = i2d_PUBKEY(userKey.get(), &out);
  ASSERT_EQ(stored.length, 162);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &stored), KOVA_STATUS_OK);

  ClientRequest request = Request(2, "bank", "alice");
  const std::vector<uint8_t> message = SignedBytes(request);
  SignatureBuffer signature{};
  // Goes in as the room available and comes back as the bytes written, 128 for a 1024-bit key.
  size_t length = sizeof signature.signature;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, userKey.get()), 1);
  ASSERT_EQ(EVP_DigestSign(ctx, signature.signature, &length, message.data(), message.size()), 1);
  EVP_MD_CTX_free(ctx);
  signature.length = static_cast<uint32_t>(length);

  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_OK);
  // One byte of the signed fields changes: refused.
  ClientRequest changed = request;
  changed.timestamp[5] = '9';
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&changed, &signature), KOVA_STATUS_REFUSED);
  changed = request;
  changed.op = 3;
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&changed, &signature), KOVA_STATUS_REFUSED);
  // Bytes after a text's terminator are not signed.
  changed = request;
  // "alice" ends at index 5, so index 40 lies behind the terminator.
  changed.userName[40] = 'z';
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&changed, &signature), KOVA_STATUS_OK);
}

}  // namespace
}  // namespace kova::testing
