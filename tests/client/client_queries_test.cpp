// GetNumAccounts, GetAccountInfo, StartSearch and SearchNext.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client_fixture.h"

namespace kova::testing {
namespace {

// Checks the client calls that list stored users and the two-step search that names users by
// finger. The fixture enrols alice, bob and carol under one account, so the count is 3 and the
// record indexes run from 0 to 2 in enrolment order. StartSearch scripts a touch and starts a
// search; Next then draws one candidate per call until the library answers not found, after which
// a further call is a bad request. The search state lives in the library between calls, so a
// capture or a new start in between changes what Next returns.
class AccountQueries : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // alice and bob share finger 1; carol has finger 2.
    ASSERT_EQ(Enrol(bank_, "bank", "alice", 1, &aliceKey_), KOVA_STATUS_OK);
    ASSERT_EQ(Enrol(bank_, "bank", "bob", 1, &bobKey_), KOVA_STATUS_OK);
    ASSERT_EQ(Enrol(bank_, "bank", "carol", 2), KOVA_STATUS_OK);
  }
  // The key is a pointer because a default argument cannot name the member bank_; null selects it.
  // The touch is scripted first, since the capture happens inside KOVAAuthenticator_StartSearch.
  int32_t StartSearch(uint32_t finger, const AccountKey* key = nullptr, const char* account = "bank") {
    ClientRequest request = Request(KOVA_OP_START_SEARCH, account, "", key ? key : &bank_);
    Touch(finger);
    return KOVAAuthenticator_StartSearch(&request, nullptr);
  }
  // size is only what the library is told; the real buffer stays at 65 bytes, so a test may claim
  // less but must not claim more. The name is copied out whatever the status, and reads as empty
  // when the library wrote nothing into the zeroed buffer.
  int32_t Next(std::string* name, SignatureBuffer* signature = nullptr, int32_t size = 65) {
    char buffer[65] = {};
    SignatureBuffer own{};
    const int32_t status = KOVAAuthenticator_SearchNext(buffer, size, signature ? signature : &own);
    if (name != nullptr) *name = buffer;
    return status;
  }
  KeyBuffer aliceKey_{};
  KeyBuffer bobKey_{};
};

TEST_F(AccountQueries, CountAndNamesOfTheUserRecords) {
  uint32_t count = 0;
  ASSERT_EQ(KOVAAuthenticator_GetNumAccounts(&count), KOVA_STATUS_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(KOVAAuthenticator_GetNumAccounts(nullptr), KOVA_STATUS_BAD_REQUEST);
  char user[65];
  char account[256];
  uint32_t keyLength = 0;
  ASSERT_EQ(KOVAAuthenticator_GetAccountInfo(2, user, 65, account, 256, &keyLength), KOVA_STATUS_OK);
  EXPECT_STREQ(user, "carol");
  EXPECT_STREQ(account, "bank");
  // The length is that of the serial form, a 9-byte header plus the 32-byte shared secret, so 41
  // and not 32.
  EXPECT_EQ(keyLength, 9u + 32u);
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(3, user, 65, account, 256, &keyLength), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(0, user, 65, account, 256, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(0, nullptr, 65, account, 256, &keyLength), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(0, user, 65, nullptr, 256, &keyLength), KOVA_STATUS_BAD_REQUEST);
}

TEST_F(AccountQueries, NameBuffers) {
  struct Case {
    int32_t userSize;
    int32_t accountSize;
    int32_t status;
  };
  // alice (5 characters) in bank (4).
  const Case cases[] = {
      {2, 256, KOVA_STATUS_BAD_REQUEST}, {3, 256, KOVA_STATUS_BAD_REQUEST}, {5, 256, KOVA_STATUS_BAD_REQUEST},
      {6, 256, KOVA_STATUS_OK},          {65, 2, KOVA_STATUS_BAD_REQUEST},  {65, 4, KOVA_STATUS_BAD_REQUEST},
      {65, 5, KOVA_STATUS_OK},
  };
  for (const Case& c : cases) {
    char user[65];
    char account[256];
    // The filler makes a write of even one terminator visible in the failing cases.
    std::memset(user, 'x', sizeof user);
    std::memset(account, 'x', sizeof account);
    uint32_t keyLength = 99;
    EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(0, user, c.userSize, account, c.accountSize, &keyLength), c.status)
        << c.userSize << "/" << c.accountSize;
    if (c.status == KOVA_STATUS_OK) {
      EXPECT_STREQ(user, "alice");
      EXPECT_STREQ(account, "bank");
    } else {
      // A buffer that is too small leaves the three outputs as they were, unlike an index beyond
      // the records, which clears them.
      EXPECT_EQ(user[0], 'x') << "nothing written";
      EXPECT_EQ(account[0], 'x');
      EXPECT_EQ(keyLength, 99u);
    }
  }
  // A name of 2 characters fits a buffer of 3.
  ASSERT_EQ(Enrol(bank_, "bank", "al", 3), KOVA_STATUS_OK);
  // Both buffers are exact fits, 2 + 1 and 4 + 1 bytes. The new user is the fourth record, hence
  // index 3.
  char user[3];
  char account[5];
  uint32_t keyLength = 0;
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(3, user, 3, account, 5, &keyLength), KOVA_STATUS_OK);
  EXPECT_STREQ(user, "al");
}

