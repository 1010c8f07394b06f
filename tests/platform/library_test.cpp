// Loading libraries by full path, and the checked load that judges a file's
// bytes and loads that same file. The scanner driver built beside the tests
// serves as the library.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace kova::platform {
namespace {

namespace fs = std::filesystem;

// Folder of the running test program, where the build also puts the driver.
fs::path Folder() {
  std::string folder;
  EXPECT_TRUE(HostExecutableFolder(&folder));
  return fs::path(folder);
}

// Gives each test its own copy of the driver, so that a file can be renamed or swapped without
// touching the one the other tests load.
class CheckedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock count in the name keeps runs from meeting in the same folder.
    scratch_ = fs::temp_directory_path() /
               ("kova-library-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(scratch_);
    copy_ = scratch_ / DriverFileName();
    fs::copy_file(Folder() / DriverFileName(), copy_);
  }
  void TearDown() override {
    // Passing an error code keeps remove_all from throwing when a file cannot be deleted.
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
  fs::path scratch_, copy_;
};

TEST(Library, HostFolderHoldsTheTestProgramAndTheDriver) {
  const fs::path folder = Folder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_TRUE(fs::exists(folder / DriverFileName()));
  // One separator is put between the parts: "a", the separator and "b" make three characters.
  EXPECT_EQ(PathInFolder("a", "b").size(), 3u);
}

TEST(Library, OnlyFullPathsAreLoaded) {
  // A bare name would leave the choice of file to the system's search path, so it is refused even
  // though the driver exists.
  EXPECT_EQ(LoadLibraryByPath(DriverFileName()), nullptr);
  EXPECT_EQ(LoadLibraryByPath(""), nullptr);
  LibraryHandle library = LoadLibraryByPath((Folder() / DriverFileName()).string());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(FindFunction(library, "FXISOSCAN_InitScanner"), nullptr);
  EXPECT_EQ(FindFunction(library, "NoSuchFunction"), nullptr);
  CloseLibrary(library);
}

TEST_F(CheckedLibrary, JudgeSeesTheWholeFileAndDecides) {
  size_t seen = 0;
  LibraryHandle library = nullptr;
  // The comma expression stores the size first and then returns false, the verdict that refuses
  // the file.
  EXPECT_EQ(LoadCheckedLibrary(copy_.string(), [&](const uint8_t*, size_t n) { return seen = n, false; }, &library),
            CheckedLoad::kRefused);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(seen, fs::file_size(copy_));
  ASSERT_EQ(LoadCheckedLibrary(copy_.string(), [](const uint8_t*, size_t) { return true; }, &library),
            CheckedLoad::kLoaded);
  EXPECT_NE(FindFunction(library, "FXISOSCAN_GetRandom"), nullptr);
  CloseLibrary(library);
}

TEST_F(CheckedLibrary, MissingFileAndRelativePath) {
  LibraryHandle library = nullptr;
  auto yes = [](const uint8_t*, size_t) { return true; };
  EXPECT_EQ(LoadCheckedLibrary((scratch_ / "absent.lib").string(), yes, &library), CheckedLoad::kMissing);
  // A relative path is a failed load, not a missing file, although the judge would accept it.
  EXPECT_EQ(LoadCheckedLibrary(DriverFileName(), yes, &library), CheckedLoad::kLoadFailed);
  EXPECT_EQ(library, nullptr);
}

TEST_F(CheckedLibrary, FileSwappedAfterTheCheckIsNotLoaded) {
  // While the bytes are being judged, something tries to put another file
  // under the name. Either the platform prevents it, or the load is refused.
  bool swapped = false;
  const fs::path moved = scratch_ / "moved.bin";
  auto judge = [&](const uint8_t*, size_t) {
    std::error_code ec;
    // The rename fails where the platform keeps the judged file locked; swapped then stays false
    // and the load must succeed.
    fs::rename(copy_, moved, ec);
    if (!ec) {
      // The file put back has the same bytes, so comparing content could not reveal the swap.
      fs::copy_file(moved, copy_, ec);
      swapped = !ec;
    }
    // Accepts in both cases, so a refusal can only come from the loader itself.
    return true;
  };
  LibraryHandle library = nullptr;
  const CheckedLoad outcome = LoadCheckedLibrary(copy_.string(), judge, &library);
  if (swapped) {
    EXPECT_EQ(outcome, CheckedLoad::kLoadFailed);
    EXPECT_EQ(library, nullptr);
  } else {
    EXPECT_EQ(outcome, CheckedLoad::kLoaded);
    CloseLibrary(library);
  }
}

}  // namespace
}  // namespace kova::platform
