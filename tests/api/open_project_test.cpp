// KOVAAuthenticator_OpenProject: its steps and trace lines, the creation
// path, and the safe forms around it.
#include <gtest/gtest.h>

#include <cstring>

#include "api/open_project_support.h"
#include "kova/kova.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/unload_save.h"
#include "support/fault_platform.h"

namespace kova::api {
namespace {

using project::Project;
using project::ProjectState;
using testing::FakeServices;
using testing::StoreSandbox;
using testing::TraceReader;

// Checks the steps of one OpenProject call through the trace: a new project, a second open, and
// failures at successive points. The place where the trace ends shows how far a call got, and the
// sandbox's file list shows whether it left anything behind. The fake services decide which step
// fails and supply a predictable random sequence, so the template key can be checked by value.
const uint8_t kKey[16] = {0xc0, 0xff, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

class OpenProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetProjectForTesting();
    FakeServices::Install();
  }
  void TearDown() override {
    testing::ResetProjectForTesting();
    SetOpenProjectServicesForTesting(nullptr);
  }
  int32_t Open(const uint8_t* key = kKey) { return KOVAAuthenticator_OpenProject(sandbox.projectName.c_str(), key); }
  std::string Srv() const { return sandbox.PathOf(".srv"); }
  std::string Usr() const { return sandbox.PathOf(".usr"); }

  StoreSandbox sandbox;
};

TEST_F(OpenProjectTest, ANewProjectGetsACompleteStoreAndSixTraceLines) {
  TraceReader trace;
  ASSERT_EQ(Open(), KOVA_STATUS_OK);
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected(testing::kCreatedSteps));
  EXPECT_TRUE(platform::CurrentPlatform().FileExists(Srv()));
  EXPECT_TRUE(platform::CurrentPlatform().FileExists(Usr()));
  EXPECT_EQ(project::projectOpen, 1u);
  EXPECT_STREQ(Project().projectName, sandbox.projectName.c_str());
  EXPECT_EQ(Project().templateDbKey[0], 1) << "drawn from the random source";
  // The key is 32 bytes made from two draws of 16, and the fake keeps counting between them, so
  // the last byte is 32.
  EXPECT_EQ(Project().templateDbKey[31], 32);
  uint32_t servers, users;
  // Starts at 1 so that the 0 expected below must have been written by GetStoreStatus.
  uint8_t unsaved = 1;
  ASSERT_EQ(Project().GetStoreStatus(&servers, &users, &unsaved), 0);
  EXPECT_EQ(unsaved, 0);
}

TEST_F(OpenProjectTest, ASecondOpenLoadsTheStoreWithFiveTraceLines) {
  ASSERT_EQ(Open(), KOVA_STATUS_OK);
  uint8_t firstKey[32];
  // Copied out because the second open fills Project() again.
  std::memcpy(firstKey, Project().templateDbKey, 32);
  TraceReader trace;
  ASSERT_EQ(Open(), KOVA_STATUS_OK);
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected(testing::kLoadedSteps));
  EXPECT_EQ(std::memcmp(Project().templateDbKey, firstKey, 32), 0) << "no fresh template key";
  EXPECT_EQ(project::lastRequestNonce[0], 0);
}

// A failing step still writes its own line, since the line comes before the result is known. The
// trace therefore ends with the name of the step that failed.
TEST_F(OpenProjectTest, FailingStepsEndTheTraceAndReturn500) {
  struct Case {
    const char* what;
    bool genuine;
    int32_t engine;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"driver not genuine", false, 0, {"Start", "Test Genuinity"}},
      {"engine does not start", true, 20, {"Start", "Test Genuinity", "FxISO_Init"}},
  };
  for (const Case& c : cases) {
    FakeServices::genuine = c.genuine;
    FakeServices::engineResult = c.engine;
    TraceReader trace;
    EXPECT_EQ(Open(), KOVA_STATUS_INTERNAL) << c.what;
    EXPECT_EQ(trace.NewLines(), TraceReader::Expected(c.steps)) << c.what;
    // Both steps come before the store is touched, so the sandbox must hold no files at all.
    EXPECT_TRUE(sandbox.StoreFiles().empty()) << c.what;
  }
  EXPECT_EQ(project::projectOpen, 0u);
}

// A current directory that does not fit the trace's 200-character buffer is
// replaced by a placeholder, never written cut short.
TEST_F(OpenProjectTest, ACurrentDirectoryThatDoesNotFitGetsAPlaceholder) {
  // Reports failure with an empty buffer, as for a directory too long for it.
  struct NoDirectory : testing::FaultPlatform {
    bool CurrentDirectory(char* buffer, size_t size) override {
      if (size > 0) buffer[0] = '\0';
      return false;
    }
  } platform;
  TraceReader trace;
  ASSERT_EQ(Open(), KOVA_STATUS_OK);
  std::vector<std::string> expected;
  // Written out here instead of taken from Expected(), so the placeholder's exact text is checked
  // independently of that helper.
  for (const std::string& step : testing::kCreatedSteps) expected.push_back("x86: (current directory unavailable), " + step);
  EXPECT_EQ(trace.NewLines(), expected);
}

TEST_F(OpenProjectTest, ARandomHalfThatCannotBeDrawnFailsTheCreation) {
  // Fails the first draw only, which must be enough to end the creation even though a second draw
  // would succeed.
  FakeServices::randomFailuresLeft = 1;
  TraceReader trace;
  EXPECT_EQ(Open(), KOVA_STATUS_INTERNAL);
  // "Create files" is traced before the key is drawn, so it appears although no store file is
  // written.
  EXPECT_EQ(trace.NewLines(), TraceReader::Expected({"Start", "Test Genuinity", "FxISO_Init", "Read files",
                                                     "Create files"}));
  // Only the lock file beside the store, which stays.
  EXPECT_EQ(sandbox.StoreFileNames(), std::vector<std::string>{sandbox.projectName + ".lock"});
}

TEST_F(OpenProjectTest, NamesThatAreNotPlainFileStemsTouchNothing) {
  // Covers path parts, characters Windows does not allow in file names, a control character, and
  // Windows device names, which stay reserved in any letter case and with an extension. The
  // 255-character name is one longer than the longest accepted, checked at the end.
  const std::string names[] = {"",        std::string(255, 'a'), "..",     "a/b",      "a\\b",    "C:x",
                               "..\\up",  "tab\there",           "CON",    "nul.txt",  "com1",    "LPT9.srv",
                               "a*b",     "what?",               "q\"uote"};
  for (const std::string& name : names) {
    TraceReader trace;
    EXPECT_EQ(KOVAAuthenticator_OpenProject(name.c_str(), kKey), KOVA_STATUS_INTERNAL) << name;
    // The name is refused after "Start" and before "Test Genuinity", so no service is asked about
    // a bad name.
    EXPECT_EQ(trace.NewLines(), TraceReader::Expected({"Start"})) << name;
  }
  // A null name and a null key return the same status as a bad name.
  EXPECT_EQ(KOVAAuthenticator_OpenProject(nullptr, kKey), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(KOVAAuthenticator_OpenProject("fine", nullptr), KOVA_STATUS_INTERNAL);
  EXPECT_EQ(project::projectOpen, 0u);
  EXPECT_TRUE(project::IsPlainFileStem(std::string(254, 'a').c_str()));
  // A dot inside a name is accepted; it is ".." that is refused above.
  EXPECT_TRUE(project::IsPlainFileStem("Default.v2"));
}

}  // namespace
}  // namespace kova::api
