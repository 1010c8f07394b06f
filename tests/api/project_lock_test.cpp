// One process at a time has a project open: a second process's OpenProject
// of it fails with 500, says so in the trace and touches nothing, and so
// does its automatic open of "Default". The process that holds the lock
// clears what a killed save left beside the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/open_project.h"
#include "api/open_project_support.h"
#include "kova/kova.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "support/store_sandbox.h"

namespace kova::testing {
namespace {

const uint8_t kKey[16] = {0x10, 0xc4};

std::string ChildArgument() {
  for (const std::string& arg : ::testing::internal::GetArgvs()) {
    if (arg.rfind("--kova-held=", 0) == 0) return arg.substr(12);
  }
  return {};
}

// Runs the child test of this file; its exit code.
int RunChild(const std::string& test, const std::string& argument) {
  std::string module;
  if (!platform::ModulePath(&module)) return -1;
  const std::string command = module + " --gtest_also_run_disabled_tests --gtest_filter=ProjectLockChild.DISABLED_" +
                              test + " --kova-held=" + argument;
  const int status = std::system(command.c_str());
  return IsNative() ? (status >> 8) & 0xff : status;
}

class ProjectLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProjectForTesting();
    FakeServices::Install();
  }
  void TearDown() override {
    ResetProjectForTesting();
    api::SetOpenProjectServicesForTesting(nullptr);
  }
  StoreSandbox sandbox;
};

std::vector<std::vector<uint8_t>> Contents(const StoreSandbox& sandbox) {
  std::vector<std::vector<uint8_t>> contents;
  for (const std::string& file : sandbox.StoreFiles()) contents.push_back(ReadFileBytes(file));
  return contents;
}

TEST_F(ProjectLockTest, ASecondProcessCannotOpenAProjectThatIsOpen) {
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  KeyBuffer out{};
  ASSERT_EQ(KOVA_Server_CreateNewKey("bank", KOVA_KEY_SHARED_SECRET, nullptr, &out), KOVA_STATUS_OK);
  const std::vector<std::string> names = sandbox.StoreFileNames();
  const auto contents = Contents(sandbox);
  EXPECT_EQ(RunChild("OpenWhileHeld", sandbox.projectName), 42);
  EXPECT_EQ(sandbox.StoreFileNames(), names);
  EXPECT_EQ(Contents(sandbox), contents) << "the second process touched the store";

  // Once this process lets go, the other one may open it.
  ResetProjectForTesting();
  FakeServices::Install();
  EXPECT_EQ(RunChild("OpenWhenFree", sandbox.projectName), 42);
  // Reopening in the process that holds it is no conflict.
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  EXPECT_EQ(project::Project().serverKeyCount, 1u);
}

TEST_F(ProjectLockTest, TheAutomaticOpenOfDefaultFollowsTheSameRule) {
  // The store folder of a native sandbox is its own; under Windows "Default"
  // lives in the real application-data folder that other tests use.
  if (!IsNative()) GTEST_SKIP() << "native only";
  ASSERT_EQ(ToInt(api::AutoOpenProject()), KOVA_STATUS_OK);
  EXPECT_EQ(RunChild("AutoOpenWhileHeld", "Default"), 42);
}

TEST(ProjectLockChild, DISABLED_OpenWhileHeld) {
  const std::string name = ChildArgument();
  ASSERT_FALSE(name.empty());
  ResetProjectForTesting();
  FakeServices::Install();
  TraceReader trace;
  EXPECT_EQ(KOVAAuthenticator_OpenProject(name.c_str(), kKey), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected({"Start", "Test Genuinity", "FxISO_Init",
                                                     "Project in use by another process"}));
  EXPECT_EQ(project::projectOpen, 0u);
  std::exit(::testing::Test::HasFailure() ? 1 : 42);
}

TEST(ProjectLockChild, DISABLED_OpenWhenFree) {
  const std::string name = ChildArgument();
  ResetProjectForTesting();
  FakeServices::Install();
  EXPECT_EQ(KOVAAuthenticator_OpenProject(name.c_str(), kKey), KOVA_STATUS_OK);
  EXPECT_EQ(project::Project().serverKeyCount, 1u);
  std::exit(::testing::Test::HasFailure() ? 1 : 42);
}

TEST(ProjectLockChild, DISABLED_AutoOpenWhileHeld) {
  ResetProjectForTesting();
  FakeServices::Install();
  TraceReader trace;
  EXPECT_EQ(ToInt(api::AutoOpenProject()), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(trace.NewLines().back(), TraceReader::Expected({"Project in use by another process"}).front());
  std::exit(::testing::Test::HasFailure() ? 1 : 42);
}

TEST_F(ProjectLockTest, OpenProjectRemovesTheTemporaryFilesOfItsOwnStoreOnly) {
  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  ResetProjectForTesting();
  FakeServices::Install();
  const std::string left[] = {".srv.tmp-0123456789ab", ".usr.tmp-a1b2c3d4e5f6", ".auth.tmp-ffffffffffff"};
  const std::string kept[] = {".srv.tmp-short", ".srv.aside-0123456789ab", ".srvx.tmp-0123456789ab"};
  for (const std::string& suffix : left) WriteFileBytes(sandbox.PathOf(suffix), {1, 2, 3});
  for (const std::string& suffix : kept) WriteFileBytes(sandbox.PathOf(suffix), {4});
  const std::string other = sandbox.storeFolder + platform::CurrentPlatform().PathSeparator() + "x" +
                            sandbox.projectName + ".srv.tmp-0123456789ab";
  WriteFileBytes(other, {5});

  ASSERT_EQ(KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), kKey), KOVA_STATUS_OK);
  for (const std::string& suffix : left) EXPECT_FALSE(platform::CurrentPlatform().FileExists(sandbox.PathOf(suffix)));
  for (const std::string& suffix : kept) EXPECT_TRUE(platform::CurrentPlatform().FileExists(sandbox.PathOf(suffix)));
  EXPECT_TRUE(platform::CurrentPlatform().FileExists(other)) << "another project's file";
  std::remove(other.c_str());
}

}  // namespace
}  // namespace kova::testing