TEST_F(AccountQueries, IndexBeyondTheRecordsLeavesEmptyOutputs) {
  char user[65];
  char account[256];
  std::memset(user, 'x', sizeof user);
  std::memset(account, 'x', sizeof account);
  uint32_t keyLength = 99;
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(3, user, 65, account, 256, &keyLength), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(user[0], '\0');
  EXPECT_EQ(account[0], '\0');
  EXPECT_EQ(keyLength, 0u);
}

TEST_F(AccountQueries, UserWhoseAccountRecordIsMissingIsNamedWith404) {
  project::UserKeyRecord orphan;
  std::strcpy(orphan.userName, "ghost");
  orphan.userId = 1;
  // No account record may carry this id, or the lookup would succeed and the test would prove
  // nothing.
  orphan.serverKeyId = 42;
  ASSERT_EQ(project::Project().AppendUserKeyRecord(orphan), 0);
  char user[65];
  char account[256] = "x";
  uint32_t keyLength = 5;
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(3, user, 65, account, 256, &keyLength), KOVA_STATUS_NOT_FOUND);
  // The user name is still delivered with the not-found status, so a caller can tell this case
  // from an index beyond the records, where the name is empty.
  EXPECT_STREQ(user, "ghost");
  EXPECT_STREQ(account, "");
  EXPECT_EQ(keyLength, 0u);
}

TEST_F(AccountQueries, SearchNamesEveryMatchingUserWithItsOwnSignature) {
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_BAD_REQUEST) << "no search running";
  ASSERT_EQ(StartSearch(1), KOVA_STATUS_OK);
  std::string first, second;
  SignatureBuffer firstSignature{}, secondSignature{};
  ASSERT_EQ(Next(&first, &firstSignature), KOVA_STATUS_OK);
  ASSERT_EQ(Next(&second, &secondSignature), KOVA_STATUS_OK);
  // The end of the candidates is reported once as not found and also closes the search, which is
  // why the same call then becomes a bad request.
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_BAD_REQUEST) << "the search has ended";
  EXPECT_NE(first, second);
  const std::string aliceSecret(reinterpret_cast<const char*>(aliceKey_.data), 32);
  const std::string bobSecret(reinterpret_cast<const char*>(bobKey_.data), 32);
  // The order of the two candidates is not assumed. Each name is checked against its own key, and
  // the earlier inequality makes sure that both users turned up.
  for (const auto& [name, signature] : {std::pair{first, firstSignature}, std::pair{second, secondSignature}}) {
    ASSERT_EQ(signature.length, 32u);
    const std::string secret(reinterpret_cast<const char*>(signature.signature), 32);
    // With a shared secret the signature is the 32 key bytes themselves, so it shows directly
    // whose key was released.
    EXPECT_EQ(secret, name == "alice" ? aliceSecret : bobSecret) << name;
    EXPECT_TRUE(name == "alice" || name == "bob") << name;
  }
}

