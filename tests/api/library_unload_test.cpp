// The product library saves unsaved changes when it is unloaded: a library
// destructor at dlclose natively (the library is unmapped then), the
// process-detach notification on Windows (under the loader lock, so with
// nothing left to load). The library is loaded the way
// a host loads it, and it judges the scanner driver beside this program, so
// the test skips where no driver was built.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kova/kova.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova {
namespace {

using OpenProjectFunction = int32_t(KOVA_CALL*)(const char*, const uint8_t*);
using CreateNewKeyFunction = int32_t(KOVA_CALL*)(const char*, int32_t, const char*, KeyBuffer*);
using StoreUserKeyFunction = int32_t(KOVA_CALL*)(const char*, const char*, const KeyBuffer*);

const uint8_t kKey[16] = {7, 7, 7};

std::string ProgramFolder() {
  std::string module;
  if (!platform::ModulePath(&module)) return {};
  return module.substr(0, module.find_last_of("/\\"));
}

bool LibraryIsMapped(const char* libraryName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(libraryName) != std::string::npos) return true;
  }
  return false;
}

// A host process: loads the library by its full path, opens the project and
// stores two keys. A third store fails to save (a folder stands where the
// .usr file goes) and leaves the user-key table unsaved. The host frees the
// library and ends without running any exit handler: the library's unload
// handling must have saved by then, and natively the library must be gone.
TEST(LibraryUnloadChild, DISABLED_HostExits) {
  std::string name;
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    if (arg.rfind("--kova-project=", 0) == 0) name = arg.substr(15);
  }
  ASSERT_FALSE(name.empty());
  const char* libraryName = testing::IsNative() ? "libkova.so" : "kova.dll";
  platform::LibraryHandle library = platform::LoadLibraryByPath(platform::PathInFolder(ProgramFolder(), libraryName));
  ASSERT_NE(library, nullptr);
  auto openProject =
      reinterpret_cast<OpenProjectFunction>(platform::FindFunction(library, "KOVAAuthenticator_OpenProject"));
  auto createNewKey =
      reinterpret_cast<CreateNewKeyFunction>(platform::FindFunction(library, "KOVA_Server_CreateNewKey"));
  auto storeUserKey =
      reinterpret_cast<StoreUserKeyFunction>(platform::FindFunction(library, "KOVA_Server_StoreUserKey"));
  ASSERT_NE(openProject, nullptr);
  ASSERT_NE(createNewKey, nullptr);
  ASSERT_NE(storeUserKey, nullptr);
  ASSERT_EQ(openProject(name.c_str(), kKey), KOVA_STATUS_OK);
  KeyBuffer created{};
  ASSERT_EQ(createNewKey("bank", KOVA_KEY_SHARED_SECRET, "2040-01-01T00:00:00.000Z", &created), KOVA_STATUS_OK);
  KeyBuffer userKey{};
  userKey.length = 32;
  ASSERT_EQ(storeUserKey("bank", "alice", &userKey), KOVA_STATUS_OK);

  std::string base;
  ASSERT_TRUE(platform::CurrentPlatform().AppDataFolder(&base));
  const std::filesystem::path usr = std::filesystem::path(base) / "KOVA" / (name + ".usr");
  std::filesystem::remove(usr);
  std::filesystem::create_directories(usr / "in-the-way");
  EXPECT_EQ(storeUserKey("bank", "bob", &userKey), KOVA_STATUS_INTERNAL);
  std::filesystem::remove_all(usr);

  platform::CloseLibrary(library);
  if (testing::IsNative()) {
    EXPECT_FALSE(LibraryIsMapped(libraryName)) << "dlclose left the library mapped";
  }
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 42);
}

TEST(LibraryUnload, AHostThatUnloadsTheLibraryHasItsUnsavedChangesSaved) {
  testing::StoreSandbox sandbox;
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  if (!platform::CurrentPlatform().FileExists(platform::PathInFolder(folder, platform::DriverFileName()))) {
    GTEST_SKIP() << "no scanner driver beside the test program";
  }
  std::string module;
  ASSERT_TRUE(platform::ModulePath(&module));
  std::string command = module +
                        " --gtest_also_run_disabled_tests --gtest_filter=LibraryUnloadChild.DISABLED_HostExits"
                        " --kova-project=" +
                        sandbox.projectName;
  int status = std::system(command.c_str());
  EXPECT_EQ(testing::IsNative() ? (status >> 8) & 0xff : status, 42) << command;
  project::ProjectState after;
  ASSERT_EQ(after.LoadStore(sandbox.projectName.c_str(), kKey), 0);
  EXPECT_EQ(after.serverKeyCount, 1u);
  project::ServerKeyRecord account;
  ASSERT_EQ(after.FindServerKeyRecord("bank", &account), 0);
  // The .usr file was written again at the unload, with the table as it was.
  project::UserKeyRecord user;
  EXPECT_EQ(after.userKeyCount, 1u);
  EXPECT_EQ(after.FindUserKeyRecord("alice", static_cast<uint32_t>(account.id), &user), 0);
}

}  // namespace
}  // namespace kova
