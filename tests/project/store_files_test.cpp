// LoadStore, SaveStore and GetStoreStatus on the platform that was built
// (under Wine: the real data protection and application-data folder).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/store_plaintext.h"
#include "support/fault_platform.h"
#include "support/store_sandbox.h"

namespace kova::project {
namespace {

using testing::FaultPlatform;
using testing::StoreSandbox;

const uint8_t kKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
// The bytes not listed are zero; the first byte already differs from kKey.
const uint8_t kOtherKey[16] = {0x11};

ServerKeyRecord Server(int32_t id, const std::string& name) {
  ServerKeyRecord r;
  r.id = id;
  // Copies the characters without a terminator and leaves it to the new record to hold a zero
  // after them.
  std::memcpy(r.accountName, name.data(), name.size());
  r.keyLength = 20;
  // The bytes depend on both id and position, so a mixed-up record or a shifted key shows: account
  // 1 has 11 to 30, account 2 has 22 to 41.
  for (int i = 0; i < 20; ++i) r.key[i] = static_cast<uint8_t>(id * 11 + i);
  return r;
}

UserKeyRecord User(int32_t serverKeyId, int32_t userId, const std::string& name) {
  UserKeyRecord r;
  r.serverKeyId = serverKeyId;
  r.userId = userId;
  std::memcpy(r.userName, name.data(), name.size());
  r.keyLength = 32;
  // User keys start at the user id and rise by one, so user 1 has 1 to 32 and user 2 has 2 to 33.
  for (int i = 0; i < 32; ++i) r.key[i] = static_cast<uint8_t>(userId + i);
  return r;
}

// A named project with one account and two users, not yet saved.
void Populate(ProjectState& state, const std::string& name, const uint8_t* key) {
  std::memcpy(state.projectName, name.data(), name.size());
  state.SetEntropy(key);
  for (int i = 0; i < 32; ++i) state.templateDbKey[i] = static_cast<uint8_t>(0x40 + i);
  ASSERT_EQ(state.AppendServerKeyRecord(Server(1, "bank")), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 1, "alice")), 0);
  // The long name beside the short one gives the two user records different lengths in the
  // plaintext, so reading the second depends on the length of the first.
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 2, std::string(64, 'b'))), 0);
}

void ExpectPopulated(const ProjectState& state) {
  EXPECT_EQ(state.serverKeyCount, 1u);
  EXPECT_EQ(state.userKeyCount, 2u);
  // A load must not count as a change, or the next save would rewrite both tables for nothing.
  EXPECT_EQ(state.serverKeysChanged, 0);
  EXPECT_EQ(state.userKeysChanged, 0);
  // The last byte of a key is the one checked, here and for the account below, so a key cut short
  // is noticed.
  EXPECT_EQ(state.templateDbKey[31], 0x40 + 31);
  ServerKeyRecord server;
  ASSERT_EQ(state.FindServerKeyRecord("bank", &server), 0);
  EXPECT_EQ(server.key[19], 11 + 19);
  UserKeyRecord user;
  ASSERT_EQ(state.FindUserKeyRecord(std::string(64, 'b').c_str(), 1, &user), 0);
  EXPECT_EQ(user.userId, 2);
}

TEST(StoreFiles, SaveThenLoadRestoresEveryRecord) {
  StoreSandbox sandbox;
  ProjectState saved;
  Populate(saved, sandbox.projectName, kKey);
  ASSERT_EQ(saved.SaveStore(), 0) << StoreFailureName(saved.lastFailure);
  EXPECT_EQ(saved.serverKeysChanged, 0);
  EXPECT_EQ(saved.userKeysChanged, 0);
  // The whole list is compared, so a temporary file left behind by the save would fail this too.
  EXPECT_EQ(sandbox.StoreFileNames(), (std::vector<std::string>{sandbox.projectName + ".auth",
                                                                sandbox.projectName + ".srv",
                                                                sandbox.projectName + ".usr"}));
  ProjectState loaded;
  ASSERT_EQ(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0) << StoreFailureName(loaded.lastFailure);
  ExpectPopulated(loaded);
  EXPECT_STREQ(loaded.projectName, sandbox.projectName.c_str());
  // Reloading under its own name field.
  ASSERT_EQ(loaded.LoadStore(loaded.projectName, kKey), 0);
  // The name passed to the reload was the state's own field, so a load that cleared the field
  // before reading its argument would end with another name here.
  EXPECT_STREQ(loaded.projectName, sandbox.projectName.c_str());
}

