// What the exports answer when the store status cannot be read: the queries
// give 500, and a changing export reports its save as failed and takes its
// change back.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace kova::testing {
namespace {

class StoreStatusUnavailable : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(Enrol(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
    project::SetTemplateDatabaseIsDirtyForTesting([](uint32_t*) -> int32_t { return 7; });
  }
  void TearDown() override {
    project::SetTemplateDatabaseIsDirtyForTesting(nullptr);
    ClientTest::TearDown();
  }
};

TEST_F(StoreStatusUnavailable, QueriesAndChangesAnswer500) {
  uint32_t count = 0;
  EXPECT_EQ(KOVAAuthenticator_GetNumAccounts(&count), KOVA_STATUS_INTERNAL);
  char user[65] = "x";
  char account[256] = "x";
  uint32_t keyLength = 99;
  EXPECT_EQ(KOVAAuthenticator_GetAccountInfo(0, user, 65, account, 256, &keyLength), KOVA_STATUS_INTERNAL);
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(account, "");
  EXPECT_EQ(keyLength, 0u);
  // CreateUser cannot prove its save: it takes the new user back.
  EXPECT_EQ(Enrol(bank_, "bank", "bob", 2), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(UserCount(), 1u);
  EXPECT_EQ(EntryCount(), 1u);
  // The verification's signature stands whatever the save does.
  EXPECT_EQ(Verify(bank_, "bank", "alice", 1), KOVA_STATUS_OK);
  EXPECT_EQ(KOVAAuthenticator_DeleteAllUsers(), KOVA_STATUS_INTERNAL);
}

}  // namespace
}  // namespace kova::testing
