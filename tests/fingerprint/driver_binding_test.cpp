// The driver beside the host executable: judged by its digest before it is
// loaded, loaded by full path, and then used through the library's scanner
// access (serial number, random draw, unplugged scanner).
#include "fingerprint/scanner/driver_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/settings.h"
#include "crypto/sha256.h"
#include "driver/driver_fixture.h"
#include "fingerprint/scanner/driver_check.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/scanner/scanner.h"
#include "kova/kova.h"

namespace kova::testing {
namespace {

namespace fs = std::filesystem;

// EXPECT is used because ASSERT needs a function that returns void. A failed folder lookup
// therefore fails the test, but a path is still returned.
fs::path BuiltDriver() {
  std::string folder;
  EXPECT_TRUE(platform::HostExecutableFolder(&folder));
  return fs::path(platform::PathInFolder(folder, platform::DriverFileName()));
}

// Binary mode keeps the bytes exactly as they are on disk, which the digest depends on. A file
// that cannot be opened yields the digest of empty input, not an error.
std::string HexDigest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint8_t digest[32];
  crypto::Sha256(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
  static const char* hex = "0123456789abcdef";
  std::string text;
  // The high half of each byte comes first, so 0xA5 becomes "a5" and the whole digest 64
  // lower-case digits.
  for (uint8_t b : digest) text += hex[b >> 4], text += hex[b & 15];
  return text;
}

// The loaded driver, the random pool and the settings outlive a single test, so they are reset
// around each one. Without that, a driver loaded by one test would break the checks for a null
// LoadedDriver in the next.
class DriverBinding : public DriverSettingsTest {
 protected:
  void SetUp() override {
    DriverSettingsTest::SetUp();
    fingerprint::UnloadDriverForTesting();
    fingerprint::ResetRandomPoolForTesting();
  }
  void TearDown() override {
    platform::SetEnvironmentValue("KOVA_TRUSTED_DRIVER_DIGESTS", nullptr);
    // The reload must follow the change to the variable; the other way round the settings would
    // keep this test's digests.
    ReloadSettingsForTesting();
    fingerprint::UnloadDriverForTesting();
    fingerprint::ResetRandomPoolForTesting();
    DriverSettingsTest::TearDown();
  }
  // A copy of the built driver with bytes appended: still loadable, but no
  // longer the file that was built.
  fs::path AlteredCopy() {
    const fs::path folder = scratch_ / "planted";
    fs::create_directories(folder);
    // The copy keeps the driver's file name because LoadDriverFromFolder is given only a folder.
    // copy_file throws if the target exists, so this helper can run once per scratch folder.
    const fs::path copy = folder / platform::DriverFileName();
    fs::copy_file(BuiltDriver(), copy);
    // The temporary stream is closed at the end of the statement, so the added bytes are in the
    // file before anyone computes its digest.
    std::ofstream(copy, std::ios::binary | std::ios::app) << "tampered";
    return copy;
  }
};

TEST_F(DriverBinding, BuiltDriverIsTrustedAndLoads) {
  EXPECT_EQ(fingerprint::JudgeDriverFile(BuiltDriver().string()), fingerprint::DriverVerdict::kTrusted);
  // Judging a file does not load it.
  EXPECT_EQ(fingerprint::LoadedDriver(), nullptr);
  ASSERT_EQ(fingerprint::LoadDriver(), fingerprint::kDriverLoaded);
  ASSERT_NE(fingerprint::LoadedDriver(), nullptr);
  EXPECT_EQ(fingerprint::LoadDriver(), fingerprint::kDriverLoaded);  // once per process
  EXPECT_TRUE(fingerprint::DriverFilesAreGenuine(BuiltDriver().parent_path().string()));
}

TEST_F(DriverBinding, AlteredDriverIsNeverLoaded) {
  const fs::path copy = AlteredCopy();
  EXPECT_EQ(fingerprint::JudgeDriverFile(copy.string()), fingerprint::DriverVerdict::kUntrusted);
  EXPECT_FALSE(fingerprint::DriverFilesAreGenuine(copy.parent_path().string()));
  // The refusal has its own code, and the null driver afterwards shows that the file was turned
  // down without staying loaded.
  EXPECT_EQ(fingerprint::LoadDriverFromFolder(copy.parent_path().string()), fingerprint::kDriverUntrusted);
  EXPECT_EQ(fingerprint::LoadedDriver(), nullptr);
}

TEST_F(DriverBinding, MissingDriverIsReported) {
  const fs::path empty = scratch_ / "empty";
  fs::create_directories(empty);
  EXPECT_EQ(fingerprint::JudgeDriverFile((empty / platform::DriverFileName()).string()),
            fingerprint::DriverVerdict::kMissing);
  // This call returns only a bool, so a missing file and an altered one look the same here; the
  // verdict and the load code tell them apart.
  EXPECT_FALSE(fingerprint::DriverFilesAreGenuine(empty.string()));
  EXPECT_EQ(fingerprint::LoadDriverFromFolder(empty.string()), fingerprint::kDriverMissing);
  EXPECT_EQ(fingerprint::LoadedDriver(), nullptr);
}

TEST_F(DriverBinding, InstallationSettingAddsTrustedDigests) {
  const fs::path copy = AlteredCopy();
  const std::string digest = HexDigest(copy);
  const std::string upper = [&] {
    std::string u = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
    // pass through unchanged.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  // Malformed entries are passed over; the good one counts, in either case.
  ASSERT_TRUE(platform::SetEnvironmentValue("KOVA_TRUSTED_DRIVER_DIGESTS",
                                            ("1234, " + digest.substr(1) + "x ;" + upper).c_str()));
  // The list just set mixes commas, semicolons and spaces. "1234" is too short, the second entry
  // has 64 characters but ends in x, which is no hex digit, and the third is the real digest in
  // upper case. The new value counts only after this reload.
  ReloadSettingsForTesting();
  EXPECT_EQ(fingerprint::JudgeDriverFile(copy.string()), fingerprint::DriverVerdict::kTrusted);
  EXPECT_EQ(fingerprint::LoadDriverFromFolder(copy.parent_path().string()), fingerprint::kDriverLoaded);
  EXPECT_NE(fingerprint::LoadedDriver(), nullptr);

  // With 63 of the 64 digits the entry must not count as a prefix match. The verdict goes back to
  // untrusted although the driver was loaded a moment ago, so it depends on the file and the
  // settings, not on what is loaded.
  ASSERT_TRUE(platform::SetEnvironmentValue("KOVA_TRUSTED_DRIVER_DIGESTS", digest.substr(0, 63).c_str()));
  ReloadSettingsForTesting();
  EXPECT_EQ(fingerprint::JudgeDriverFile(copy.string()), fingerprint::DriverVerdict::kUntrusted);
}

TEST_F(DriverBinding, RealDriverServesSerialAndRandomBytes) {
  Set("SERIAL", "000012AB000000000000000000000000");
  ASSERT_EQ(fingerprint::LoadDriver(), fingerprint::kDriverLoaded);
  ASSERT_EQ(fingerprint::EngineStart(), 0);
  char out[33];
  ASSERT_EQ(KOVAAuthenticator_GetScannerSN(out, sizeof out), KOVA_STATUS_OK);
  // The serial comes back with its byte pairs in reverse order: 12 AB near the front ends up as
  // AB12 at the end. The two zero pairs that stood before it do not appear.
  EXPECT_STREQ(out, "000000000000000000000000AB12");
  uint8_t a[16], b[16];
  ASSERT_EQ(fingerprint::ScannerRandom16(a), 0);
  ASSERT_EQ(fingerprint::ScannerRandom16(b), 0);
  // Two draws of 16 random bytes are equal by chance about once in 2^128, so a match would mean
  // repeated output.
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

TEST_F(DriverBinding, UnpluggedScannerGivesInitFailuresAndNoSerial) {
  Set("UNPLUGGED", "1");
  ASSERT_EQ(fingerprint::LoadDriver(), fingerprint::kDriverLoaded);
  // Starting the engine succeeds without a scanner; the fault shows only when the device is used,
  // as 100 plus the driver's error code.
  ASSERT_EQ(fingerprint::EngineStart(), 0);
  uint8_t bytes[16];
  EXPECT_EQ(fingerprint::ScannerRandom16(bytes), 100 + FXISOSCAN_ERR_DEVICE);
  // The marker text proves that a failed call leaves the caller's buffer alone.
  char out[33] = "untouched";
  EXPECT_EQ(KOVAAuthenticator_GetScannerSN(out, sizeof out), KOVA_STATUS_NOT_FOUND);
  EXPECT_STREQ(out, "untouched");
  uint8_t random[16];
  EXPECT_EQ(KOVAAuthenticator_GetTrueRandom(random), KOVA_STATUS_OK);  // from the OS generator
}

}  // namespace
}  // namespace kova::testing
