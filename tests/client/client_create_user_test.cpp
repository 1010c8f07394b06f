// CreateUser: enrolment into new and existing accounts, the status of every
// failure, and that a failure leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client_fixture.h"
#include "support/fault_platform.h"

namespace kova::testing {
namespace {

class CreateUser : public ClientTest {
 protected:
  // CreateUser of request with the bank's public key, finger 1 on the scanner.
  int32_t Create(const ClientRequest& request, const char* expiry = nullptr, const KeyBuffer* server = nullptr) {
    const KeyBuffer key = bank_.Public();
    Touch(1);
    return KOVAAuthenticator_CreateUser(&request, nullptr, expiry, server ? server : &key, &userKey_, &signature_);
  }
  ClientRequest Signed(const char* user = "alice") { return Request(KOVA_OP_CREATE_USER, "bank", user, &bank_); }
  void ExpectNothingStored() {
    EXPECT_EQ(ServerCount(), 0u);
    EXPECT_EQ(UserCount(), 0u);
    EXPECT_EQ(EntryCount(), 0u);
  }
  KeyBuffer userKey_{};
  SignatureBuffer signature_{};
};

TEST_F(CreateUser, SharedSecretAccountEnrolsAndSaves) {
  ASSERT_EQ(Create(Signed()), KOVA_STATUS_OK);
  // A shared-secret account gives a 32-byte secret, which is its own signature.
  EXPECT_EQ(userKey_.length, 32);
  EXPECT_EQ(signature_.length, 32u);
  EXPECT_EQ(std::memcmp(userKey_.data, signature_.signature, 32), 0);
  EXPECT_STREQ(userKey_.expiry, "2125-03-12T11:59:59.000Z");
  EXPECT_EQ(ServerCount(), 1u);
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  uint32_t servers = 0, users = 0;
  uint8_t unsaved = 1;
  ASSERT_EQ(project::Project().GetStoreStatus(&servers, &users, &unsaved), 0);
  EXPECT_EQ(unsaved, 0) << "CreateUser saves before it returns";

  // A second user of the account: the kept server key is used, not the argument.
  KeyBuffer ignored{};
  ClientRequest bob = Signed("bob");
  Touch(2);
  KeyBuffer bobKey{};
  SignatureBuffer bobSignature{};
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&bob, nullptr, "2031-05-20T10:00:00Z", &ignored, &bobKey, &bobSignature),
            KOVA_STATUS_OK);
  EXPECT_STREQ(bobKey.expiry, "2031-05-20T10:00:00.000Z");
  EXPECT_EQ(ServerCount(), 1u);
  EXPECT_EQ(UserCount(), 2u);
}

TEST_F(CreateUser, RsaAccountGivesRsaUserKeyThatSignsTheRequest) {
  const AccountKey& rsa = RsaAccountKey();
  ClientRequest request = Request(KOVA_OP_CREATE_USER, "shop", "carol", &rsa);
  const KeyBuffer server = rsa.Public();
  userKey_.data[500] = 0xab;  // beyond the key's length: left alone
  Touch(3);
  ASSERT_EQ(KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &server, &userKey_, &signature_), 0);
  EXPECT_EQ(userKey_.length, 162);
  EXPECT_EQ(userKey_.data[500], 0xab);
  EXPECT_EQ(signature_.length, 128u);
  crypto::RsaKeyPair publicKey;  // as the server keeps a user's key
  publicKey.expectedSignatureLength = 128;
  publicKey.publicLength = userKey_.length;
  std::memcpy(publicKey.publicPart, userKey_.data, 162);
  std::memcpy(request.signature, signature_.signature, 128);
  request.signatureLength = 128;
  EXPECT_EQ(api::VerifyRequest(publicKey, request), 0);
}

