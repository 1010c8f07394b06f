// OpenProject and the store: what the creation path may and may not touch,
// switching projects, the open project after a failed open, the unload save, and a
// store reopened by a new process.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "api/open_project_support.h"
#include "common/library_lock.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "kova/kova.h"
#include "project/project_state.h"
#include "project/unload_save.h"
#include "support/fault_platform.h"

namespace kova::api {
namespace {

using project::Project;
using project::ProjectState;
using testing::FakeServices;
using testing::StoreSandbox;
using testing::TraceReader;

// Runs KOVAAuthenticator_OpenProject and the automatic open against real store files in a sandbox.
// Results are judged by the returned status, by the trace lines, and by loading the files into a
// separate ProjectState, so the tables in memory cannot hide what reached the disk. Failures come
// from a FaultPlatform that lives in an inner block around the one open it should affect. The
// reopening test starts this same binary as a child process, which runs the disabled test at the
// end and reports through its exit code.
const uint8_t kKey[16] = {0xc0, 0xff, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
// The fourteen bytes not listed are zero. The first byte already differs from kKey, so this is a
// wrong key for a store written under kKey.
const uint8_t kOtherKey[16] = {0xde, 0xad};

// Builds a record for AppendServerKeyRecord, which changes the tables in memory and leaves the
// store unsaved. Tests use it when they need a pending change without going through an export that
// saves.
project::ServerKeyRecord Account(int32_t id, const char* name) {
  project::ServerKeyRecord r;
  r.id = id;
  std::strcpy(r.accountName, name);
  r.keyLength = 3;
  r.key[0] = 1;
  return r;
}

class OpenProjectStoreTest : public ::testing::Test {
 protected:
  // Install also puts the fakes' values back to their defaults, so a failure armed by one test
  // does not reach the next.
  void SetUp() override {
    testing::ResetProjectForTesting();
    FakeServices::Install();
  }
  // Lets the project go while the sandbox still exists: the fixture's members are destroyed after
  // TearDown.
  void TearDown() override {
    testing::ResetProjectForTesting();
    SetOpenProjectServicesForTesting(nullptr);
  }
  int32_t Open(const std::string& name, const uint8_t* key = kKey) {
    return KOVAAuthenticator_OpenProject(name.c_str(), key);
  }
  // Loads a project's store into a separate state.
  static int Load(const std::string& name, const uint8_t* key, ProjectState* state) {
    // Goes straight to LoadStore, so a refused key comes back as a non-zero result instead of
    // leading into the creation path.
    return state->LoadStore(name.c_str(), key);
  }

  StoreSandbox sandbox;
};

TEST_F(OpenProjectStoreTest, AWrongKeyCreatesANewStoreAndMovesTheOldFilesAside) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);
  ASSERT_EQ(Project().SaveStore(), 0);
  // Read after SaveStore, so these bytes hold the account and can be matched against the files
  // moved aside.
  std::vector<uint8_t> oldSrv = testing::ReadFileBytes(sandbox.PathOf(".srv"));
  std::vector<uint8_t> oldUsr = testing::ReadFileBytes(sandbox.PathOf(".usr"));

  TraceReader trace;
  ASSERT_EQ(Open(sandbox.projectName, kOtherKey), KOVA_STATUS_OK);
  // The trace includes "Create files": a wrong key is not reported as an error but starts a new
  // store and returns OK.
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected(testing::kCreatedSteps));
  EXPECT_EQ(Project().serverKeyCount, 0u) << "the new project starts from empty tables";

  std::vector<std::string> aside;
  for (const std::string& file : sandbox.StoreFiles()) {
    // The part after ".aside-" is not known in advance, so the files are found by that marker.
    if (file.find(".aside-") != std::string::npos) aside.push_back(file);
  }
  // One each for .srv, .usr and .auth; the .lock file is not moved.
  ASSERT_EQ(aside.size(), 3u);
  bool srvKept = false, usrKept = false;
  for (const std::string& file : aside) {
    std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
    // The name test binds to the byte comparison before |= collects the result, so one matching
    // file is enough whatever the order of the list. The .auth file is not compared here; the load
    // under the old key further down covers it.
    srvKept |= file.find(".srv.aside-") != std::string::npos && bytes == oldSrv;
    usrKept |= file.find(".usr.aside-") != std::string::npos && bytes == oldUsr;
  }
  EXPECT_TRUE(srvKept);
  EXPECT_TRUE(usrKept);

