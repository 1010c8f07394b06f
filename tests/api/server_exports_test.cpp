/*
 * Runs the server exports against the fixture's open project and compares statuses, outputs and
 * the records left in memory. The clock stands at 2025-03-10T08:00:00Z, so day counts are exact,
 * and the table starts empty, so ids count from 1. Tests make an account with NewKey first,
 * because signing or storing a user key for an unknown account answers not found. States the
 * exports would not create themselves, such as overlong keys or used-up ids, are put into the
 * shared Project() directly and then met through the exports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/signed_request.h"
#include "common/key_expiry.h"
#include "common/timestamp.h"
#include "crypto/key_pair.h"
#include "project/project_state.h"
#include "server_fixture.h"

namespace kova::testing {
namespace {

using project::Project;

// Loads the account's key from its record in memory, so a test can check its expiryDay. The checks
// are EXPECT because GoogleTest's ASSERT needs a function returning void; after a failure the
// caller still gets a key pair, possibly not loaded.
crypto::RsaKeyPair StoredAccountKey(const char* account) {
  project::ServerKeyRecord record;
  EXPECT_EQ(Project().FindServerKeyRecord(account, &record), 0);
  crypto::RsaKeyPair keyPair;
  keyPair.expectedSignatureLength = 128;
  EXPECT_EQ(record.LoadServerKey(keyPair), 0);
  return keyPair;
}

TEST_F(ServerExportsTest, CreateNewKeyGivesIdsAndKeepsThemOnRecreate) {
  const KeyBuffer first = NewKey("bank", KOVA_KEY_RSA_1024);
  EXPECT_EQ(first.length, 162);
  // In DER, 30 81 9F opens a sequence of 0x9F = 159 bytes; with these 3 bytes in front that makes
  // 162.
  EXPECT_EQ(0, std::memcmp(first.data, "\x30\x81\x9F\x30\x0D", 5));
  NewKey("shop", KOVA_KEY_SHARED_SECRET);
  project::ServerKeyRecord bank, shop;
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &bank), 0);
  ASSERT_EQ(Project().FindServerKeyRecord("shop", &shop), 0);
  EXPECT_EQ(bank.id, 1);
  EXPECT_EQ(shop.id, 2);

  // Re-creating keeps the id and replaces the key: a later signature
  // verifies with the second public key only.
  const KeyBuffer second = NewKey("bank", KOVA_KEY_RSA_1024);
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &bank), 0);
  EXPECT_EQ(bank.id, 1);
  EXPECT_EQ(Project().serverKeyCount, 2u);
  ClientRequest request = Request(2, "bank", "alice");
  ASSERT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_OK);
  EXPECT_EQ(request.signatureLength, 128u);
  // The signature was made after the second creation, so the first public key has to fail.
  // Comparing the address with &second picks the expected result: -1 for first, 0 for second.
  for (const KeyBuffer* key : {&first, &second}) {
    crypto::RsaKeyPair publicOnly;
    publicOnly.expectedSignatureLength = 128;
    publicOnly.publicLength = key->length;
    std::memcpy(publicOnly.publicPart, key->data, static_cast<size_t>(key->length));
    EXPECT_EQ(api::VerifyRequest(publicOnly, request), key == &second ? 0 : -1);
  }
}

TEST_F(ServerExportsTest, CreateNewKeyExpiry) {
  struct Case {
    const char* text;
    int64_t expiry;     // the expiry time the key carries
    const char* out;    // what out.expiry holds
  } cases[] = {
      {"2030-06-15T12:00:00Z", 1907755200, "2030-06-15T12:00:00Z"},
      {nullptr, DefaultExpiry(kFixedNow), "2125-03-12T11:59:59.000Z"},
      {"", DefaultExpiry(kFixedNow), "2125-03-12T11:59:59.000Z"},
      {"not a time", DefaultExpiry(kFixedNow), "2125-03-12T11:59:59.000Z"},
      {"1999-12-31T00:00:00Z", 0, "1999-12-31T00:00:00Z"},
      // 31 characters still fit out.expiry with the terminator and are read.
      {"2030-06-15T12:00:00.0000000000Z", 1907755200, "2030-06-15T12:00:00.0000000000Z"},
      // 32 characters: not read, the default applies and out.expiry cannot overflow.
      {"2030-06-15T12:00:00.00000000000Z", DefaultExpiry(kFixedNow), "2125-03-12T11:59:59.000Z"},
  };
  // Each pass re-creates the same account, so StoredAccountKey reads the expiry of that pass. The
  // text in out and the day in the key are checked apart because they can differ: for 1999-12-31
  // out repeats the caller's text while the key carries time 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    KeyBuffer out{};
    // Filled without a terminator, so the text compares equal only if the export writes its own
    // zero byte.
    std::memset(out.expiry, 'x', sizeof out.expiry);
    ASSERT_EQ(KOVA_Server_CreateNewKey("acct", KOVA_KEY_SHARED_SECRET, c.text, &out), KOVA_STATUS_OK);
    EXPECT_STREQ(out.expiry, c.out);
    EXPECT_EQ(StoredAccountKey("acct").expiryDay, ExpiryDayOf(c.expiry));
  }
  // A key that expired at once.
  int32_t days = 0;
  KeyBuffer out{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("old", KOVA_KEY_SHARED_SECRET, "1999-12-31T00:00:00Z", &out), 0);
  EXPECT_TRUE(IsKeyExpired(StoredAccountKey("old").expiryDay, kFixedNow));
  ASSERT_EQ(KOVA_Server_GetExpirationDays("old", nullptr, &days, nullptr), 0);
  // The count is negative: whole days from kExpiryBase to the fixed clock, with the part day
  // dropped by the division.
  EXPECT_EQ(days, -static_cast<int32_t>((kFixedNow - kExpiryBase) / 86400));
}

TEST_F(ServerExportsTest, CreateNewKeyRefusesBadArgumentsAndWritesNothingOut) {
  const std::string name255(255, 'a'), name256(256, 'a');
  struct Case {
    const char* account;
    int32_t bits;
    bool nullOut;
  } cases[] = {
      {"acct", 512, false}, {"acct", 1, false},          {"acct", -1024, false},
      {nullptr, 0, false},  {name256.c_str(), 0, false}, {"acct", 0, true},
  };
  // Each row has one bad argument. A size of 0 is accepted, as the 255-character name below shows,
  // so the rows with 0 fail for the name or the null out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    KeyBuffer out{};
    // With 0x5C in each byte, length reads 0x5C5C5C5C; a call that cleared or filled out before
    // refusing would change the values checked below.
    std::memset(&out, 0x5C, sizeof out);
    EXPECT_EQ(KOVA_Server_CreateNewKey(c.account, c.bits, nullptr, c.nullOut ? nullptr : &out),
              KOVA_STATUS_BAD_REQUEST);
    EXPECT_EQ(out.length, 0x5C5C5C5C);
    EXPECT_EQ(out.data[0], 0x5C);
    EXPECT_EQ(out.expiry[0], 0x5C);
  }
  EXPECT_EQ(Project().serverKeyCount, 0u);
  // 255 characters are accepted.
  KeyBuffer out{};
  EXPECT_EQ(KOVA_Server_CreateNewKey(name255.c_str(), 0, nullptr, &out), KOVA_STATUS_OK);
  EXPECT_EQ(out.length, 32);
  EXPECT_EQ(Project().serverKeyCount, 1u);
}

TEST_F(ServerExportsTest, StoreAndDeleteUserKeys) {
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  NewKey("shop", KOVA_KEY_SHARED_SECRET);
  KeyBuffer key{};
  key.length = 32;
  std::memset(key.data, 0xA5, 32);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  // Storing the same name again adds a record instead of replacing one: bank's alice gets user ids
  // 1 and 2. Each deletion below takes one record, so the third for bank finds nothing and shop's
  // alice is the one left.
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  ASSERT_EQ(KOVA_Server_StoreUserKey("shop", "alice", &key), KOVA_STATUS_OK);
  project::UserKeyRecord first, second;
  ASSERT_EQ(Project().GetUserKeyRecordAt(0, &first), 0);
  ASSERT_EQ(Project().GetUserKeyRecordAt(1, &second), 0);
  EXPECT_EQ(first.userId, 1);
  EXPECT_EQ(second.userId, 2);
  EXPECT_EQ(first.serverKeyId, 1);

  // The oldest record of the name goes first; the other account's user stays.
  ASSERT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_OK);
  ASSERT_EQ(Project().GetUserKeyRecordAt(0, &first), 0);
  EXPECT_EQ(first.userId, 2);
  ASSERT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_OK);
  EXPECT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(Project().userKeyCount, 1u);
}

TEST_F(ServerExportsTest, StoreAndDeleteUserKeyStatuses) {
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  KeyBuffer key{};
  const std::string name64(64, 'u'), name65(65, 'u');
  struct Case {
    const char* account;
    const char* user;
    int32_t length;
    bool nullKey;
    int32_t status;
  } cases[] = {
      {"bank", "bob", 256, false, KOVA_STATUS_OK},
      {"bank", "bob", 0, false, KOVA_STATUS_OK},
      {"bank", "bob", 257, false, KOVA_STATUS_BAD_REQUEST},
      {"bank", "bob", -1, false, KOVA_STATUS_BAD_REQUEST},
      {"nobank", "bob", 32, false, KOVA_STATUS_NOT_FOUND},
      {"bank", nullptr, 32, false, KOVA_STATUS_BAD_REQUEST},
      {"bank", name65.c_str(), 32, false, KOVA_STATUS_BAD_REQUEST},
      {"bank", name64.c_str(), 32, false, KOVA_STATUS_OK},
      {nullptr, "bob", 32, false, KOVA_STATUS_BAD_REQUEST},
      {"bank", "bob", 32, true, KOVA_STATUS_BAD_REQUEST},
  };
  // The rows stand on both sides of each limit: lengths 0 and 256 pass, -1 and 257 do not; a name
  // of 64 characters passes, 65 does not. One buffer serves all rows and only its length changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    key.length = c.length;
    EXPECT_EQ(KOVA_Server_StoreUserKey(c.account, c.user, c.nullKey ? nullptr : &key), c.status);
  }
  // A 64-character name is kept in full and can be found and deleted.
  EXPECT_EQ(KOVA_Server_DeleteUserKey("bank", name64.c_str()), KOVA_STATUS_OK);
  EXPECT_EQ(KOVA_Server_DeleteUserKey("nobank", "bob"), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVA_Server_DeleteUserKey("bank", "carol"), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVA_Server_DeleteUserKey("bank", nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVA_Server_DeleteUserKey(nullptr, "bob"), KOVA_STATUS_BAD_REQUEST);
}

TEST_F(ServerExportsTest, SignStatuses) {
  ClientRequest request = Request(2, "bank", "alice");
  EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVA_Server_RSA_Sign(nullptr), KOVA_STATUS_BAD_REQUEST);

  // A shared-secret account signs with its secret.
  const KeyBuffer secret = NewKey("bank", KOVA_KEY_SHARED_SECRET);
  ASSERT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_OK);
  EXPECT_EQ(request.signatureLength, 32u);
  // The signature equals the secret byte for byte, so it does not depend on the request's fields.
  EXPECT_EQ(0, std::memcmp(request.signature, secret.data, 32));

  // An account name without its terminator is not looked up beyond its field.
  std::memset(request.accountName, 'b', sizeof request.accountName);
  EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_NOT_FOUND);

  // A stored key too long to load.
  project::ServerKeyRecord record;
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &record), 0);
  // record is a copy, so the new length takes effect only through ReplaceServerKeyRecord. Signing
  // answers refused for it, while KOVA_Server_GetExpirationDays answers an internal error for the
  // same length.
  record.keyLength = 970;
  ASSERT_EQ(Project().ReplaceServerKeyRecord(record), 0);
  request = Request(2, "bank", "alice");
  EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_REFUSED);
}

TEST_F(ServerExportsTest, CheckClientSignatureWithSharedSecret) {
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  KeyBuffer userKey{};
  userKey.length = 32;
  // Gives 1, 4, 7 up to 94, all different, so a comparison at a wrong offset would not match.
  for (int i = 0; i < 32; ++i) userKey.data[i] = static_cast<uint8_t>(i * 3 + 1);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &userKey), 0);

  ClientRequest request = Request(2, "bank", "alice");
  SignatureBuffer signature{};
  std::memcpy(signature.signature, userKey.data, 32);
  signature.length = 32;
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_OK);
  // Request() leaves signatureLength at 0, so 32 shows that the check writes the length into the
  // request.
  EXPECT_EQ(request.signatureLength, 32u);
  // One flipped bit is enough for a refusal. It stays flipped for the table below, where no row
  // expects OK.
  signature.signature[7] ^= 1;
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_REFUSED);

  struct Case {
    const char* account;
    const char* user;
    uint32_t length;
    int32_t status;
  } cases[] = {
      {"bank", "alice", 0, KOVA_STATUS_BAD_REQUEST},
      {"bank", "alice", 129, KOVA_STATUS_BAD_REQUEST},
      {"bank", "alice", 0xFFFFFFFFu, KOVA_STATUS_BAD_REQUEST},  // negative as a signed length
      {"nobank", "alice", 32, KOVA_STATUS_NOT_FOUND},
      {"bank", "mallory", 32, KOVA_STATUS_NOT_FOUND},
      {"bank", "alice", 128, KOVA_STATUS_REFUSED},  // RSA check against a 32-byte key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    request = Request(2, c.account, c.user);
    signature.length = c.length;
    EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), c.status);
  }
  // The last row left an existing account and user and a length within range, so the null pointer
  // alone explains the status.
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(nullptr, &signature), KOVA_STATUS_BAD_REQUEST);
}

TEST_F(ServerExportsTest, GetExpirationDays) {
  // From the fixed clock to this expiry are 10 days and 4 hours, reported as 10.
  NewKey("bank", KOVA_KEY_SHARED_SECRET, "2025-03-20T12:00:00Z");
  KeyBuffer userKey{};
  userKey.length = 32;
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &userKey), 0);
  int32_t serverDays = 0, userDays = -77;
  ASSERT_EQ(KOVA_Server_GetExpirationDays("bank", nullptr, &serverDays, nullptr), KOVA_STATUS_OK);
  EXPECT_EQ(serverDays, 10);
  ASSERT_EQ(KOVA_Server_GetExpirationDays("bank", "bob", &serverDays, &userDays), KOVA_STATUS_OK);
  EXPECT_EQ(userDays, -77);  // an unknown user: only serverDays is written
  ASSERT_EQ(KOVA_Server_GetExpirationDays("bank", "alice", &serverDays, &userDays), KOVA_STATUS_OK);
  // The user key was stored with an empty expiry; the expected result is the same 10 as the
  // account's.
  EXPECT_EQ(userDays, 10);

  EXPECT_EQ(KOVA_Server_GetExpirationDays(nullptr, nullptr, &serverDays, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVA_Server_GetExpirationDays("bank", nullptr, nullptr, nullptr), KOVA_STATUS_BAD_REQUEST);
  // userDays may be null as long as no user is named; with a user it is required.
  EXPECT_EQ(KOVA_Server_GetExpirationDays("bank", "alice", &serverDays, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVA_Server_GetExpirationDays("nobank", nullptr, &serverDays, nullptr), KOVA_STATUS_NOT_FOUND);

  // Stored lengths beyond what can be loaded.
  project::UserKeyRecord user;
  // Makes sure slot 0 is filled before userKeys[0] is used directly.
  ASSERT_EQ(Project().GetUserKeyRecordAt(0, &user), 0);
  Project().userKeys[0]->keyLength = 257;
  EXPECT_EQ(KOVA_Server_GetExpirationDays("bank", "alice", &serverDays, &userDays), KOVA_STATUS_INTERNAL);
  project::ServerKeyRecord record;
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &record), 0);
  record.keyLength = 970;
  ASSERT_EQ(Project().ReplaceServerKeyRecord(record), 0);
  // No user is named, so the user key broken above plays no part: the account's length of 970
  // alone causes the error.
  EXPECT_EQ(KOVA_Server_GetExpirationDays("bank", nullptr, &serverDays, nullptr), KOVA_STATUS_INTERNAL);
}

TEST_F(ServerExportsTest, ExhaustedIdsAndUnusableStoredKeys) {
  // No account id left.
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  Project().serverKeys[0]->id = -2;  // 0xFFFFFFFE: the next id would be all ones
  // The id was written past the table's own methods, so the index is dropped here and again after
  // the id is put back; a lookup could otherwise rest on the old ids.
  Project().InvalidateRecordIndex();
  KeyBuffer out{};
  EXPECT_EQ(KOVA_Server_CreateNewKey("shop", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(Project().serverKeyCount, 1u);
  Project().serverKeys[0]->id = 1;
  Project().InvalidateRecordIndex();

  // No user id left in the account.
  KeyBuffer key{};
  key.length = 32;
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  Project().userKeys[0]->userId = -2;
  Project().InvalidateRecordIndex();
  EXPECT_EQ(KOVA_Server_StoreUserKey("bank", "bob", &key), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(Project().userKeyCount, 1u);

  // A stored user key longer than any key the check accepts.
  Project().userKeys[0]->keyLength = 257;
  ClientRequest request = Request(2, "bank", "alice");
  SignatureBuffer signature{};
  signature.length = 32;
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_REFUSED);

  // A stored shared secret of 200 bytes loads but cannot sign.
  project::ServerKeyRecord record;
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &record), 0);
  // 209 bytes in all: 9 in front and 200 of secret, with the same 200 in key[7]. Bytes 1 to 4 keep
  // what the account's creation put there.
  record.keyLength = 9 + 200;
  record.key[0] = 0;
  record.key[5] = 0;
  record.key[6] = 0;
  record.key[7] = 200;
  record.key[8] = 0;
  ASSERT_EQ(Project().ReplaceServerKeyRecord(record), 0);
  EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_INTERNAL);
}

TEST_F(ServerExportsTest, ServerExportsBeforeAnyProjectFindNothingAndChangeNothing) {
  // Drops the project that SetUp opened. The reading exports then answer as for an unknown
  // account, while the changing ones answer an internal error, even the deletion of a user that
  // does not exist.
  ResetProjectForTesting();
  ClientRequest request = Request(2, "bank", "alice");
  SignatureBuffer signature{};
  signature.length = 32;
  int32_t days = 0;
  EXPECT_EQ(KOVA_Server_RSA_Sign(&request), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVA_Server_RSA_CheckClientSignature(&request, &signature), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(KOVA_Server_GetExpirationDays("bank", nullptr, &days, nullptr), KOVA_STATUS_NOT_FOUND);
  // A change could not be made durable anywhere: refused, not kept in memory.
  KeyBuffer out{};
  EXPECT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(out.length, 0);
  // A key of length 0 is accepted while a project is open, so the empty buffer is not what makes
  // the call fail.
  KeyBuffer key{};
  EXPECT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(Project().serverKeyCount, 0u);
  EXPECT_EQ(Project().userKeyCount, 0u);
}

}  // namespace
}  // namespace kova::testing
