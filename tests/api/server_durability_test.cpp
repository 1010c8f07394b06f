// The changing server exports make each change durable before they answer 0,
// and a change they answer 500 for is undone: whatever fails on the way (the
// data protection, the folder, the write, the flush or rename, the folder
// sync after the rename), the store file holds the old table or the new one,
// whole, and every acknowledged change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "project/project_state.h"
#include "server_fixture.h"
#include "support/fault_platform.h"

namespace kova::testing {
namespace {

using project::Project;

KeyBuffer UserKey(uint8_t fill) {
  KeyBuffer key{};
  key.length = 32;
  std::memset(key.data, fill, 32);
  return key;
}

bool HasAccount(const project::ProjectState& state, const char* account) {
  project::ServerKeyRecord record;
  return state.FindServerKeyRecord(account, &record) == 0;
}

int UsersNamed(const project::ProjectState& state, const char* user) {
  int found = 0;
  for (uint32_t i = 0; i < state.userKeyCount; ++i) {
    project::UserKeyRecord record;
    if (state.GetUserKeyRecordAt(i, &record) == 0 && std::strcmp(record.userName, user) == 0) ++found;
  }
  return found;
}

TEST_F(ServerExportsTest, EveryAcknowledgedChangeIsInTheStoreFiles) {
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  EXPECT_TRUE(HasAccount(*Stored(), "bank"));
  const KeyBuffer key = UserKey(7);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "bob", &key), KOVA_STATUS_OK);
  EXPECT_EQ(Stored()->userKeyCount, 2u);
  ASSERT_EQ(KOVA_Server_DeleteUserKey("bank", "alice"), KOVA_STATUS_OK);
  EXPECT_EQ(UsersNamed(*Stored(), "alice"), 0);
  EXPECT_EQ(UsersNamed(*Stored(), "bob"), 1);
  // A re-created key replaces the stored one.
  project::ServerKeyRecord before, after;
  ASSERT_EQ(Stored()->FindServerKeyRecord("bank", &before), 0);
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  ASSERT_EQ(Stored()->FindServerKeyRecord("bank", &after), 0);
  EXPECT_EQ(after.id, before.id);
  EXPECT_NE(0, std::memcmp(after.key, before.key, before.keyLength));
  // Nothing was left unsaved in memory.
  EXPECT_EQ(Project().serverKeysChanged, 0);
  EXPECT_EQ(Project().userKeysChanged, 0);
}

// One step of a save that fails.
struct Fault {
  const char* what;
  std::function<void(FaultPlatform&)> arm;
  bool fileReplaced;  // the new file is in place although the save failed
};

const Fault kFaults[] = {
    {"data protection", [](FaultPlatform& f) { f.failProtect = true; }, false},
    {"store folder", [](FaultPlatform& f) { f.failCreateFolder = true; }, false},
    {"write, flush or rename", [](FaultPlatform& f) { f.failWriteAt = 0; }, false},
    {"crash before the rename", [](FaultPlatform& f) { f.crashBeforeRenameAt = 0; }, false},
    {"folder sync after the rename", [](FaultPlatform& f) { f.failAfterReplaceAt = 0; }, true},
};

// One changing export, with what its change looks like in a state.
struct Change {
  const char* what;
  std::function<int32_t(KeyBuffer* out)> run;
  std::function<bool(const project::ProjectState&)> made;
};

TEST_F(ServerExportsTest, AFailedSaveAnswers500UndoesTheChangeAndLeavesAWholeFile) {
  NewKey("bank", KOVA_KEY_SHARED_SECRET);
  const KeyBuffer key = UserKey(9);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "bob", &key), KOVA_STATUS_OK);
  project::ServerKeyRecord bank;
  ASSERT_EQ(Project().FindServerKeyRecord("bank", &bank), 0);

  const Change changes[] = {
      {"new account",
       [](KeyBuffer* out) { return KOVA_Server_CreateNewKey("shop", KOVA_KEY_SHARED_SECRET, nullptr, out); },
       [](const project::ProjectState& s) { return HasAccount(s, "shop"); }},
      {"re-created key",
       [](KeyBuffer* out) { return KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, out); },
       [&bank](const project::ProjectState& s) {
         project::ServerKeyRecord now;
         return s.FindServerKeyRecord("bank", &now) == 0 && std::memcmp(now.key, bank.key, bank.keyLength) != 0;
       }},
      {"stored user key",
       [&key](KeyBuffer*) { return KOVA_Server_StoreUserKey("bank", "carol", &key); },
       [](const project::ProjectState& s) { return UsersNamed(s, "carol") == 1; }},
      {"deleted user key", [](KeyBuffer*) { return KOVA_Server_DeleteUserKey("bank", "alice"); },
       [](const project::ProjectState& s) { return UsersNamed(s, "alice") == 0; }},
  };
  for (const Change& change : changes) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(change.what) + " / " + fault.what);
      KeyBuffer out{};
      {
        FaultPlatform faults;
        fault.arm(faults);
        EXPECT_EQ(change.run(&out), KOVA_STATUS_INTERNAL);
      }
      EXPECT_EQ(out.length, 0) << "out is written only on success";
      EXPECT_FALSE(change.made(Project())) << "the change is undone in memory";
      EXPECT_EQ(UsersNamed(Project(), "alice"), 1);
      EXPECT_EQ(UsersNamed(Project(), "bob"), 1);
      // The file loads whole, with the old table or, when only the sync
      // failed, the new one.
      auto stored = Stored();
      EXPECT_EQ(change.made(*stored), fault.fileReplaced);
      EXPECT_EQ(UsersNamed(*stored, "bob"), 1);
      // The next acknowledged change writes the table as memory holds it.
      const KeyBuffer other = UserKey(3);
      ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "dave", &other), KOVA_STATUS_OK);
      ASSERT_EQ(KOVA_Server_DeleteUserKey("bank", "dave"), KOVA_STATUS_OK);
      ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_OK);
      ASSERT_EQ(Project().FindServerKeyRecord("bank", &bank), 0);
      stored = Stored();
      EXPECT_FALSE(change.made(*stored));
      EXPECT_EQ(UsersNamed(*stored, "alice"), 1);
      // What the simulated crash left is cleared; a failed save leaves nothing.
      for (const std::string& file : sandbox.StoreFiles()) {
        if (file.find(".tmp-crashed") != std::string::npos) std::remove(file.c_str());
      }
      for (const std::string& file : sandbox.StoreFileNames()) {
        EXPECT_EQ(file.find(".tmp-"), std::string::npos) << file;
      }
    }
  }
}

}  // namespace
}  // namespace kova::testing