  // The old files still open with the right key once given their names back.
  ProjectState fresh;
  // This has to come before the renames, which put the old files over the new store.
  ASSERT_EQ(Load(sandbox.projectName, kOtherKey, &fresh), 0) << "the new store is complete";
  for (const std::string& file : aside) {
    for (const char* extension : {".srv", ".usr", ".auth"}) {
      if (file.find(std::string(extension) + ".aside-") != std::string::npos) {
        // Replaces the new file of that name. A name containing ".srv.aside-" goes back to the
        // project's .srv path.
        std::filesystem::rename(file, sandbox.PathOf(extension));
      }
    }
  }
  ProjectState old;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &old), 0);
  EXPECT_EQ(old.serverKeyCount, 1u);
}

// A creation path that cannot write its new store leaves the old one exactly
// as it was, under its own names: the next open with the right key loads it.
TEST_F(OpenProjectStoreTest, ACreationThatCannotWriteLeavesTheOldStoreInPlace) {
  // One row is one fault. A failWriteAt of -1 leaves the writes alone, so rows that fail earlier
  // do not mix two causes.
  struct Fault {
    const char* what;
    bool failProtect;
    bool failCreateFolder;
    int failWriteAt;  // 0 .srv, 1 .usr, 2 .auth
  };
  const Fault faultsToTry[] = {
      {"protection refused", true, false, -1},
      {"folder cannot be made", false, true, -1},
      {".srv write fails", false, false, 0},
      {".usr write fails", false, false, 1},
      {".auth write fails", false, false, 2},
  };
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);
  ASSERT_EQ(Project().SaveStore(), 0);
  // Names and contents are both kept: equal names alone would miss a rewritten file, and equal
  // contents alone would miss a renamed one.
  const std::vector<std::string> names = sandbox.StoreFileNames();
  std::vector<std::vector<uint8_t>> contents;
  for (const std::string& file : sandbox.StoreFiles()) contents.push_back(testing::ReadFileBytes(file));

  for (const Fault& fault : faultsToTry) {
    SCOPED_TRACE(fault.what);
    {
      // The block ends the fault before the checks, so reading the files and reopening run without
      // it.
      testing::FaultPlatform faults;
      faults.failProtect = fault.failProtect;
      faults.failCreateFolder = fault.failCreateFolder;
      faults.failWriteAt = fault.failWriteAt;
      EXPECT_EQ(Open(sandbox.projectName, kOtherKey), KOVA_STATUS_INTERNAL);
    }
    EXPECT_EQ(sandbox.StoreFileNames(), names);
    std::vector<std::vector<uint8_t>> now;
    for (const std::string& file : sandbox.StoreFiles()) now.push_back(testing::ReadFileBytes(file));
    EXPECT_EQ(now, contents);

    TraceReader trace;
    // Opening with the right key proves the old store is usable and also leaves the project open
    // again, which gives the next fault the same starting point.
    ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
    EXPECT_EQ(trace.NewLines(), TraceReader::Expected(testing::kLoadedSteps));
    EXPECT_EQ(Project().serverKeyCount, 1u) << "the enrolled accounts are still there";
  }
}

TEST_F(OpenProjectStoreTest, AFileThatCannotBeReadFailsWithoutTouchingAnything) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);
  ASSERT_EQ(Project().SaveStore(), 0);
  std::vector<std::string> before = sandbox.StoreFileNames();
  // Drops the tables in memory, so the open below has to depend on the files.
  testing::ResetProjectForTesting();
  FakeServices::Install();
  {
    testing::FaultPlatform faults;
    faults.unreadableSuffix = ".usr";  // a scanner holding the file
    TraceReader trace;
    EXPECT_EQ(Open(sandbox.projectName), KOVA_STATUS_INTERNAL);
    // The trace ends at "Read files". An unreadable file is neither a missing store nor a wrong
    // key, and going on to "Create files" would move a good store aside.
    EXPECT_EQ(trace.NewLines(), TraceReader::Expected({"Start", "Test Genuinity", "FxISO_Init", "Read files"}));
    // Checked inside the block because the list belongs to the fault object. Empty means that no
    // file was replaced during the open.
    EXPECT_TRUE(faults.replacedPaths.empty());
  }
  EXPECT_EQ(sandbox.StoreFileNames(), before);
  ProjectState check;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &check), 0);
  EXPECT_EQ(check.serverKeyCount, 1u);
}