TEST_F(CreateUser, FailuresBeforeTheEnrolmentChangeNothing) {
  struct Case {
    const char* what;
    int32_t status;
  };
  KeyBuffer longKey = bank_.Public();
  longKey.length = 300;
  KeyBuffer unreadableExpiry = bank_.Public();
  std::strcpy(unreadableExpiry.expiry, "soon");
  const AccountKey expired = MakeAccountKey(KOVA_KEY_SHARED_SECRET, "2025-03-09T00:00:00.000Z");
  const KeyBuffer expiredKey = expired.Public();
  const AccountKey other = MakeAccountKey(KOVA_KEY_SHARED_SECRET);

  ClientRequest wrongOp = Signed();
  wrongOp.op = KOVA_OP_IDENTITY_VERIFICATION;
  ClientRequest unreadableTime = Signed();
  std::strcpy(unreadableTime.timestamp, "now");
  bank_.Sign(&unreadableTime);
  ClientRequest stale = Signed();
  ASSERT_TRUE(FormatTimestamp(kClientNow - 60, stale.timestamp));
  bank_.Sign(&stale);

  EXPECT_EQ(Create(wrongOp), KOVA_STATUS_BAD_REQUEST) << "form";
  EXPECT_EQ(Create(unreadableTime), KOVA_STATUS_BAD_REQUEST) << "timestamp text";
  EXPECT_EQ(Create(stale), KOVA_STATUS_REFUSED) << "age";
  EXPECT_EQ(Create(Signed(), "tomorrow"), KOVA_STATUS_BAD_REQUEST) << "expiry text";
  EXPECT_EQ(Create(Signed(), "2025-03-10T08:30:00Z"), KOVA_STATUS_REFUSED) << "expiry in 30 minutes";
  EXPECT_EQ(Create(Request(KOVA_OP_CREATE_USER, "bank", "alice", &other)), KOVA_STATUS_REFUSED) << "other signer";
  EXPECT_EQ(Create(Signed(), nullptr, &longKey), KOVA_STATUS_REFUSED) << "key of 300 bytes is stored empty";
  EXPECT_EQ(Create(Signed(), nullptr, &unreadableExpiry), KOVA_STATUS_REFUSED) << "unreadable key expiry";
  EXPECT_EQ(Create(Request(KOVA_OP_CREATE_USER, "bank", "alice", &expired), nullptr, &expiredKey),
            KOVA_STATUS_REFUSED)
      << "expired server key";
  ClientRequest request = Signed();
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, nullptr, &userKey_, &signature_),
            KOVA_STATUS_BAD_REQUEST)
      << "no server key for a new account";
  request = Signed();
  const KeyBuffer key = bank_.Public();
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &key, nullptr, &signature_),
            KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &key, &userKey_, nullptr),
            KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_CreateUser(nullptr, nullptr, nullptr, &key, &userKey_, &signature_),
            KOVA_STATUS_BAD_REQUEST);
  // None of them kept a server key, a user record or templates; none captured.
  ExpectNothingStored();
  EXPECT_EQ(Grabs(), 0);
  // A correct request afterwards enrols.
  EXPECT_EQ(Create(Signed()), KOVA_STATUS_OK);
}

TEST_F(CreateUser, ExistingUserIsRefusedBeforeCaptureAndSignature) {
  ASSERT_EQ(Create(Signed()), KOVA_STATUS_OK);
  const int32_t grabs = Grabs();
  ClientRequest unsigned_ = Request(KOVA_OP_CREATE_USER, "bank", "alice", nullptr);
  EXPECT_EQ(Create(unsigned_), KOVA_STATUS_USER_EXISTS);
  EXPECT_EQ(Grabs(), grabs);
}

TEST_F(CreateUser, ExpiredServerKeyOfAnExistingAccountIsRefused) {
  ASSERT_EQ(Create(Signed()), KOVA_STATUS_OK);
  now_ += 6 * 366 * 86400;  // past the bank key's expiry in 2030
  EXPECT_EQ(Create(Signed("bob")), KOVA_STATUS_REFUSED);
  EXPECT_EQ(UserCount(), 1u);
}

