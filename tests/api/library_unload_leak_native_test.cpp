// A host that loads, uses and unloads the library leaves nothing allocated
// behind: after dlclose the library's memory is unreachable, so whatever it
// did not release is a leak LeakSanitizer reports. A host that loads and
// unloads the library repeatedly would otherwise leak each time. The use runs
// in a child process (the project lock and the unload are per process); the
// test skips without LeakSanitizer or without the scanner driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kova/kova.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "support/store_sandbox.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOVA_TEST_HAS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KOVA_TEST_HAS_LSAN 1
#endif
#ifdef KOVA_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace kova {
namespace {

using OpenProjectFunction = int32_t(KOVA_CALL*)(const char*, const uint8_t*);
using CreateNewKeyFunction = int32_t(KOVA_CALL*)(const char*, int32_t, const char*, KeyBuffer*);
using StoreUserKeyFunction = int32_t(KOVA_CALL*)(const char*, const char*, const KeyBuffer*);
using GetNumAccountsFunction = int32_t(KOVA_CALL*)(uint32_t*);

const uint8_t kKey[16] = {9, 9, 9};
constexpr int kChildPassed = 42;
constexpr int kChildLeaked = 43;

std::string ProgramFolder() {
  std::string module;
  if (!platform::ModulePath(&module)) return {};
  return module.substr(0, module.find_last_of('/'));
}

template <typename Function>
Function Find(platform::LibraryHandle library, const char* name) {
  return reinterpret_cast<Function>(platform::FindFunction(library, name));
}

// The host: two load/use/unload rounds (the second finds what the first left
// on disk), then a leak check of everything now unreachable.
TEST(LibraryUnloadLeakChild, DISABLED_LoadUseUnload) {
#ifdef KOVA_TEST_HAS_LSAN
  std::string name;
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    if (arg.rfind("--kova-project=", 0) == 0) name = arg.substr(15);
  }
  ASSERT_FALSE(name.empty());
  for (int round = 0; round < 2; ++round) {
    platform::LibraryHandle library =
        platform::LoadLibraryByPath(platform::PathInFolder(ProgramFolder(), "libkova.so"));
    ASSERT_NE(library, nullptr);
    auto openProject = Find<OpenProjectFunction>(library, "KOVAAuthenticator_OpenProject");
    auto createNewKey = Find<CreateNewKeyFunction>(library, "KOVA_Server_CreateNewKey");
    auto storeUserKey = Find<StoreUserKeyFunction>(library, "KOVA_Server_StoreUserKey");
    auto getNumAccounts = Find<GetNumAccountsFunction>(library, "KOVAAuthenticator_GetNumAccounts");
    ASSERT_TRUE(openProject && createNewKey && storeUserKey && getNumAccounts);
    ASSERT_EQ(openProject(name.c_str(), kKey), KOVA_STATUS_OK);
    const std::string account = "bank" + std::to_string(round);
    KeyBuffer created{};
    ASSERT_EQ(createNewKey(account.c_str(), KOVA_KEY_SHARED_SECRET, "2040-01-01T00:00:00.000Z", &created),
              KOVA_STATUS_OK);
    KeyBuffer userKey{};
    userKey.length = 32;
    ASSERT_EQ(storeUserKey(account.c_str(), "alice", &userKey), KOVA_STATUS_OK);
    uint32_t accounts = 0;
    ASSERT_EQ(getNumAccounts(&accounts), KOVA_STATUS_OK);
    platform::CloseLibrary(library);
  }
  const bool leaked = __lsan_do_recoverable_leak_check() != 0;
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : (leaked ? kChildLeaked : kChildPassed));
#endif
}

TEST(LibraryUnloadLeak, ALoadUseUnloadCycleLeavesNothingAllocated) {
#ifndef KOVA_TEST_HAS_LSAN
  GTEST_SKIP() << "built without LeakSanitizer";
#else
  testing::StoreSandbox sandbox;
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  if (!platform::CurrentPlatform().FileExists(platform::PathInFolder(folder, platform::DriverFileName()))) {
    GTEST_SKIP() << "no scanner driver beside the test program";
  }
  std::string module;
  ASSERT_TRUE(platform::ModulePath(&module));
  // Leak detection on in the child whatever this run was given.
  const std::string command = "ASAN_OPTIONS=detect_leaks=1 " + module +
                              " --gtest_also_run_disabled_tests"
                              " --gtest_filter=LibraryUnloadLeakChild.DISABLED_LoadUseUnload"
                              " --kova-project=" +
                              sandbox.projectName;
  const int status = std::system(command.c_str());
  const int code = (status >> 8) & 0xff;
  EXPECT_NE(code, kChildLeaked) << "LeakSanitizer found what the library left after dlclose (report above)";
  EXPECT_EQ(code, kChildPassed) << command;
#endif
}

}  // namespace
}  // namespace kova