// A failed OpenProject of another project leaves the open one open, with its
// tables and its templates, and every later save writes it.
TEST_F(OpenProjectStoreTest, AFailedOpenOfAnotherProjectLeavesTheOpenOneOpenAndSavable) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  KeyBuffer out{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_OK);
  // AddServer and FindServer take no project, so the templates live outside the Project() tables.
  // A failed open has to put back both, and the test checks both.
  ASSERT_EQ(fingerprint::AddServer(7, "bank of the open project"), 0);
  ASSERT_EQ(Project().SaveStore(), 0);

  const std::string second = sandbox.projectName + "b";
  const std::string third = sandbox.projectName + "c";
  struct Attempt {
    const char* what;
    std::string name;
    // Sets the fault for this attempt; the folder case needs none because the path itself is the
    // obstacle.
    std::function<void(testing::FaultPlatform&)> arm;
  } attempts[] = {
      // A store that loads its .srv from a folder: refused, nothing created.
      {"a folder as .srv", second, [](testing::FaultPlatform&) {}},
      // No store yet, and the disk is full when the new one is written.
      {"full disk while creating", third, [](testing::FaultPlatform& f) { f.failWriteAt = 0; }},
      {"no folder sync while creating", third, [](testing::FaultPlatform& f) { f.failAfterReplaceAt = 2; }},
  };
  // Makes the second project's .srv a folder with an entry in it, so the path exists but cannot be
  // read as a file.
  std::filesystem::create_directories(sandbox.PathOf("b.srv") + "/x");
  uint8_t serverKeyId = 0;
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    {
      testing::FaultPlatform faults;
      attempt.arm(faults);
      // Each attempt fails at a different point, yet the checks that follow are the same for all
      // of them.
      EXPECT_EQ(Open(attempt.name), KOVA_STATUS_INTERNAL);
    }
    EXPECT_STREQ(Project().projectName, sandbox.projectName.c_str());
    EXPECT_EQ(Project().serverKeyCount, 1u);
    ASSERT_NE(fingerprint::FindServer(7), nullptr) << "the open project's templates are back";
    // Server exports go on saving the open project.
    KeyBuffer user{};
    user.length = 32;
    // Gives a new name per attempt, "user1", "user2" and "user3", so a record stored in an earlier
    // round cannot satisfy the lookup.
    const std::string name = "user" + std::to_string(++serverKeyId);
    ASSERT_EQ(KOVA_Server_StoreUserKey("bank", name.c_str(), &user), KOVA_STATUS_OK);
    ProjectState stored;
    // No SaveStore has run since the export, so finding the user here shows that the export itself
    // wrote the open project's store.
    ASSERT_EQ(Load(sandbox.projectName, kKey, &stored), 0);
    project::ServerKeyRecord bank;
    project::UserKeyRecord found;
    ASSERT_EQ(stored.FindServerKeyRecord("bank", &bank), 0);
    // A user record is looked up by name together with its server's id, which is why the bank
    // record is fetched first.
    EXPECT_EQ(stored.FindUserKeyRecord(name.c_str(), static_cast<uint32_t>(bank.id), &found), 0);
    // And so does a full save, templates included.
    ASSERT_EQ(Project().SaveStore(), 0);
  }
  ProjectState reloaded;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &reloaded), 0);
  EXPECT_NE(fingerprint::FindServer(7), nullptr) << "the .auth file kept the open project's templates";
  // Removes the folder with its entry; std::remove cannot delete a folder that is not empty.
  std::filesystem::remove_all(sandbox.PathOf("b.srv"));
  for (const std::string& file : sandbox.StoreFiles()) {
    // The attempts on the third project may leave files under its name, and they are not part of
    // the sandbox's own project.
    if (file.find(third) != std::string::npos) std::remove(file.c_str());
  }
}