TEST_F(CreateUser, EndedCaptureRemovesTheUserRecordAndTheServerKey) {
  ClientRequest request = Signed();
  const KeyBuffer key = bank_.Public();
  // No finger on the scanner: the capture ends.
  EXPECT_EQ(KOVAAuthenticator_CreateUser(&request, nullptr, nullptr, &key, &userKey_, &signature_),
            KOVA_STATUS_CAPTURE_ENDED);
  ExpectNothingStored();
  EXPECT_EQ(userKey_.length, 0) << "outputs are written only on success";
  EXPECT_EQ(signature_.length, 0u);
  EXPECT_EQ(Create(Signed()), KOVA_STATUS_OK) << "a new request enrols the user";
}

TEST_F(CreateUser, FailedSaveTakesBackEverythingItAdded) {
  ASSERT_EQ(Create(Signed()), KOVA_STATUS_OK);
  {
    FaultPlatform faults;
    faults.failWriteAt = 0;  // the .usr (the .srv is unchanged and not written)
    EXPECT_EQ(Create(Signed("bob")), KOVA_STATUS_INTERNAL);
  }
  EXPECT_EQ(ServerCount(), 1u);
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  // A new account too: its server key goes with the failed enrolment.
  const AccountKey shop = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  {
    FaultPlatform faults;
    faults.failWriteAt = 2;  // .srv and .usr are written, the .auth is not
    EXPECT_EQ(Enrol(shop, "shop", "carol", 3), KOVA_STATUS_INTERNAL);
  }
  EXPECT_EQ(ServerCount(), 1u);
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  // Saved afterwards, the store holds what the tables hold.
  EXPECT_EQ(Enrol(shop, "shop", "carol", 3), KOVA_STATUS_OK);
  EXPECT_EQ(ServerCount(), 2u);
}

TEST_F(CreateUser, TemplatesLeftWithoutARecordNeverBlockTheNextUser) {
  // An entry for user id 1 of the account's id 1 that no user record names.
  ASSERT_EQ(Create(Signed()), KOVA_STATUS_OK);
  UserKeyRecordRemove(1, 1);
  ASSERT_EQ(UserCount(), 0u);
  ASSERT_EQ(EntryCount(), 1u);
  EXPECT_EQ(Create(Signed("bob")), KOVA_STATUS_OK);
  project::UserKeyRecord bob;
  ASSERT_EQ(project::Project().FindUserKeyRecord("bob", 1, &bob), 0);
  EXPECT_EQ(bob.userId, 2);
}

TEST_F(CreateUser, FailedAutoOpenDoesNothing) {
  ResetProjectForTesting();
  FakeServices::genuine = false;  // "Default" cannot be opened
  ClientRequest request = Signed();
  EXPECT_EQ(Create(request), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(project::projectOpen, 0u);
  EXPECT_EQ(Grabs(), 0);
  ExpectNothingStored();
}

TEST_F(CreateUser, FirstEnrolmentOfAnAccountKeepsItsDisplayName) {
  const KeyBuffer key = bank_.Public();
  ClientRequest alice = Signed();
  Touch(1);
  ASSERT_EQ(KOVAAuthenticator_CreateUser(&alice, "Office PC", nullptr, &key, &userKey_, &signature_), KOVA_STATUS_OK);
  const fingerprint::ServerNameNode* server = fingerprint::FindServer(1);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->name, "bank (Office PC)");
  // A later enrolment into the account shows the kept name.
  ClientRequest bob = Signed("bob");
  Touch(2);
  ASSERT_EQ(KOVAAuthenticator_CreateUser(&bob, "Home", nullptr, &key, &userKey_, &signature_), KOVA_STATUS_OK);
  EXPECT_EQ(fingerprint::FindServer(1)->name, "bank (Office PC)");
}

TEST_F(CreateUser, NamesOf64CharactersAreKeptInFull) {
  const std::string name(64, 'n');
  ASSERT_EQ(Create(Signed(name.c_str())), KOVA_STATUS_OK);
  project::UserKeyRecord record;
  ASSERT_EQ(project::Project().FindUserKeyRecord(name.c_str(), 1, &record), 0);
  EXPECT_EQ(std::string(record.userName), name);
}

}  // namespace
}  // namespace kova::testing
