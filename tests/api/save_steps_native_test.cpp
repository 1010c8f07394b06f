// Every step of a save fails once, in the real POSIX file replacement:
// creating, writing (half the bytes reach the temporary file), flushing,
// closing, renaming the temporary file, syncing the folder after the rename.
// After each, every store file holds its old or its new content whole, no
// temporary file stays, and no acknowledged change is lost: a server export
// whose save failed answers 500 and keeps nothing of its change, and a full
// save that failed at one file leaves the files before it new and the files
// after it old.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/open_project_support.h"
#include "kova/kova.h"
#include "platform/posix/posix_paths.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {
namespace {

using platform::posix::ReplaceStep;
using project::Project;

const uint8_t kKey[16] = {0x5a, 0x7e};

// The step that fails, at the replacement of the file with this index
// (counted from the arming); -1 for the folder sync after the rename.
struct Arm {
  static inline int step = -2;
  static inline int failAtFile = 0;
  static inline int files = 0;
  static inline bool syncing = false;
  static bool Fails(ReplaceStep s, const std::string&) {
    // Every replacement starts with its create step: that counts the files.
    if (s == ReplaceStep::kCreate) ++files;
    return files - 1 == failAtFile && static_cast<int>(s) == step;
  }
  static int Sync(const std::string&) {
    const bool fail = step == -1 && files - 1 == failAtFile && syncing;
    return fail ? -1 : 0;
  }
  static void Set(int failingStep, int atFile) {
    step = failingStep;
    failAtFile = atFile;
    files = 0;
    syncing = true;
    platform::posix::SetReplaceStepFaultForTesting(&Fails);
    platform::posix::SetFolderSyncForTesting(&Sync);
  }
  static void Clear() {
    platform::posix::SetReplaceStepFaultForTesting(nullptr);
    platform::posix::SetFolderSyncForTesting(nullptr);
  }
};

struct Step {
  const char* name;
  int step;
  bool renamed;  // the new file is in place although the save failed
};
const Step kSteps[] = {
    {"create", static_cast<int>(ReplaceStep::kCreate), false},
    {"write", static_cast<int>(ReplaceStep::kWrite), false},
    {"flush", static_cast<int>(ReplaceStep::kFlush), false},
    {"close", static_cast<int>(ReplaceStep::kClose), false},
    {"rename", static_cast<int>(ReplaceStep::kRename), false},
    {"folder sync", -1, true},
};

class SaveSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProjectForTesting();
    FakeServices::Install();
    ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  }
  void TearDown() override {
    Arm::Clear();
    ResetProjectForTesting();
    api::SetOpenProjectServicesForTesting(nullptr);
  }
  bool NoTemporaryFiles() const {
    for (const std::string& name : sandbox.StoreFileNames()) {
      if (name.find(".tmp-") != std::string::npos) return false;
    }
    return true;
  }
  int UsersNamed(const char* user) {
    project::ProjectState stored;
    EXPECT_EQ(stored.LoadStore(sandbox.projectName.c_str(), kKey), 0);
    int found = 0;
    for (uint32_t i = 0; i < stored.userKeyCount; ++i) {
      project::UserKeyRecord r;
      if (stored.GetUserKeyRecordAt(i, &r) == 0 && std::strcmp(r.userName, user) == 0) ++found;
    }
    return found;
  }
  StoreSandbox sandbox;
};

TEST_F(SaveSteps, AServerChangeWhoseSaveFailsAtAnyStepIsUndoneAndTheFileIsWhole) {
  KeyBuffer out{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_OK);
  KeyBuffer key{};
  key.length = 32;
  ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "alice", &key), KOVA_STATUS_OK);
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const std::vector<uint8_t> before = ReadFileBytes(sandbox.PathOf(".usr"));
    Arm::Set(step.step, 0);
    EXPECT_EQ(KOVA_Server_StoreUserKey("bank", "bob", &key), KOVA_STATUS_INTERNAL);
    Arm::Clear();
    EXPECT_TRUE(NoTemporaryFiles());
    project::ServerKeyRecord bank;
    project::UserKeyRecord user;
    ASSERT_EQ(Project().FindServerKeyRecord("bank", &bank), 0);
    EXPECT_NE(Project().FindUserKeyRecord("bob", static_cast<uint32_t>(bank.id), &user), 0) << "undone";
    if (step.renamed) {
      EXPECT_EQ(UsersNamed("bob"), 1) << "the new file is whole";
    } else {
      EXPECT_EQ(ReadFileBytes(sandbox.PathOf(".usr")), before) << "the old file is untouched";
    }
    // The next acknowledged change is saved with the table as memory holds it.
    ASSERT_EQ(KOVA_Server_StoreUserKey("bank", "carol", &key), KOVA_STATUS_OK);
    EXPECT_EQ(UsersNamed("alice"), 1);
    EXPECT_EQ(UsersNamed("bob"), 0);
    EXPECT_GE(UsersNamed("carol"), 1);
  }
}

TEST_F(SaveSteps, AFullSaveThatFailsAtAnyStepOfAnyFileLeavesEachFileOldOrNew) {
  for (int file = 0; file < 3; ++file) {
    for (const Step& step : kSteps) {
      SCOPED_TRACE(std::string(step.name) + " of file " + std::to_string(file));
      // Both tables changed in memory, as a client export leaves them.
      project::ServerKeyRecord account;
      account.id = static_cast<int32_t>(100 + file * 10 + step.step + 1);
      std::snprintf(account.accountName, sizeof account.accountName, "acct%d", account.id);
      account.keyLength = 1;
      ASSERT_EQ(Project().AppendServerKeyRecord(account), 0);
      project::UserKeyRecord user;
      user.serverKeyId = account.id;
      user.userId = 1;
      std::strcpy(user.userName, "u");
      ASSERT_EQ(Project().AppendUserKeyRecord(user), 0);
      const std::vector<uint8_t> old[3] = {ReadFileBytes(sandbox.PathOf(".srv")),
                                           ReadFileBytes(sandbox.PathOf(".usr")),
                                           ReadFileBytes(sandbox.PathOf(".auth"))};
      Arm::Set(step.step, file);
      EXPECT_NE(Project().SaveStore(), 0);
      Arm::Clear();
      EXPECT_TRUE(NoTemporaryFiles());
      const std::vector<uint8_t> now[3] = {ReadFileBytes(sandbox.PathOf(".srv")),
                                           ReadFileBytes(sandbox.PathOf(".usr")),
                                           ReadFileBytes(sandbox.PathOf(".auth"))};
      for (int f = 0; f < 3; ++f) {
        const bool isNew = f < file || (f == file && step.renamed);
        // The .auth file may come out the same bytes when nothing in it changed.
        if (f < 2) EXPECT_EQ(now[f] != old[f], isNew) << "file " << f;
        if (!isNew) EXPECT_EQ(now[f], old[f]) << "file " << f;
      }
      project::ProjectState stored;
      ASSERT_EQ(stored.LoadStore(sandbox.projectName.c_str(), kKey), 0) << "the store opens whole";
      project::ServerKeyRecord found;
      EXPECT_EQ(stored.FindServerKeyRecord(account.accountName, &found) == 0, file > 0 || step.renamed);
      // What the failed save left unsaved goes with the next one.
      ASSERT_EQ(Project().SaveStore(), 0);
      ASSERT_EQ(stored.LoadStore(sandbox.projectName.c_str(), kKey), 0);
      EXPECT_EQ(stored.FindServerKeyRecord(account.accountName, &found), 0);
      EXPECT_EQ(stored.userKeyCount, Project().userKeyCount);
    }
  }
}

}  // namespace
}  // namespace kova::testing