// Loading grows the tables beyond their first step: 11 accounts, 101 users.
TEST(StoreFiles, LoadGrowsTheTablesForTheEleventhAndHundredFirstRecord) {
  StoreSandbox sandbox;
  ProjectState saved;
  std::memcpy(saved.projectName, sandbox.projectName.data(), sandbox.projectName.size());
  saved.SetEntropy(kKey);
  for (int i = 0; i < 32; ++i) saved.templateDbKey[i] = static_cast<uint8_t>(0x40 + i);
  for (int32_t id = 1; id <= 11; ++id) {
    ASSERT_EQ(saved.AppendServerKeyRecord(Server(id, "account" + std::to_string(id))), 0);
  }
  for (int32_t id = 1; id <= 101; ++id) {
    // Spreads the users over accounts 1 to 11: user 11 goes to account 1, and user 101 to account
    // 3, since 101 % 11 is 2.
    ASSERT_EQ(saved.AppendUserKeyRecord(User(1 + id % 11, id, "user" + std::to_string(id))), 0);
  }
  ASSERT_EQ(saved.SaveStore(), 0) << StoreFailureName(saved.lastFailure);

  ProjectState loaded;  // ten server and a hundred user slots
  // The starting sizes are asserted because the test means nothing unless the load itself has to
  // grow both tables, each by a single record too many.
  ASSERT_EQ(loaded.serverKeys.size(), 10u);
  ASSERT_EQ(loaded.userKeys.size(), 100u);
  ASSERT_EQ(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0) << StoreFailureName(loaded.lastFailure);
  EXPECT_EQ(loaded.serverKeyCount, 11u);
  EXPECT_EQ(loaded.userKeyCount, 101u);
  EXPECT_EQ(loaded.serverKeys.size(), 20u);
  EXPECT_EQ(loaded.userKeys.size(), 200u);
  for (uint32_t i = 0; i < 11; ++i) {
    // Compares whole records, so the bytes after the end of a name or key have to come back the
    // same as well, not just the fields in use.
    EXPECT_EQ(std::memcmp(loaded.serverKeys[i].get(), saved.serverKeys[i].get(), sizeof(ServerKeyRecord)), 0) << i;
  }
  for (uint32_t i = 0; i < 101; ++i) {
    EXPECT_EQ(std::memcmp(loaded.userKeys[i].get(), saved.userKeys[i].get(), sizeof(UserKeyRecord)), 0) << i;
  }
  ServerKeyRecord last;
  ASSERT_EQ(loaded.FindServerKeyRecord("account11", &last), 0);
  EXPECT_EQ(last.id, 11);
  UserKeyRecord user;
  ASSERT_EQ(loaded.FindUserKeyRecord("user101", 1 + 101 % 11, &user), 0);
  EXPECT_EQ(user.userId, 101);
}

