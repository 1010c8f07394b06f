// DeleteUser and DeleteAllUsers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client_fixture.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "support/fault_platform.h"

namespace kova::testing {
namespace {

// Each test starts with alice (finger 1) and bob (finger 2) in the account "bank": two user
// records and two template entries under one server key.
class Deletion : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(Enrol(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
    ASSERT_EQ(Enrol(bank_, "bank", "bob", 2), KOVA_STATUS_OK);
  }
  // Builds a fresh request on each call, with a new nonce and the current now_, so a repeated
  // deletion or one after a clock jump is not judged by an old timestamp. A null key means the
  // bank's own.
  int32_t Delete(const char* user, const AccountKey* key = nullptr) {
    ClientRequest request = Request(KOVA_OP_DELETE_USER, "bank", user, key ? key : &bank_);
    return KOVAAuthenticator_DeleteUser(&request, nullptr);
  }
};

TEST_F(Deletion, DeleteUserRemovesTemplatesAndRecord) {
  ASSERT_EQ(Delete("alice"), KOVA_STATUS_OK);
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(ServerCount(), 1u) << "the account keeps its server key";
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(Delete("alice"), KOVA_STATUS_NOT_FOUND) << "repeated";
  uint32_t servers = 0, users = 0;
  // Starts at 1 so that the 0 below must have been written by the call.
  uint8_t unsaved = 1;
  ASSERT_EQ(project::Project().GetStoreStatus(&servers, &users, &unsaved), 0);
  EXPECT_EQ(unsaved, 0);
}

TEST_F(Deletion, DeleteUserFailures) {
  const AccountKey other = MakeAccountKey(KOVA_KEY_SHARED_SECRET);
  EXPECT_EQ(Delete("alice", &other), KOVA_STATUS_REFUSED);
  ClientRequest wrongOp = Request(KOVA_OP_CREATE_USER, "bank", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_DeleteUser(&wrongOp, nullptr), KOVA_STATUS_BAD_REQUEST);
  EXPECT_EQ(KOVAAuthenticator_DeleteUser(nullptr, nullptr), KOVA_STATUS_BAD_REQUEST);
  // Signed with the bank's key, but "shop" has no server key to check it against, so the answer is
  // NOT_FOUND and not REFUSED.
  ClientRequest unknownAccount = Request(KOVA_OP_DELETE_USER, "shop", "alice", &bank_);
  EXPECT_EQ(KOVAAuthenticator_DeleteUser(&unknownAccount, nullptr), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(Delete("dave"), KOVA_STATUS_NOT_FOUND);
  // 2196 days lead from March 2025 to March 2031, past the bank key's end in June 2030. The
  // request is made after the jump, so its own timestamp is current.
  now_ += 6 * 366 * 86400;
  EXPECT_EQ(Delete("alice"), KOVA_STATUS_REFUSED) << "expired server key";
  EXPECT_EQ(UserCount(), 2u);
  EXPECT_EQ(EntryCount(), 2u);
}

// The status reports the missing templates, yet the record is removed all the same. If it stayed,
// enrolling alice again would end in USER_EXISTS.
TEST_F(Deletion, UserWithoutTemplatesLosesTheRecordToo) {
  ASSERT_EQ(fingerprint::FingerprintDelete(1, 1), 0);  // alice's templates are gone
  EXPECT_EQ(Delete("alice"), KOVA_STATUS_NOT_FOUND);
  EXPECT_EQ(UserCount(), 1u) << "the record went, so the name is free again";
  EXPECT_EQ(Enrol(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
}

TEST_F(Deletion, FailedSavesAreReported) {
  {
    FaultPlatform faults;
    // Makes the first write fail. Each block has its own FaultPlatform, so the second deletion
    // starts with a fresh fault.
    faults.failWriteAt = 0;
    EXPECT_EQ(Delete("alice"), KOVA_STATUS_INTERNAL);
  }
  {
    FaultPlatform faults;
    faults.failWriteAt = 0;
    EXPECT_EQ(KOVAAuthenticator_DeleteAllUsers(), KOVA_STATUS_INTERNAL);
  }
}

TEST_F(Deletion, DeleteAllUsersEmptiesTheTablesButKeepsAccounts) {
  // 250 records, most of them without templates, go from the last to the first.
  for (int i = 0; i < 248; ++i) {
    project::UserKeyRecord record;
    std::snprintf(record.userName, sizeof record.userName, "user%d", i);
    // Ids 100 to 347 stay clear of alice and bob. Appending records directly skips the enrolment,
    // so these have no templates; with the two enrolled users they make 250.
    record.userId = 100 + i;
    record.serverKeyId = 1;
    ASSERT_EQ(project::Project().AppendUserKeyRecord(record), 0);
  }
  ASSERT_EQ(UserCount(), 250u);
  ASSERT_EQ(KOVAAuthenticator_DeleteAllUsers(), KOVA_STATUS_OK);
  uint32_t count = 9;
  ASSERT_EQ(KOVAAuthenticator_GetNumAccounts(&count), KOVA_STATUS_OK);
  // This export counts users, not server keys: it gives 0 while one server key remains.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(EntryCount(), 0u);
  EXPECT_EQ(ServerCount(), 1u);
  EXPECT_EQ(KOVAAuthenticator_DeleteAllUsers(), KOVA_STATUS_OK) << "on an empty store";
  EXPECT_EQ(Enrol(bank_, "bank", "alice", 1), KOVA_STATUS_OK) << "the account's server key is still here";
}

TEST_F(Deletion, FailedAutoOpenLeavesEverythingAlone) {
  // The project "Default" cannot be opened: nothing may be cleared.
  ResetProjectForTesting();
  // Set after the reset, so the next export finds no open project and fails when it tries to open
  // one. The templates are held apart from the project, which is why two entries can still be
  // counted.
  FakeServices::genuine = false;
  EXPECT_EQ(KOVAAuthenticator_DeleteAllUsers(), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(EntryCount(), 2u);
  uint32_t count = 0;
  EXPECT_EQ(KOVAAuthenticator_GetNumAccounts(&count), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(KOVAAuthenticator_SearchNext(reinterpret_cast<char*>(&count), 4, nullptr), KOVA_STATUS_BAD_REQUEST);
}

}  // namespace
}  // namespace kova::testing
