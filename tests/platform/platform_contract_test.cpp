// The contract every platform implementation keeps; it runs against the one
// that was built (under Wine: the real Windows data protection and folders).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "support/store_sandbox.h"

namespace kova::platform {
namespace {

using testing::StoreSandbox;

const uint8_t kEntropyA[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Differs from kEntropyA in the last byte alone, 17 instead of 16, so an implementation that
// ignored the end of the entropy would be caught.
const uint8_t kEntropyB[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};

// Repeatable test data: byte i is i * 7 + 3 cut to eight bits, so the data starts 3, 10, 17 and
// repeats only after 256 bytes.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(PlatformProtection, RoundTripsAtEverySizeAroundTheBlock) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  // 15, 16 and 17 lie around the 16-byte cipher block, where padding errors show; 70000 goes past
  // what a 16-bit length can hold.
  for (size_t n : {1u, 15u, 16u, 17u, 36u, 1000u, 70000u}) {
    std::vector<uint8_t> data = Bytes(n), blob, plain;
    ASSERT_TRUE(os.Protect(data.data(), data.size(), kEntropyA, &blob)) << n;
    // A blob carries more than the data, so a result of the same size would mean that nothing was
    // added to check it by.
    EXPECT_GT(blob.size(), n);
    ASSERT_TRUE(os.Unprotect(blob.data(), blob.size(), kEntropyA, &plain)) << n;
    EXPECT_EQ(plain, data) << n;
  }
}

TEST(PlatformProtection, BlobProtectedWithOneEntropyDoesNotOpenWithAnother) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::vector<uint8_t> data = Bytes(100), blob, plain;
  ASSERT_TRUE(os.Protect(data.data(), data.size(), kEntropyA, &blob));
  EXPECT_FALSE(os.Unprotect(blob.data(), blob.size(), kEntropyB, &plain));
  uint8_t zero[16] = {};
  // Entropy of zeros must not work as a wildcard that opens any blob.
  EXPECT_FALSE(os.Unprotect(blob.data(), blob.size(), zero, &plain));
}

TEST(PlatformProtection, DamagedOrCutBlobIsRefused) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::vector<uint8_t> data = Bytes(64), blob, plain;
  ASSERT_TRUE(os.Protect(data.data(), data.size(), kEntropyA, &blob));
  // Both layouts end with the ciphertext and its tag: flip bytes there, and
  // cut the blob short. (Windows leaves some header fields of its blob
  // outside the tag, so the header is not damaged here.)
  for (size_t at : {blob.size() - 1, blob.size() - 20, blob.size() - 40}) {
    std::vector<uint8_t> damaged = blob;
    // Flips a single bit in a fresh copy, so each round tests one damaged place.
    damaged[at] ^= 0x01;
    EXPECT_FALSE(os.Unprotect(damaged.data(), damaged.size(), kEntropyA, &plain)) << at;
  }
  EXPECT_FALSE(os.Unprotect(blob.data(), blob.size() - 1, kEntropyA, &plain));
  EXPECT_FALSE(os.Unprotect(blob.data(), 0, kEntropyA, &plain));
  // Nothing is protected from no data: both layers refuse it alike.
  EXPECT_FALSE(os.Protect(data.data(), 0, kEntropyA, &blob));
}

TEST(PlatformProtection, SameDataGivesDifferentBlobs) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::vector<uint8_t> data = Bytes(32), first, second;
  ASSERT_TRUE(os.Protect(data.data(), data.size(), kEntropyA, &first));
  ASSERT_TRUE(os.Protect(data.data(), data.size(), kEntropyA, &second));
  // Equal blobs would reveal that the same data was sealed twice, so something in each blob has to
  // vary from call to call.
  EXPECT_NE(first, second);
}

TEST(PlatformFiles, ReadWholeFileTellsMissingEmptyAndContent) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  auto in = [&](const char* name) { return (sandbox.root / name).string(); };
  std::vector<uint8_t> content;
  EXPECT_EQ(os.ReadWholeFile(in("absent"), &content), FileRead::kMissing);
  // A missing folder counts as a missing file, not as an unreadable one.
  EXPECT_EQ(os.ReadWholeFile((sandbox.root / "no-folder" / "absent").string(), &content), FileRead::kMissing);
  testing::WriteFileBytes(in("empty"), {});
  // Empty has its own result, so a caller can tell a file without content from one that is not
  // there.
  EXPECT_EQ(os.ReadWholeFile(in("empty"), &content), FileRead::kEmpty);
  testing::WriteFileBytes(in("full"), Bytes(5000));
  ASSERT_EQ(os.ReadWholeFile(in("full"), &content), FileRead::kOk);
  EXPECT_EQ(content, Bytes(5000));
  // A folder is there but is not a readable file.
  EXPECT_EQ(os.ReadWholeFile(sandbox.root.string(), &content), FileRead::kUnreadable);
}