TEST(StoreFiles, ProtectedPlaintextIsExactlyTheSerialisedTables) {
  StoreSandbox sandbox;
  ProjectState saved;
  Populate(saved, sandbox.projectName, kKey);
  ASSERT_EQ(saved.SaveStore(), 0);
  std::vector<uint8_t> blob = testing::ReadFileBytes(sandbox.PathOf(".usr")), plain;
  // Undoes the protection outside LoadStore, with the entropy the state saved under, so the file
  // content is checked without the code that parses it.
  ASSERT_TRUE(platform::CurrentPlatform().Unprotect(blob.data(), blob.size(), saved.entropy, &plain));
  std::vector<uint8_t> expected(UserWorkBufferSize(2));
  size_t length = 0;
  ASSERT_EQ(WriteUserPlaintext(saved, expected.data(), expected.size(), &length), 0);
  // The work buffer is sized for the record count, not for the actual names, so it is cut to the
  // written length before the comparison.
  expected.resize(length);
  EXPECT_EQ(plain, expected);
  // Four bytes, then each name's length plus 13 plus the 32 key bytes: 4 + 50 + 109 = 163. A
  // change to the layout of the file fails here even if reader and writer still agree.
  EXPECT_EQ(plain.size(), 4u + (5 + 13 + 32) + (64 + 13 + 32));
}

TEST(StoreFiles, ASaveWritesOnlyTheTablesThatChanged) {
  StoreSandbox sandbox;
  FaultPlatform faults;
  ProjectState state;
  Populate(state, sandbox.projectName, kKey);
  ASSERT_EQ(state.SaveStore(), 0);
  ASSERT_EQ(faults.replacedPaths.size(), 3u);
  std::vector<uint8_t> srvBefore = testing::ReadFileBytes(sandbox.PathOf(".srv"));

  // Cleared so that the list holds just the files of the next save.
  faults.replacedPaths.clear();
  ASSERT_EQ(state.AppendUserKeyRecord(User(1, 3, "carol")), 0);
  ASSERT_EQ(state.SaveStore(), 0);
  // The order counts as well as the set: the table file is replaced before the .auth file.
  EXPECT_EQ(faults.replacedPaths, (std::vector<std::string>{sandbox.PathOf(".usr"), sandbox.PathOf(".auth")}));
  EXPECT_EQ(testing::ReadFileBytes(sandbox.PathOf(".srv")), srvBefore);

  // The template database file is written at every save.
  faults.replacedPaths.clear();
  ASSERT_EQ(state.SaveStore(), 0);
  EXPECT_EQ(faults.replacedPaths, std::vector<std::string>{sandbox.PathOf(".auth")})
      << "nothing changed, no table file written";
}

TEST(StoreFiles, AStoreDoesNotLoadUnderAnotherKey) {
  StoreSandbox sandbox;
  ProjectState saved;
  Populate(saved, sandbox.projectName, kKey);
  ASSERT_EQ(saved.SaveStore(), 0);
  ProjectState loaded;
  EXPECT_NE(loaded.LoadStore(sandbox.projectName.c_str(), kOtherKey), 0);
  // The reason matters here: the files exist and can be read, so the failure has to come from
  // undoing the protection.
  EXPECT_EQ(loaded.lastFailure, StoreFailure::kProtection);
}