TEST_F(AccountQueries, NameBufferOfSearchNextKeepsTheCandidate) {
  ASSERT_EQ(StartSearch(2), KOVA_STATUS_OK);  // carol only
  EXPECT_EQ(KOVAAuthenticator_SearchNext(nullptr, 65, nullptr), KOVA_STATUS_BAD_REQUEST);
  std::string name;
  // A refused size does not use up the candidate. carol needs 6 bytes, so 0 and 5 fail and 6 still
  // gets her; the not-found after that shows she was the only one.
  EXPECT_EQ(Next(&name, nullptr, 0), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(Next(&name, nullptr, 5), KOVA_STATUS_BAD_REQUEST) << "one short";
  EXPECT_EQ(name, "");
  EXPECT_EQ(Next(&name, nullptr, 6), KOVA_STATUS_OK) << "exact fit: the same candidate again";
  EXPECT_EQ(name, "carol");
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_NOT_FOUND);
}

TEST_F(AccountQueries, StartSearchFailures) {
  const AccountKey other = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  ClientRequest wrongOp = Request(KOVA_OP_DELETE_USER, "bank", "", &bank_);
  EXPECT_EQ(KOVAAuthenticator_StartSearch(&wrongOp, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_StartSearch(nullptr, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(StartSearch(1, &bank_, "shop"), KOVA_STATUS_NOT_FOUND);
  // Drops any touch left over from the refused start above, so that the next capture finds no
  // finger and ends.
  fingerprint::fake::Reset();
  ClientRequest none = Request(KOVA_OP_START_SEARCH, "bank", "", &bank_);
  EXPECT_EQ(KOVAAuthenticator_StartSearch(&none, nullptr), KOVA_STATUS_CAPTURE_ENDED);
  fingerprint::fake::Reset();

  // A refused start ends the search that was running.
  ASSERT_EQ(StartSearch(1), KOVA_STATUS_OK);
  EXPECT_EQ(StartSearch(1, &other), KOVA_STATUS_REFUSED);
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_BAD_REQUEST);

  // An account with a server key here but no templates: the server export
  // of this process makes its record.
  KeyBuffer shopKey{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("shop", KOVA_KEY_SHARED_SECRET, nullptr, &shopKey), KOVA_STATUS_OK);
  ClientRequest search = Request(KOVA_OP_START_SEARCH, "shop", "", nullptr);
  // The request was built without a key, so the server export signs it here, after its fields are
  // filled in.
  ASSERT_EQ(KOVA_Server_RSA_Sign(&search), KOVA_STATUS_OK);
  Touch(1);
  EXPECT_EQ(KOVAAuthenticator_StartSearch(&search, nullptr), KOVA_STATUS_NOT_FOUND);
}

TEST_F(AccountQueries, CandidateWithoutAUserRecordIsAnInternalFailure) {
  ASSERT_EQ(StartSearch(2), KOVA_STATUS_OK);  // carol, user id 3
  // Removed only after the start, so the search already holds carol as a candidate when her record
  // disappears.
  UserKeyRecordRemove(3, 1);
  SignatureBuffer signature{};
  EXPECT_EQ(Next(nullptr, &signature), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(signature.length, 0u) << "looked up before anything is signed";
}

TEST_F(AccountQueries, SearchEndsOnceAnotherCaptureReplacedTheProbe) {
  ASSERT_EQ(StartSearch(1), KOVA_STATUS_OK);
  // The verification succeeds and captures carol's finger. alice and bob would still have been
  // waiting as candidates, yet the search ends without naming them.
  ASSERT_EQ(Verify(bank_, "bank", "carol", 2), KOVA_STATUS_OK);
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_NOT_FOUND) << "the probe is no longer the searched finger";
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_BAD_REQUEST);
}

TEST_F(AccountQueries, ExpiredCandidateIsRefusedAndTheSearchGoesOn) {
  EnrolWithKeyEndingTomorrow("erin", 2);  // erin's key has expired, carol's has not
  ASSERT_EQ(StartSearch(2), KOVA_STATUS_OK);
  int refused = 0;
  std::string named;
  // Either user may come first, so the loop counts outcomes instead of fixing an order. Unlike a
  // short name buffer, a refusal for expiry uses up its candidate: two calls cover both users and
  // the third finds none.
  for (int i = 0; i < 2; ++i) {
    std::string name;
    const int32_t status = Next(&name);
    if (status == KOVA_STATUS_REFUSED) ++refused;
    if (status == KOVA_STATUS_OK) named = name;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(named, "carol");
  EXPECT_EQ(Next(nullptr), KOVA_STATUS_NOT_FOUND);
}

}  // namespace
}  // namespace kova::testing
