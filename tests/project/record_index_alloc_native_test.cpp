// A table change that runs out of memory while the record index is updated
// (the exports turn the exception into 500) leaves the index answering as a
// linear walk would: never a name still indexed at a slot no longer in use,
// never a changed record missing from it. The global allocation functions of
// this program fail on demand, after a given number of allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "project/project_state.h"

namespace {

// Allocations left before one fails; negative: none fails.
long allocationsLeft = -1;

void* Allocate(std::size_t size) {
  if (allocationsLeft == 0) {
    allocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (allocationsLeft > 0) --allocationsLeft;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kova::project {
namespace {

// Names longer than the short-string buffer, so every index key allocates.
const char* const kAccounts[] = {"account-number-one", "account-number-two", "account-number-new"};
const char* const kUsers[] = {"user-name-alice-0001", "user-name-bob-000002", "user-name-carol-0003",
                              "user-name-dave-00004"};

ServerKeyRecord Account(int32_t id, const char* name) {
  ServerKeyRecord record;
  record.id = id;
  std::strcpy(record.accountName, name);
  record.keyLength = 4;
  return record;
}

UserKeyRecord User(int32_t serverKeyId, int32_t userId, const char* name) {
  UserKeyRecord record;
  record.serverKeyId = serverKeyId;
  record.userId = userId;
  std::strcpy(record.userName, name);
  record.keyLength = 32;
  std::memset(record.key, userId, 32);
  return record;
}

// Two accounts, two users in the first; the index built.
void Fill(ProjectState& s) {
  ASSERT_EQ(s.AppendServerKeyRecord(Account(1, kAccounts[0])), 0);
  ASSERT_EQ(s.AppendServerKeyRecord(Account(2, kAccounts[1])), 0);
  ASSERT_EQ(s.AppendUserKeyRecord(User(1, 1, kUsers[0])), 0);
  ASSERT_EQ(s.AppendUserKeyRecord(User(1, 2, kUsers[1])), 0);
  ServerKeyRecord found;
  ASSERT_EQ(s.FindServerKeyRecord(kAccounts[0], &found), 0);
}

// Every lookup as a linear walk over the records in use answers it.
void ExpectLookupsMatchTheTables(const ProjectState& s) {
  for (const char* name : kAccounts) {
    int32_t walked = 0;
    for (uint32_t i = 0; i < s.serverKeyCount && walked == 0; ++i) {
      if (std::strcmp(s.serverKeys[i]->accountName, name) == 0) walked = s.serverKeys[i]->id;
    }
    ServerKeyRecord found;
    const bool indexed = s.FindServerKeyRecord(name, &found) == 0;
    EXPECT_EQ(indexed ? found.id : 0, walked) << name;
    for (const char* user : kUsers) {
      for (int32_t account = 1; account <= 3; ++account) {
        int32_t walkedUser = 0;
        for (uint32_t i = 0; i < s.userKeyCount && walkedUser == 0; ++i) {
          const UserKeyRecord& r = *s.userKeys[i];
          if (r.serverKeyId == account && std::strcmp(r.userName, user) == 0) walkedUser = r.userId;
        }
        UserKeyRecord record;
        const bool found = s.FindUserKeyRecord(user, static_cast<uint32_t>(account), &record) == 0;
        EXPECT_EQ(found ? record.userId : 0, walkedUser) << user << " in account " << account;
        if (found) {
          EXPECT_STREQ(record.userName, user);
        }
      }
    }
  }
}

struct Change {
  const char* what;
  std::function<void(ProjectState&)> run;
};

TEST(RecordIndexAllocation, AChangeThatRunsOutOfMemoryLeavesTheIndexInStepWithTheTables) {
  const Change changes[] = {
      {"append server", [](ProjectState& s) { (void)s.AppendServerKeyRecord(Account(3, kAccounts[2])); }},
      {"replace server", [](ProjectState& s) { (void)s.ReplaceServerKeyRecord(Account(2, kAccounts[2])); }},
      {"undo server append",
       [](ProjectState& s) {
         allocationsLeft = -1;
         ASSERT_EQ(s.AppendServerKeyRecord(Account(3, kAccounts[2])), 0);
         ServerKeyRecord found;
         ASSERT_EQ(s.FindServerKeyRecord(kAccounts[2], &found), 0);
       }},
      {"append user", [](ProjectState& s) { (void)s.AppendUserKeyRecord(User(2, 1, kUsers[2])); }},
      {"remove user", [](ProjectState& s) { (void)s.RemoveUserKeyRecord(User(1, 1, kUsers[0])); }},
  };
  for (const Change& change : changes) {
    bool failed = true;
    // Fail the first, second, ... allocation of the change until it needs no more.
    for (long at = 0; failed && at < 64; ++at) {
      SCOPED_TRACE(std::string(change.what) + ", allocation " + std::to_string(at));
      ProjectState s;
      Fill(s);
      if (std::strcmp(change.what, "undo server append") == 0) {
        change.run(s);
        allocationsLeft = at;
        try {
          (void)s.UndoAppendServerKeyRecord();
        } catch (const std::bad_alloc&) {
        }
      } else {
        allocationsLeft = at;
        try {
          change.run(s);
        } catch (const std::bad_alloc&) {
        }
      }
      failed = allocationsLeft == -1;
      allocationsLeft = -1;
      ExpectLookupsMatchTheTables(s);
      // A later record in the slot a failed append wrote is not found under
      // the failed record's name.
      ASSERT_EQ(s.AppendUserKeyRecord(User(2, 7, kUsers[3])), 0);
      ASSERT_EQ(s.AppendServerKeyRecord(Account(9, "account-number-later")), 0);
      ExpectLookupsMatchTheTables(s);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(failed) << change.what << " still allocating after 64 failures";
  }
}

}  // namespace
}  // namespace kova::project
