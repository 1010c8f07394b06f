// UpdateUserKey and UpdateServerKey.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client_fixture.h"
#include "support/fault_platform.h"

namespace kova::testing {
namespace {

// Starts each test with alice enrolled by finger 1 and her first key in aliceKey_. A shared secret
// is its own signature, so the tests learn which key is stored by verifying alice and comparing
// the signature with a key's bytes.
class KeyUpdates : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(Enrol(bank_, "bank", "alice", 1, &aliceKey_), KOVA_STATUS_OK);
  }
  // Finger 0 queues no touch, so the capture ends without a match. With key null the new key goes
  // to a local buffer.
  int32_t UpdateUser(uint32_t finger, const char* expiry = nullptr, KeyBuffer* key = nullptr) {
    ClientRequest request = Request(KOVA_OP_UPDATE_USER_KEY, "bank", "alice", &bank_);
    KeyBuffer own{};
    SignatureBuffer signature{};
    if (finger != 0) Touch(finger);
    const int32_t status =
        KOVAAuthenticator_UpdateUserKey(&request, nullptr, expiry, key ? key : &own, &signature);
    // The signature handed out must come from the new key, which for a secret means the same 32
    // bytes.
    if (status == KOVA_STATUS_OK) {
      const KeyBuffer& made = key ? *key : own;
      EXPECT_EQ(signature.length, 32u);
      EXPECT_EQ(std::memcmp(signature.signature, made.data, 32), 0);
    }
    return status;
  }
  // The secret alice's verification signs with now.
  std::string AliceSecret() {
    // Works only while bank_ is still the account's key, because the verification request is
    // signed with it.
    SignatureBuffer signature{};
    EXPECT_EQ(Verify(bank_, "bank", "alice", 1, &signature), KOVA_STATUS_OK);
    return std::string(reinterpret_cast<const char*>(signature.signature), signature.length);
  }
  static std::string SecretOf(const KeyBuffer& key) {
    return std::string(reinterpret_cast<const char*>(key.data), static_cast<size_t>(key.length));
  }
  // Sends one request with two signatures: current's inside the request, and next's beside it to
  // show that the new key's holder agrees. A caller can pass its own request or a changed newKey,
  // while the second signature is still made with next.
  int32_t UpdateServer(const AccountKey& current, const AccountKey& next, ClientRequest* request = nullptr,
                       const KeyBuffer* newKey = nullptr) {
    ClientRequest own = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "", &current);
    ClientRequest* used = request ? request : &own;
    // Signing writes into the request, so next signs a copy; otherwise it would overwrite
    // current's signature.
    ClientRequest second = *used;
    next.Sign(&second);
    SignatureBuffer newSignature{};
    std::memcpy(newSignature.signature, second.signature, second.signatureLength);
    newSignature.length = second.signatureLength;
    const KeyBuffer key = next.Public();
    return KOVAAuthenticator_UpdateServerKey(used, nullptr, &newSignature, newKey ? newKey : &key);
  }
  KeyBuffer aliceKey_{};
};

TEST_F(KeyUpdates, NewUserKeyReplacesTheOldOneAfterAMatchingFinger) {
  KeyBuffer key{};
  ASSERT_EQ(UpdateUser(1, "2031-05-20T10:00:00Z", &key), KOVA_STATUS_OK);
  EXPECT_STREQ(key.expiry, "2031-05-20T10:00:00.000Z");
  EXPECT_NE(SecretOf(key), SecretOf(aliceKey_));
  // The verification after the update signs with the new secret, so the key was replaced in the
  // store and not just handed out.
  EXPECT_EQ(AliceSecret(), SecretOf(key));
}

TEST_F(KeyUpdates, UserKeyUpdateFailuresKeepTheOldKey) {
  EXPECT_EQ(UpdateUser(2), KOVA_STATUS_NOT_FOUND) << "another finger";
  EXPECT_EQ(UpdateUser(0), KOVA_STATUS_NOT_FOUND) << "the capture ended";
  // 24 characters of valid time and eight zeros make 32 characters.
  EXPECT_EQ(UpdateUser(1, "2031-05-20T10:00:00.000Z00000000"), KOVA_STATUS_BAD_REQUEST) << "expiry of 32";
  EXPECT_EQ(UpdateUser(1, "2025-03-10T08:30:00Z"), KOVA_STATUS_REFUSED) << "expiry within the hour";
  // Drops any touch still queued by the calls above, so that it cannot serve a later capture.
  fingerprint::fake::Reset();
  ClientRequest request = Request(KOVA_OP_UPDATE_USER_KEY, "bank", "dave", &bank_);
  KeyBuffer key{};
  SignatureBuffer signature{};
  EXPECT_EQ(KOVAAuthenticator_UpdateUserKey(&request, nullptr, nullptr, &key, &signature), KOVA_STATUS_NOT_FOUND);
  request = Request(KOVA_OP_UPDATE_USER_KEY, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_UpdateUserKey(&request, nullptr, nullptr, nullptr, &signature),
            KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_UpdateUserKey(&request, nullptr, nullptr, &key, nullptr), KOVA_STATUS_BAD_REQUEST);
  // A marker that a failed update must leave as it is.
  key.length = 7;
  {
    FaultPlatform faults;
    faults.failWriteAt = 0;
    EXPECT_EQ(UpdateUser(1, nullptr, &key), KOVA_STATUS_INTERNAL) << "failed save";
  }
  EXPECT_EQ(key.length, 7) << "outputs are copied out only once the new key is saved";
  // The failed save came after a matching finger, so this also shows that the new key was taken
  // back and alice's first secret is in use again.
  EXPECT_EQ(AliceSecret(), SecretOf(aliceKey_));
}