TEST_F(OpenProjectStoreTest, SwitchingProjectsSavesTheOpenOneFirst) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);  // a server export: not saved
  std::string second = sandbox.projectName + "b";
  // The only save of the first project happens inside this call.
  ASSERT_EQ(Open(second), KOVA_STATUS_OK);
  EXPECT_EQ(Project().serverKeyCount, 0u);
  // Project() now holds the second project, so the first one's account can be seen only by loading
  // its files.
  ProjectState first;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &first), 0);
  EXPECT_EQ(first.serverKeyCount, 1u);
  // PathOf appends to the sandbox's project name, so "b.srv" names the second project's file.
  for (const char* ext : {"b.srv", "b.usr", "b.auth"}) std::remove(sandbox.PathOf(ext).c_str());
}

TEST_F(OpenProjectStoreTest, ASwitchWhoseSaveFailsKeepsTheOpenProject) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);
  {
    testing::FaultPlatform faults;
    // The open project is saved before the new one is created, so the first write to fail belongs
    // to that save.
    faults.failWriteAt = 0;
    EXPECT_EQ(Open(sandbox.projectName + "b"), KOVA_STATUS_INTERNAL);
  }
  EXPECT_STREQ(Project().projectName, sandbox.projectName.c_str());
  EXPECT_EQ(Project().serverKeyCount, 1u);
  // The change mark must survive the failed save, or a later save could take the tables for
  // already written.
  EXPECT_EQ(Project().serverKeysChanged, 1);
  EXPECT_FALSE(platform::CurrentPlatform().FileExists(sandbox.PathOf("b.srv")));
  ASSERT_EQ(Project().SaveStore(), 0) << "saves still allowed: nothing was replaced";
}

TEST_F(OpenProjectStoreTest, ASwitchWhoseStatusCannotBeReadKeepsTheOpenProject) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);  // a server export: not saved
  // Any non-zero result means that it is unknown whether templates are unsaved. Switching anyway
  // could lose them, so the open must fail.
  project::SetTemplateDatabaseIsDirtyForTesting([](uint32_t*) -> int32_t { return 7; });
  TraceReader trace;
  EXPECT_EQ(Open(sandbox.projectName + "b"), KOVA_STATUS_INTERNAL);
  // Put back before the checks, so the SaveStore at the end runs with the real query.
  project::SetTemplateDatabaseIsDirtyForTesting(nullptr);
  // The trace stops before "Read files": the switch is refused before the other project's store is
  // looked at.
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected({"Start", "Test Genuinity", "FxISO_Init"}));
  EXPECT_STREQ(Project().projectName, sandbox.projectName.c_str());
  EXPECT_EQ(Project().serverKeyCount, 1u);
  EXPECT_EQ(Project().serverKeysChanged, 1) << "the change is still there to be saved";
  EXPECT_FALSE(platform::CurrentPlatform().FileExists(sandbox.PathOf("b.srv")));
  ASSERT_EQ(Project().SaveStore(), 0);
}

TEST_F(OpenProjectStoreTest, TheUnloadSaveWritesUnsavedChanges) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  ASSERT_EQ(Project().AppendServerKeyRecord(Account(1, "bank")), 0);
  // Called directly, as nothing is unloaded in the test. It writes the pending account and then
  // empties Project(), so the count of 1 below can only come from the files.
  project::SaveAtUnload();
  ProjectState check;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &check), 0);
  EXPECT_EQ(check.serverKeyCount, 1u);
  EXPECT_EQ(Project().serverKeyCount, 0u) << "the records are released";
}