TEST(PlatformFiles, ReplaceFileCreatesAndReplacesWithoutLeavingTemporaries) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::filesystem::path folder = sandbox.root / "replace";
  std::filesystem::create_directories(folder);
  std::string path = (folder / "target").string();
  ASSERT_TRUE(os.ReplaceFile(path, Bytes(10).data(), 10));
  EXPECT_EQ(testing::ReadFileBytes(path), Bytes(10));
  // The second content is shorter on purpose: writing over the old file in place would leave 7 of
  // its 10 bytes behind.
  ASSERT_TRUE(os.ReplaceFile(path, Bytes(3).data(), 3));
  EXPECT_EQ(testing::ReadFileBytes(path), Bytes(3));
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  // The target alone remains; a temporary file left by either replacement would raise the count.
  EXPECT_EQ(entries, 1u);
  // No folder to write into: fails, nothing is created.
  std::string nowhere = (sandbox.root / "missing" / "f").string();
  EXPECT_FALSE(os.ReplaceFile(nowhere, Bytes(3).data(), 3));
  EXPECT_FALSE(os.FileExists(nowhere));
}

TEST(PlatformFiles, MoveAsideKeepsContentUnderNewUniqueNames) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::string path = (sandbox.root / "p.srv").string();
  std::vector<std::string> moved;
  for (int i = 0; i < 3; ++i) {
    // The size changes with each round, 20, 21 and 22 bytes, so a mix-up between the moved files
    // would show in the content.
    testing::WriteFileBytes(path, Bytes(20 + i));
    std::string newPath;
    ASSERT_TRUE(os.MoveAside(path, &newPath));
    EXPECT_FALSE(os.FileExists(path));
    EXPECT_EQ(testing::ReadFileBytes(newPath), Bytes(20 + i));
    // rfind with position 0 matches only at the start, so this tests that the old path is a prefix
    // of the new one.
    EXPECT_EQ(newPath.rfind(path, 0), 0u) << "stays in the folder, named after the file";
    moved.push_back(newPath);
  }
  // The same name is moved aside three times in quick succession, so a name built from a coarse
  // clock alone would collide here.
  EXPECT_NE(moved[0], moved[1]);
  EXPECT_NE(moved[1], moved[2]);
  // The last round already moved the file away, so there is nothing left to move.
  EXPECT_FALSE(os.MoveAside(path, nullptr));
}

TEST(PlatformFolders, AppDataFolderExistsAndFoldersCanBeCreatedTwice) {
  StoreSandbox sandbox;
  Platform& os = CurrentPlatform();
  std::string base;
  ASSERT_TRUE(os.AppDataFolder(&base));
  EXPECT_TRUE(std::filesystem::is_directory(base));
  // Only the native build takes the folder from the sandbox; elsewhere the system decides, and the
  // test asks just that it exists.
  if (testing::IsNative()) {
    EXPECT_EQ(base, (sandbox.root / "data").string());
  }
  std::string folder = (sandbox.root / "made").string();
  EXPECT_TRUE(os.CreateFolder(folder));
  // A folder that already exists is a success, so callers need not check for it first.
  EXPECT_TRUE(os.CreateFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::string file = (sandbox.root / "plain-file").string();
  testing::WriteFileBytes(file, Bytes(1));
  // The name exists but belongs to a file, which must not pass as an existing folder.
  EXPECT_FALSE(os.CreateFolder(file));
}

TEST(PlatformProcess, CurrentDirectoryRefusesABufferTooSmall) {
  Platform& os = CurrentPlatform();
  char buffer[4096];
  ASSERT_TRUE(os.CurrentDirectory(buffer, sizeof buffer));
  size_t length = std::strlen(buffer);
  ASSERT_GT(length, 0u);
  char small[4096];
  // strlen leaves out the terminator, so a buffer of length bytes is exactly one too small.
  EXPECT_FALSE(os.CurrentDirectory(small, length));
  EXPECT_TRUE(os.CurrentDirectory(small, length + 1));
  EXPECT_STREQ(small, buffer);
}

TEST(PlatformProcess, ModulePathNamesThisProgram) {
  std::string path;
  ASSERT_TRUE(ModulePath(&path));
  // The name of the test executable is part of this check; renaming the build target breaks it.
  EXPECT_NE(path.find("kova_platform_tests"), std::string::npos) << path;
  EXPECT_TRUE(CurrentPlatform().FileExists(path));
}

TEST(PlatformProcess, TraceFileIsFixedOnWindowsAndASettingElsewhere) {
  if (testing::IsNative()) {
    StoreSandbox sandbox;
    const std::string configured = (sandbox.root / "trace.txt").string();
    EXPECT_EQ(TraceFilePath(configured), configured);
    // An empty setting falls back to the state folder, which the sandbox redirects.
    EXPECT_EQ(TraceFilePath(""), (sandbox.root / "state" / "KOVA" / "DEBUG.txt").string());
  } else {
    // The setting is ignored here: a different path still yields the fixed one.
    EXPECT_EQ(TraceFilePath("D:\\elsewhere.txt"), "C:\\DEBUG.txt");
  }
}

}  // namespace
}  // namespace kova::platform
