/*
 * Checks how a setting is found: in the environment first, then in a file, then the caller's
 * fallback. The fixture writes that file into a sandbox and points the settings code at it, after
 * which GetSetting answers from what it read until the file or folder is set again or a reload is
 * asked for. That state outlives a single test, so setup empties the environment variable and
 * teardown clears the file path.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "project/default_project_key.h"
#include "support/store_sandbox.h"

namespace kova {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = (sandbox.root / "kova.conf").string();
    // An empty variable counts as unset: the file's value still comes through in the tests below.
    testing::SetEnv("KOVA_TRACE_FILE", "");
  }
  void TearDown() override { SetSettingsFileForTesting({}); }
  void Write(const char* text) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
    SetSettingsFileForTesting(file);
  }
  testing::StoreSandbox sandbox;
  std::string file;
};

TEST_F(SettingsTest, ReadsKeyValueLinesAndSkipsCommentsAndNoise) {
  Write("# installation\n"
        "  Default_Project_Key =  00112233445566778899aabbccddeeff  \r\n"
        "trace_file=/var/log/kova trace.txt\n"
        "not a setting\n"
        "\n"
        "empty =\n"
        "last = no newline");
  EXPECT_EQ(GetSetting("default_project_key"), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(GetSetting("trace_file"), "/var/log/kova trace.txt");
  // A key that is present with no value yields the empty string, not the fallback.
  EXPECT_EQ(GetSetting("empty", "fallback"), "");
  EXPECT_EQ(GetSetting("last"), "no newline");
  EXPECT_EQ(GetSetting("missing", "fallback"), "fallback");
}

TEST_F(SettingsTest, TheEnvironmentOverridesTheFile) {
  Write("trace_file = from-file\n");
  EXPECT_EQ(GetSetting("trace_file"), "from-file");
  testing::SetEnv("KOVA_TRACE_FILE", "from-environment");
  EXPECT_EQ(GetSetting("trace_file"), "from-environment");
  testing::SetEnv("KOVA_TRACE_FILE", "");
}

TEST_F(SettingsTest, TheFileIsReadOnce) {
  Write("trace_file = first\n");
  EXPECT_EQ(GetSetting("trace_file"), "first");
  // Written directly, because Write would also set the file again and so drop the value already
  // read.
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fputs("trace_file = second\n", f);
  std::fclose(f);
  EXPECT_EQ(GetSetting("trace_file"), "first");
  ReloadSettingsForTesting();
  EXPECT_EQ(GetSetting("trace_file"), "second");
}

TEST_F(SettingsTest, DefaultProjectKeyIsThirtyTwoHexDigitsOrNothing) {
  uint8_t key[16] = {};
  Write("");
  ASSERT_TRUE(project::DefaultProjectKey(key));  // the build default
  Write("default_project_key = 00112233445566778899aabbccddeeFF\n");
  ASSERT_TRUE(project::DefaultProjectKey(key));
  EXPECT_EQ(key[1], 0x11);
  EXPECT_EQ(key[15], 0xff);
  // Too short (4 digits), too long (34), and 32 characters with a non-digit. Each is refused
  // instead of falling back to the build default.
  for (const char* bad : {"0011", "00112233445566778899aabbccddeeffaa", "g0112233445566778899aabbccddeeff"}) {
    std::string line = "default_project_key = ";
    line.append(bad).append("\n");
    Write(line.c_str());
    EXPECT_FALSE(project::DefaultProjectKey(key)) << bad;
  }
}

// The file is looked for in the folder the caller names, with or without
// its trailing separator, and not at all while no folder is known.
TEST_F(SettingsTest, TheFileIsReadFromTheFolderHandedIn) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fputs("trace_file = beside\n", f);
  std::fclose(f);
  // Static storage lets the lambda below use it without a capture.
  static std::string folder;
  for (const std::string& named : {sandbox.root.string(), sandbox.root.string() + "/"}) {
    folder = named;
    SetSettingsFolderSource([](std::string* path) {
      *path = folder;
      return true;
    });
    EXPECT_EQ(GetSetting("trace_file", "none"), "beside") << named;
  }
  // Expecting "none" means that the value read from the earlier folder is forgotten when the
  // source changes.
  SetSettingsFolderSource([](std::string*) { return false; });
  EXPECT_EQ(GetSetting("trace_file", "none"), "none");
  SetSettingsFolderSource(nullptr);
  EXPECT_EQ(GetSetting("trace_file", "none"), "none");
}

TEST(SettingsFile, LivesBesideTheLibrary) {
  std::string module;
  // Only the module path is checked here: it must be found and be absolute.
  ASSERT_TRUE(platform::ModulePath(&module));
  EXPECT_TRUE(std::filesystem::path(module).is_absolute()) << module;
}

}  // namespace
}  // namespace kova