// A second thread is needed because the library lock is recursive: held by the test's own thread,
// it would simply be entered again.
TEST_F(OpenProjectStoreTest, TheUnloadSaveLeavesTheProjectAloneWhileAnotherThreadIsInAnExport) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  KeyBuffer key{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &key), KOVA_STATUS_OK);
  // The process ends while another thread runs an export (holds the lock).
  std::mutex m;
  std::condition_variable changed;
  bool inside = false, finish = false;
  std::thread exporting([&] {
    // Taken before m and kept through the wait below, which gives up only m. The lock therefore
    // stays held until finish is set.
    std::lock_guard<std::recursive_mutex> held(LibraryLock());
    std::unique_lock<std::mutex> wait(m);
    inside = true;
    changed.notify_all();
    changed.wait(wait, [&] { return finish; });
  });
  {
    std::unique_lock<std::mutex> wait(m);
    // The predicate covers a notification sent before this thread starts waiting, as well as a
    // spurious wakeup.
    changed.wait(wait, [&] { return inside; });
  }
  // Both unload calls have to return without waiting for the lock. The other thread lets go only
  // after finish is set further down, so waiting here would hang the test.
  project::SaveAtUnload();
  project::ReleaseAtUnload();
  EXPECT_STREQ(Project().projectName, sandbox.projectName.c_str()) << "nothing released under the export";
  EXPECT_EQ(Project().serverKeyCount, 1u);
  {
    std::lock_guard<std::mutex> wait(m);
    // Set under m so the other thread cannot miss it between testing the predicate and going to
    // sleep.
    finish = true;
  }
  changed.notify_all();
  // Frees the library lock for the next export, and the thread must end before the locals it
  // captured by reference do.
  exporting.join();
  // The export and those after it change the project as it was, and the
  // store keeps everything.
  ASSERT_EQ(KOVA_Server_CreateNewKey("shop", KOVA_KEY_SHARED_SECRET, nullptr, &key), KOVA_STATUS_OK);
  ProjectState check;
  ASSERT_EQ(Load(sandbox.projectName, kKey, &check), 0);
  // "bank" from before the unload calls and "shop" from after them.
  EXPECT_EQ(check.serverKeyCount, 2u);
}

// Runs the automatic open with a known default key in the environment. The project name is changed
// before the base SetUp, so PathOf and the file lists refer to "Default".
class AutoOpenTest : public OpenProjectStoreTest {
 protected:
  void SetUp() override {
    sandbox.projectName = "Default";  // removed with the sandbox
    // The 32 hex digits spell kKey: c0 ff ee, then 01 to 0d.
    testing::SetEnv("KOVA_DEFAULT_PROJECT_KEY", "c0ffee0102030405060708090a0b0c0d");
    OpenProjectStoreTest::SetUp();
  }
  void TearDown() override {
    testing::SetEnv("KOVA_DEFAULT_PROJECT_KEY", "");
    OpenProjectStoreTest::TearDown();
  }
};

TEST_F(AutoOpenTest, OpensDefaultWithTheDefaultKeyOnlyWhileNoProjectIsOpen) {
  ASSERT_EQ(ToInt(AutoOpenProject()), KOVA_STATUS_OK);
  EXPECT_STREQ(Project().projectName, "Default");
  ProjectState check;
  ASSERT_EQ(Load("Default", kKey, &check), 0) << "the setting's key";
  TraceReader trace;
  ASSERT_EQ(ToInt(AutoOpenProject()), KOVA_STATUS_OK);
  // No "Start" line either, so the second call returns before the traced steps begin.
  EXPECT_TRUE(trace.NewLines().empty()) << "a project is open: nothing runs";
}