TEST(StoreFiles, LoadTellsMissingEmptyAndUnreadableFilesApart) {
  StoreSandbox sandbox;
  ProjectState loaded;
  EXPECT_NE(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  // Nothing has been saved under this name yet. The same state is used for every failed load in
  // this test, so each one must set its own reason over the last.
  EXPECT_EQ(loaded.lastFailure, StoreFailure::kFileMissing);
  EXPECT_NE(loaded.LoadStore(nullptr, kKey), 0);
  EXPECT_EQ(loaded.lastFailure, StoreFailure::kNoName);

  ProjectState saved;
  Populate(saved, sandbox.projectName, kKey);
  ASSERT_EQ(saved.SaveStore(), 0);
  {
    FaultPlatform faults;
    // The file is there with its full content but cannot be read, which must not be reported as
    // missing.
    faults.unreadableSuffix = ".usr";
    EXPECT_NE(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
    EXPECT_EQ(loaded.lastFailure, StoreFailure::kFileUnreadable);
  }
  // Just the .usr file is emptied; the others stay as saved, so the reason can only come from this
  // one.
  testing::WriteFileBytes(sandbox.PathOf(".usr"), {});
  EXPECT_NE(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  EXPECT_EQ(loaded.lastFailure, StoreFailure::kFileEmpty);
}

TEST(StoreFiles, AFailedWriteKeepsTheOldFileAndTheChangeFlag) {
  StoreSandbox sandbox;
  ProjectState state;
  Populate(state, sandbox.projectName, kKey);
  ASSERT_EQ(state.SaveStore(), 0);
  // Taken after the first save, so it holds two users and not dave.
  std::vector<uint8_t> usrBefore = testing::ReadFileBytes(sandbox.PathOf(".usr"));
  ASSERT_EQ(state.AppendServerKeyRecord(Server(2, "shop")), 0);
  ASSERT_EQ(state.AppendUserKeyRecord(User(2, 1, "dave")), 0);
  {
    FaultPlatform faults;
    // Writes are counted from 0 within this platform's life, so this picks the first write of the
    // save below.
    faults.failWriteAt = 0;  // the .srv write fails: .usr, later in the order, is not written
    EXPECT_NE(state.SaveStore(), 0);
    EXPECT_EQ(state.lastFailure, StoreFailure::kWrite);
    EXPECT_EQ(faults.replacedPaths.size(), 0u);
  }
  EXPECT_EQ(state.serverKeysChanged, 1);
  // The user table was never reached, yet its flag has to stay set too; the retry below goes by
  // these flags and would otherwise leave dave out of the file.
  EXPECT_EQ(state.userKeysChanged, 1);
  EXPECT_EQ(testing::ReadFileBytes(sandbox.PathOf(".usr")), usrBefore);
  ProjectState loaded;
  ASSERT_EQ(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  // Loaded before the retry, so this sees the old store with one account and two users.
  ExpectPopulated(loaded);
  ASSERT_EQ(state.SaveStore(), 0);
  ASSERT_EQ(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  EXPECT_EQ(loaded.serverKeyCount, 2u);
  EXPECT_EQ(loaded.userKeyCount, 3u);
}

// The process dies after writing a temporary file and before its rename, at
// each of the two table writes: every store file still holds its old or its
// new content, and the store loads.
TEST(StoreFiles, ACrashBetweenWriteAndRenameLeavesOldOrNewFiles) {
  // At 0 the process dies with .srv not yet renamed, so both tables are old. At 1 the new .srv is
  // in place and .usr is still old.
  for (int crashAt = 0; crashAt < 2; ++crashAt) {
    StoreSandbox sandbox;
    ProjectState state;
    Populate(state, sandbox.projectName, kKey);
    ASSERT_EQ(state.SaveStore(), 0);
    ASSERT_EQ(state.AppendServerKeyRecord(Server(2, "shop")), 0);
    ASSERT_EQ(state.AppendUserKeyRecord(User(2, 1, "dave")), 0);
    {
      FaultPlatform faults;
      faults.crashBeforeRenameAt = crashAt;
      EXPECT_NE(state.SaveStore(), 0);
      // Shows that the save failed at the chosen point and not for some earlier reason.
      EXPECT_TRUE(faults.crashed);
    }
    // A new process: the leftover temporary file is ignored.
    ProjectState restarted;
    ASSERT_EQ(restarted.LoadStore(sandbox.projectName.c_str(), kKey), 0)
        << crashAt << ": " << StoreFailureName(restarted.lastFailure);
    // With the crash at 1 the store is mixed: account 2 is there, its user dave is not. Since .srv
    // goes first, a crash leaves an account without users rather than users without their account.
    EXPECT_EQ(restarted.serverKeyCount, crashAt == 0 ? 1u : 2u);
    EXPECT_EQ(restarted.userKeyCount, 2u);
    bool leftover = false;
    // Makes sure the temporary file was really lying in the folder while the load above succeeded.
    for (const std::string& name : sandbox.StoreFileNames()) leftover |= name.find(".tmp-crashed") != std::string::npos;
    EXPECT_TRUE(leftover);
  }
}

TEST(StoreFiles, SaveRefusesAnEmptyName) {
  StoreSandbox sandbox;
  ProjectState state;
  // With a record in the table there is something to save, so the missing name is the one reason
  // to refuse.
  ASSERT_EQ(state.AppendServerKeyRecord(Server(1, "bank")), 0);
  EXPECT_NE(state.SaveStore(), 0);
  EXPECT_EQ(state.lastFailure, StoreFailure::kNoName);
  EXPECT_TRUE(sandbox.StoreFiles().empty());
}

TEST(StoreFiles, PathsThatDoNotFitTheirBufferAreNotUsed) {
  StoreSandbox sandbox;
  ProjectState state;
  std::string longName(254, 'p');
  Populate(state, longName, kKey);
  // The application-data folder makes "<folder>\KOVA\<254 characters>.auth" too long.
  EXPECT_NE(state.SaveStore(), 0);
  // The name itself fits its field; it is the folder and the extension around it that make the
  // path too long.
  EXPECT_EQ(state.lastFailure, StoreFailure::kPathTooLong);
  ProjectState loaded;
  EXPECT_NE(loaded.LoadStore(longName.c_str(), kKey), 0);
  EXPECT_EQ(loaded.lastFailure, StoreFailure::kPathTooLong);
  EXPECT_NE(loaded.LoadStore(std::string(255, 'p').c_str(), kKey), 0);
}

// A store path must leave room for the temporary and moved-aside names made
// from it: on Windows those exceed the system's path limit first, and a save
// would write some files and fail on the next.
TEST(StoreFiles, PathsLeaveRoomForTheLongestNameMadeFromThem) {
  StoreSandbox sandbox;
  // The length computed next builds on this folder's size, and an empty folder would put the limit
  // in the wrong place.
  ASSERT_FALSE(sandbox.storeFolder.empty());
  // "<folder><sep><name>.auth" plus the suffix fills the 254 characters exactly.
  const size_t fits = kMaxStorePathLength - platform::kLongestAddedSuffix - sandbox.storeFolder.size() - 1 - 5;
  // The name below is made of length - 8 letters and eight more characters; with a smaller value
  // that unsigned subtraction would wrap round.
  ASSERT_GT(fits, 8u);
  // The longest name that fits and the one a single character longer, so a limit that is off by
  // one fails on one side or the other.
  for (size_t length : {fits, fits + 1}) {
    SCOPED_TRACE(length);
    // Set in the sandbox before the state is filled, because PathOf and the state must use the
    // same name.
    sandbox.projectName = std::string(length - 8, 'q') + sandbox.projectName.substr(0, 8);  // removed with the sandbox
    ProjectState state;
    Populate(state, sandbox.projectName, kKey);
    if (length == fits) {
      ASSERT_EQ(state.SaveStore(), 0) << StoreFailureName(state.lastFailure);
      ProjectState loaded;
      ASSERT_EQ(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0) << StoreFailureName(loaded.lastFailure);
      ExpectPopulated(loaded);
      std::string aside;
      ASSERT_TRUE(platform::CurrentPlatform().MoveAside(sandbox.PathOf(".auth"), &aside));
      // Ties the constant to the name really made: the moved-aside path uses up the limit to the
      // last character. If the suffix grows without kLongestAddedSuffix, this fails.
      EXPECT_EQ(aside.size(), kMaxStorePathLength);
    } else {
      EXPECT_NE(state.SaveStore(), 0);
      EXPECT_EQ(state.lastFailure, StoreFailure::kPathTooLong);
      // The length has to be checked before the first write, or the files with shorter names would
      // already be there.
      EXPECT_TRUE(sandbox.StoreFiles().empty()) << "nothing is touched";
      ProjectState loaded;
      EXPECT_NE(loaded.LoadStore(sandbox.projectName.c_str(), kKey), 0);
      EXPECT_EQ(loaded.lastFailure, StoreFailure::kPathTooLong);
    }
    // The first pass leaves its store files and the moved-aside one, and the second pass expects
    // an empty folder.
    for (const std::string& file : sandbox.StoreFiles()) std::remove(file.c_str());
  }
}

TEST(StoreFiles, StatusReportsCountsAndUnsavedChanges) {
  StoreSandbox sandbox;
  ProjectState state;
  // Starting values that no correct answer here has, so an output left unwritten is noticed.
  uint32_t servers = 9, users = 9;
  uint8_t unsaved = 9;
  EXPECT_EQ(state.GetStoreStatus(&servers, &users, &unsaved), -1) << "no project name";
  // The counts are reset even when the call fails, so a caller does not go on with old numbers.
  EXPECT_EQ(servers, 0u);
  EXPECT_EQ(state.GetStoreStatus(nullptr, &users, &unsaved), -1);
  Populate(state, sandbox.projectName, kKey);
  ASSERT_EQ(state.GetStoreStatus(&servers, &users, &unsaved), 0);
  EXPECT_EQ(servers, 1u);
  EXPECT_EQ(users, 2u);
  // Appending records is enough to count as unsaved; the save below takes it back to 0.
  EXPECT_EQ(unsaved, 1);
  ASSERT_EQ(state.SaveStore(), 0);
  ASSERT_EQ(state.GetStoreStatus(&servers, &users, &unsaved), 0);
  EXPECT_EQ(unsaved, 0);
}

TEST(StoreBlob, ProtectInPlaceNeedsRoomForTheBlob) {
  StoreSandbox sandbox;
  ProjectState state;
  state.SetEntropy(kKey);
  std::vector<uint8_t> buffer(4096, 0x5a);
  uint32_t blobLength = 7;
  // The buffer has 4096 bytes, of which the first 100 are the plaintext; the blob replaces them in
  // the same buffer.
  ASSERT_EQ(state.ProtectStoreBlob(buffer.data(), 4096, 100, &blobLength), 0);
  // The blob is longer than what it protects, so a buffer that just holds the plaintext is not
  // enough.
  ASSERT_GT(blobLength, 100u);
  uint32_t plainLength = 0;
  ASSERT_EQ(state.UnprotectStoreBlob(buffer.data(), blobLength, &plainLength), 0);
  EXPECT_EQ(plainLength, 100u);
  // Index 99 is the last plaintext byte, so the whole length has come back and not just its start.
  EXPECT_EQ(buffer[99], 0x5a);
  // Too small a buffer: success with a blob length of 0, buffer zeroed.
  std::vector<uint8_t> small(120, 0x5a);
  // 120 bytes hold the 100 of plaintext but not the blob made from them.
  ASSERT_EQ(state.ProtectStoreBlob(small.data(), 120, 100, &blobLength), 0);
  // The return value is 0 here as well, so a caller has to test the length before writing the blob
  // to a file.
  EXPECT_EQ(blobLength, 0u);
  EXPECT_EQ(small[0], 0);
}

TEST(StoreBlob, ReadWholeFileRefusesMissingAndEmptyFiles) {
  StoreSandbox sandbox;
  std::unique_ptr<uint8_t[]> buffer;
  // Starts at 5 so that the 0 expected after the failed read must have been written by the call.
  uint32_t size = 5;
  std::string path = (sandbox.root / "f").string();
  EXPECT_EQ(ReadWholeFile(path.c_str(), &buffer, &size), -1);
  EXPECT_EQ(size, 0u);
  testing::WriteFileBytes(path, {});
  // An empty file gives the same -1 as a missing one, so this function alone does not tell the two
  // apart.
  EXPECT_EQ(ReadWholeFile(path.c_str(), &buffer, &size), -1);
  testing::WriteFileBytes(path, {1, 2, 3});
  ASSERT_EQ(ReadWholeFile(path.c_str(), &buffer, &size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(ReadWholeFile(nullptr, &buffer, &size), -1);
}

}  // namespace
}  // namespace kova::project
