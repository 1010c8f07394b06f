// IdentityVerification: only the named user's matching finger releases the
// key that signs; every refusal leaves the signature buffer alone.
#include <gtest/gtest.h>

#include <cstring>

#include "client_fixture.h"
#include "fingerprint/template_db/template_database.h"
#include "support/fault_platform.h"

namespace kova::testing {
namespace {

// Follows a verification request from its checks through the finger capture to the signature.
// Account, user, signer and server key expiry are judged before a finger is captured; the match
// and the user key's expiry come after it. The tests count captures to prove that order, and
// preset the signature length to show that failures leave the buffer untouched. alice and bob have
// different fingers in the same account, so a wrong finger can belong to another enrolled user.
class IdentityVerification : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(Enrol(bank_, "bank", "alice", 1, &aliceKey_), KOVA_STATUS_OK);
    ASSERT_EQ(Enrol(bank_, "bank", "bob", 2), KOVA_STATUS_OK);
  }
  KeyBuffer aliceKey_{};
};

TEST_F(IdentityVerification, MatchingFingerSignsWithTheUsersKey) {
  SignatureBuffer signature{};
  ASSERT_EQ(Verify(bank_, "bank", "alice", 1, &signature), KOVA_STATUS_OK);
  ASSERT_EQ(signature.length, 32u);
  EXPECT_EQ(std::memcmp(signature.signature, aliceKey_.data, 32), 0);
  // The display suffix has no effect here.
  ClientRequest request = Request(KOVA_OP_IDENTITY_VERIFICATION, "bank", "alice", &bank_);
  Touch(1);
  SignatureBuffer again{};
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(&request, "Office\tPC", &again), KOVA_STATUS_OK);
  // The second request is a new one, yet the result is the same, because a shared secret signs by
  // handing out its 32 bytes.
  EXPECT_EQ(std::memcmp(again.signature, signature.signature, 32), 0);
}

TEST_F(IdentityVerification, RsaUserKeySignatureVerifiesWithItsPublicPart) {
  const AccountKey& rsa = RsaAccountKey();
  KeyBuffer userKey{};
  ASSERT_EQ(Enrol(rsa, "shop", "carol", 3, &userKey), KOVA_STATUS_OK);
  ClientRequest request = Request(KOVA_OP_IDENTITY_VERIFICATION, "shop", "carol", &rsa);
  Touch(3);
  SignatureBuffer signature{};
  ASSERT_EQ(KOVAAuthenticator_IdentityVerification(&request, nullptr, &signature), KOVA_STATUS_OK);
  crypto::RsaKeyPair publicKey;
  publicKey.expectedSignatureLength = 128;
  publicKey.publicLength = userKey.length;
  std::memcpy(publicKey.publicPart, userKey.data, static_cast<size_t>(userKey.length));
  // The returned signature takes the place of the account's own in the request, which is then
  // checked with the user's public key alone. This works because the user key signs the content of
  // the request it answers.
  std::memcpy(request.signature, signature.signature, 128);
  request.signatureLength = signature.length;
  EXPECT_EQ(api::VerifyRequest(publicKey, request), 0);
}

TEST_F(IdentityVerification, StatusOfEveryFailure) {
  const AccountKey other = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  SignatureBuffer signature{};
  // A marker that no real signature length here equals; it must survive the failing calls below.
  signature.length = 77;
  const int32_t grabs = Grabs();
  EXPECT_EQ(Verify(bank_, "shop", "alice", 1, &signature), KOVA_STATUS_NOT_FOUND) << "account not here";
  EXPECT_EQ(Verify(bank_, "bank", "dave", 1, &signature), KOVA_STATUS_NOT_FOUND) << "user not in the account";
  EXPECT_EQ(Verify(other, "bank", "alice", 1, &signature), KOVA_STATUS_REFUSED) << "other signer";
  EXPECT_EQ(Grabs(), grabs) << "no capture before the checks pass";
  // The refused calls above captured nothing, so their touches may still be queued. Without the
  // reset alice's finger could be read first and would match.
  fingerprint::fake::Reset();
  EXPECT_EQ(Verify(bank_, "bank", "alice", 2, &signature), KOVA_STATUS_NOT_FOUND) << "bob's finger";
  ClientRequest request = Request(KOVA_OP_IDENTITY_VERIFICATION, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(&request, nullptr, &signature), KOVA_STATUS_CAPTURE_ENDED);
  // The failed capture came after the form check had stored the nonce, so a retry needs a new
  // request.
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(&request, nullptr, &signature), KOVA_STATUS_BAD_REQUEST)
      << "the same request again";
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(&request, nullptr, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_IdentityVerification(nullptr, nullptr, &signature), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(signature.length, 77u) << "the signature buffer is written only on success";
}

TEST_F(IdentityVerification, ExpiredKeysAreRefused) {
  // A user key that ends tomorrow: refused after the capture once expired.
  EnrolWithKeyEndingTomorrow("erin", 5);
  // Read after the enrolment, so that its captures are not counted.
  const int32_t grabs = Grabs();
  EXPECT_EQ(Verify(bank_, "bank", "erin", 5), KOVA_STATUS_REFUSED);
  EXPECT_EQ(Grabs(), grabs + 1) << "the user key is judged after the finger";
  // The server key, past 2030: refused before the capture.
  now_ += 6 * 366 * 86400;
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_REFUSED);
  EXPECT_EQ(Grabs(), grabs + 1);
}

TEST_F(IdentityVerification, UntrustedPayloadIsAnInternalFailure) {
  const int32_t position = fingerprint::FindEntry(1, 1);
  ASSERT_GE(position, 0);
  std::vector<uint8_t>& payload = fingerprint::Tdb().payloads[fingerprint::Tdb().index[position].slot].bytes;
  // Byte 7 is the low byte of the public length in the serial form, so the header now claims 16
  // bytes where 32 are stored.
  payload[7] = 16;  // a shared secret of 16 bytes would sign with too few bytes
  SignatureBuffer signature{};
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1, &signature), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(signature.length, 0u);
}

TEST_F(IdentityVerification, FailedSaveOfAnAdaptationKeepsTheSignature) {
  FaultPlatform faults;
  // Set up inside the test, after the fixture's enrolments, so those saves are not disturbed.
  faults.failWriteAt = 0;
  SignatureBuffer signature{};
  // The scripted engine's genuine score adapts the templates: a save is due.
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1, &signature), KOVA_STATUS_OK);
  // Proves that a save was attempted, so the good status is not just the result of having nothing
  // to write.
  EXPECT_EQ(faults.replaceCalls, 1);
  EXPECT_EQ(signature.length, 32u);
}

}  // namespace
}  // namespace kova::testing