TEST_F(AutoOpenTest, NeverCreatesOverStoreFilesThatExist) {
  // The store is made under a key other than the setting's. An explicit open with kKey would move
  // it aside and create a new one; the automatic open must refuse instead.
  ASSERT_EQ(Open("Default", kOtherKey), KOVA_STATUS_OK);  // another default key
  std::vector<std::string> before = sandbox.StoreFileNames();
  std::vector<uint8_t> srv = testing::ReadFileBytes(sandbox.PathOf(".srv"));
  // With the project still open, AutoOpenProject would return OK without looking at the store.
  testing::ResetProjectForTesting();
  FakeServices::Install();
  EXPECT_EQ(ToInt(AutoOpenProject()), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(sandbox.StoreFileNames(), before);
  EXPECT_EQ(testing::ReadFileBytes(sandbox.PathOf(".srv")), srv);
  EXPECT_EQ(project::projectOpen, 0u);
  // The failed call above left no project open, so this one does get as far as reading the
  // setting.
  testing::SetEnv("KOVA_DEFAULT_PROJECT_KEY", "not hex");
  EXPECT_EQ(ToInt(AutoOpenProject()), KOVA_STATUS_INTERNAL) << "no key is guessed";
}

// A new process opens the store again: it loads (five trace lines, the same
// template database key) under the same key and is refused under another.
TEST_F(OpenProjectStoreTest, ANewProcessReopensTheStoreWithoutCreatingIt) {
  ASSERT_EQ(Open(sandbox.projectName), KOVA_STATUS_OK);
  const int templateKeyByte = Project().templateDbKey[0];
  // This process lets the project go, so the new one may open it.
  testing::ResetProjectForTesting();
  FakeServices::Install();
  std::string module;
  ASSERT_TRUE(platform::ModulePath(&module));
  std::string keyHex;
  // Two hex digits and the terminator.
  char digits[3];
  for (uint8_t b : kKey) {
    // The leading zero matters because the child reads fixed pairs: 1 has to become "01".
    std::snprintf(digits, sizeof digits, "%02x", b);
    keyHex += digits;
  }
  // The child's argument is name:key:byte, for example a name, then c0ffee01 up to 0d, then 1. The
  // disabled test runs only because the command asks for disabled tests.
  std::string command = module +
                        " --gtest_also_run_disabled_tests --gtest_filter=OpenProjectChild.DISABLED_Reopen"
                        " --kova-child=" +
                        sandbox.projectName + ":" + keyHex + ":" + std::to_string(templateKeyByte);
  int status = std::system(command.c_str());
  // The child exits with 42 once its checks passed; a filter matching no test
  // would exit with 0.
  int exitCode = testing::IsNative() ? (status >> 8) & 0xff : status;
  EXPECT_EQ(exitCode, 42) << command;
  // Nothing was moved aside or created again.
  EXPECT_EQ(sandbox.StoreFileNames(), (std::vector<std::string>{sandbox.projectName + ".auth",
                                                                sandbox.projectName + ".lock",
                                                                sandbox.projectName + ".srv",
                                                                sandbox.projectName + ".usr"}));
}

// Runs only in the child process started by the test above.
TEST(OpenProjectChild, DISABLED_Reopen) {
  std::string argument;
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    // rfind with position 0 tests for a prefix, and 13 is the length of "--kova-child=".
    if (arg.rfind("--kova-child=", 0) == 0) argument = arg.substr(13);
  }
  // Stops here when disabled tests are run by hand without the argument.
  ASSERT_FALSE(argument.empty());
  // The first and last colons separate the three parts, so the project name must not contain one.
  size_t first = argument.find(':'), second = argument.rfind(':');
  std::string name = argument.substr(0, first);
  std::string keyHex = argument.substr(first + 1, second - first - 1);
  int templateKeyByte = std::atoi(argument.substr(second + 1).c_str());
  uint8_t key[16];
  // Pair i starts at character 2 * i: for i = 1 the digits "ff" give 255.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(std::stoi(keyHex.substr(2 * i, 2), nullptr, 16));

  testing::ResetProjectForTesting();
  FakeServices::Install();
  TraceReader trace;
  ASSERT_EQ(KOVAAuthenticator_OpenProject(name.c_str(), key), KOVA_STATUS_OK);
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected(testing::kLoadedSteps));
  EXPECT_EQ(Project().templateDbKey[0], templateKeyByte);
  // Changes a single bit, 0xc0 to 0xc1, so the refusal does not depend on a very different key.
  key[0] ^= 1;
  ProjectState refused;
  // Loaded directly, because OpenProject with a wrong key would move the files aside and break the
  // parent's check of the names.
  EXPECT_NE(refused.LoadStore(name.c_str(), key), 0);
  EXPECT_EQ(refused.lastFailure, project::StoreFailure::kProtection);
  testing::ResetProjectForTesting();
  // std::exit skips TearDown and the destructors of locals, hence the reset just before. A failed
  // ASSERT returns earlier and never reaches the 42.
  std::exit(::testing::Test::HasFailure() ? 1 : 42);
}

}  // namespace
}  // namespace kova::api
