// At library unload the save must not call the scanner driver (on Windows
// it runs under the loader lock): the thinning offset of its threshold scan
// then comes from the operating system's generator.
#include <filesystem>

#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

int driverCalls = 0;

int32_t FXISOSCAN_CALL Init() { return ++driverCalls, 0; }
int32_t FXISOSCAN_CALL Release() { return ++driverCalls, 0; }
int32_t FXISOSCAN_CALL DeviceInfo(FXISOSCAN_DEVICE_INFO*) { return ++driverCalls, 0; }
int32_t FXISOSCAN_CALL Random(uint8_t* out, int32_t length) {
  ++driverCalls;
  for (int32_t i = 0; i < length; ++i) out[i] = 0x11;
  return 0;
}
int32_t FXISOSCAN_CALL Language(int32_t) { return ++driverCalls, 0; }
int32_t FXISOSCAN_CALL Grab(uint8_t*, int32_t, int32_t, FXISOSCAN_IMAGE_SIZE*, const char*, int32_t*, int32_t) {
  return ++driverCalls, 1;
}
int32_t FXISOSCAN_CALL LastImage(uint8_t*, int32_t*, int32_t*, int32_t) { return ++driverCalls, 1; }

const DriverFunctions kCountingDriver = {Init, Release, DeviceInfo, Random, Language, Grab, LastImage};

class UnloadRandom : public testing::ScriptedDatabase {
 protected:
  void SetUp() override {
    ScriptedDatabase::SetUp();
    SetDriverForTesting(&kCountingDriver);
    driverCalls = 0;
  }
  void TearDown() override {
    SetDriverForTesting(nullptr);
    fingerprint::SetTemplateDatabaseUnloading(false);
    ScriptedDatabase::TearDown();
  }
};

TEST_F(UnloadRandom, OffsetFromTheScannerExceptAtUnload) {
  EXPECT_EQ(DrawScanOffset(201, ScanRandom::kScanner), 4u * 0x11);
  EXPECT_GT(driverCalls, 0);
  driverCalls = 0;
  EXPECT_LE(DrawScanOffset(201, ScanRandom::kOperatingSystem), 4u * 255);
  EXPECT_EQ(driverCalls, 0);
  EXPECT_EQ(DrawScanOffset(200, ScanRandom::kScanner), 0u);
  EXPECT_EQ(driverCalls, 0);
}

TEST_F(UnloadRandom, ASaveAtUnloadDrawsNothingFromTheDriver) {
  for (uint32_t user = 1; user <= 201; ++user) ASSERT_EQ(Enrol(user, 5, user), 0);
  const std::string path = (std::filesystem::temp_directory_path() / "kova-unload-random.auth").string();
  const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                           1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  driverCalls = 0;
  fingerprint::SetTemplateDatabaseUnloading(true);
  ASSERT_EQ(fingerprint::SaveTemplateDatabase(key, path), 0);
  EXPECT_EQ(driverCalls, 0);
  // An ordinary save takes its offset from the scanner.
  fingerprint::SetTemplateDatabaseUnloading(false);
  Tdb().lowerThreshold = 0;
  ASSERT_EQ(fingerprint::SaveTemplateDatabase(key, path), 0);
  EXPECT_GT(driverCalls, 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kova::fingerprint

namespace kova::fingerprint {
namespace {

// The offset only matters once a scan thins out. Many small servers in a
// large database must not cost one driver cycle each on every save.
TEST_F(UnloadRandom, OnlyAThinningScanDrawsItsOffset) {
  for (uint32_t server = 1; server <= 300; ++server) ASSERT_EQ(Enrol(1, server, server, "Shop"), 0);
  driverCalls = 0;
  ASSERT_EQ(RecomputeThresholds(ScanRandom::kScanner), 0);
  EXPECT_EQ(driverCalls, 0);

  // One server large enough to thin out draws once per scan.
  ASSERT_EQ(ClearDatabase(), 0);
  for (uint32_t user = 1; user <= 201; ++user) ASSERT_EQ(Enrol(user, 5, user), 0);
  driverCalls = 0;
  int32_t max = 0;
  int64_t comparisons = 0;
  ASSERT_EQ(ServerScan(5, &max, &comparisons, ScanRandom::kScanner), 0);
  const int perDraw = driverCalls;
  EXPECT_GT(perDraw, 0);
  ASSERT_EQ(RecomputeThresholds(ScanRandom::kScanner), 0);
  EXPECT_EQ(driverCalls, 2 * perDraw);
}

}  // namespace
}  // namespace kova::fingerprint