TEST_F(KeyUpdates, ServerKeyUpdateNeedsBothKeys) {
  const AccountKey next = MakeAccountKey(KOVA_KEY_SHARED_SECRET, "2031-01-01T00:00:00.000Z");
  // Replacing the server key leaves the users alone: alice verifies below without a new enrolment,
  // as long as the request is signed with the new key.
  ASSERT_EQ(UpdateServer(bank_, next), KOVA_STATUS_OK);
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_REFUSED) << "the old key";
  EXPECT_EQ(Verify(next, "bank", "alice", 1), KOVA_STATUS_OK);
  EXPECT_EQ(ServerCount(), 1u);
  // Changing the kind: an RSA key for the account; alice keeps her secret.
  ASSERT_EQ(UpdateServer(next, RsaAccountKey()), KOVA_STATUS_OK);
  EXPECT_EQ(Verify(RsaAccountKey(), "bank", "alice", 1), KOVA_STATUS_OK);
}

TEST_F(KeyUpdates, ServerKeyUpdateFailures) {
  const AccountKey next = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  const AccountKey stranger = MakeAccountKey(KOVA_KEY_SHARED_SECRET);

  // The second signature made with another key: refused, and it stays in the request.
  ClientRequest request = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "", &bank_);
  // The request itself is properly signed by the bank; just the second signature, made by
  // stranger, does not fit the offered key.
  ClientRequest second = request;
  stranger.Sign(&second);
  SignatureBuffer wrong{};
  std::memcpy(wrong.signature, second.signature, 32);
  wrong.length = 32;
  const KeyBuffer nextKey = next.Public();
  EXPECT_EQ(KOVAAuthenticator_UpdateServerKey(&request, nullptr, &wrong, &nextKey), KOVA_STATUS_REFUSED);
  // The call puts the second signature into the caller's request, over the first one. A request is
  // therefore used up by such a call and has to be built again, as is done further down.
  EXPECT_EQ(std::memcmp(request.signature, wrong.signature, 32), 0);

  EXPECT_EQ(UpdateServer(stranger, next), KOVA_STATUS_REFUSED) << "not signed with the current key";
  KeyBuffer pastKey = next.Public();
  // Nine days before the test clock. An expired new key counts as a bad argument, unlike an
  // expired key already in the store, which gives REFUSED.
  std::strcpy(pastKey.expiry, "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(UpdateServer(bank_, next, nullptr, &pastKey), KOVA_STATUS_BAD_REQUEST) << "new key expired";
  KeyBuffer unreadable = next.Public();
  std::strcpy(unreadable.expiry, "never");
  EXPECT_EQ(UpdateServer(bank_, next, nullptr, &unreadable), KOVA_STATUS_BAD_REQUEST) << "expiry text";
  KeyBuffer shortKey = next.Public();
  shortKey.length = 16;
  EXPECT_EQ(UpdateServer(bank_, next, nullptr, &shortKey), KOVA_STATUS_REFUSED) << "a 16-byte secret is unusable";
  request = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "", &bank_);
  SignatureBuffer tooLong{};
  // One more than the 128 bytes of an RSA signature.
  tooLong.length = 129;
  EXPECT_EQ(KOVAAuthenticator_UpdateServerKey(&request, nullptr, &tooLong, &nextKey), KOVA_STATUS_BAD_REQUEST);
  request = Request(KOVA_OP_UPDATE_SERVER_KEY, "bank", "", &bank_);
  EXPECT_EQ(KOVAAuthenticator_UpdateServerKey(&request, nullptr, nullptr, &nextKey), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_UpdateServerKey(&request, nullptr, &wrong, nullptr), KOVA_STATUS_BAD_REQUEST);
  // Passed in as the request because UpdateServer's own one always names "bank".
  ClientRequest unknown = Request(KOVA_OP_UPDATE_SERVER_KEY, "shop", "", &bank_);
  EXPECT_EQ(UpdateServer(bank_, next, &unknown), KOVA_STATUS_NOT_FOUND);
  {
    FaultPlatform faults;
    faults.failWriteAt = 0;
    EXPECT_EQ(UpdateServer(bank_, next), KOVA_STATUS_INTERNAL) << "failed save";
  }
  // Through all of it the account kept its key.
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
}

// Verification refuses an expired server key but its replacement does not, so an account whose key
// has run out can be renewed without enrolling its users again.
TEST_F(KeyUpdates, ExpiredServerKeyCanStillBeReplaced) {
  now_ += 6 * 366 * 86400;  // the bank key ended in 2030
  // The new key has to outlast the moved clock, which now stands in March 2031.
  const AccountKey next = MakeAccountKey(KOVA_KEY_SHARED_SECRET, "2040-01-01T00:00:00.000Z");
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_REFUSED);
  // The refused verification queued a touch; clearing it leaves the last Verify with just its own.
  fingerprint::fake::Reset();
  ASSERT_EQ(UpdateServer(bank_, next), KOVA_STATUS_OK);
  EXPECT_EQ(Verify(next, "bank", "alice", 1), KOVA_STATUS_OK);
}

}  // namespace
}  // namespace kova::testing
