// The fingerprint operations end to end: the real engine, captures from the
// virtual scanner driver beside the test program, synthetic fingers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/template_db/template_database.h"
#include "fingerprint/template_db/template_db_file.h"
#include "platform/environment.h"

namespace kova::fingerprint {
namespace {

const uint8_t kKey[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8,
                          9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8};

class DriverOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path none = std::filesystem::temp_directory_path() / "kova-tdb-no-driver-settings.conf";
    Set("CONFIG", none.string().c_str());
    Set("CAPTURE_TIMEOUT_MS", "200");
    Set("UNPLUGGED", "0");
    if (EngineStart() != 0 || (LoadedDriver() == nullptr && LoadDriver() != kDriverLoaded)) {
      GTEST_SKIP() << "the engine or the scanner driver is not available";
    }
    (void)ClearDatabase();
  }
  void TearDown() override {
    (void)ClearDatabase();
    for (const char* key : {"CONFIG", "CAPTURE_TIMEOUT_MS", "UNPLUGGED", "SOURCE"}) Set(key, nullptr);
  }
  static void Set(const char* key, const char* value) {
    platform::SetEnvironmentValue((std::string("FXISOSCAN_") + key).c_str(), value);
  }
  // The next grabs show this finger.
  static void Touch(int finger, int impression) {
    char source[48];
    std::snprintf(source, sizeof source, "synthetic:%d/%d", finger, impression);
    Set("SOURCE", source);
  }
  static std::vector<uint8_t> PayloadOf(uint32_t user) { return std::vector<uint8_t>(32, static_cast<uint8_t>(user)); }
  static int32_t Enrol(uint32_t user, int finger) {
    Touch(finger, 0);
    const std::vector<uint8_t> payload = PayloadOf(user);
    // A clean impression reads 100: the entry keeps that enrolment quality,
    // and every verification asks a capture of 100.
    return FingerprintEnrol(user, 5, "Bank", payload.data(), 32);
  }
  static int32_t Verify(uint32_t user, int finger, int impression) {
    Touch(finger, impression);
    uint8_t buffer[64];
    uint32_t length = 0;
    const int32_t result = FingerprintVerify(user, 5, buffer, sizeof buffer, &length);
    if (result == 0) {
      EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), PayloadOf(user));
    }
    return result;
  }
};

TEST_F(DriverOperations, GenuineVerifiesImpostorDoesNotSearchNamesTheUser) {
  for (uint32_t user = 1; user <= 3; ++user) {
    ASSERT_EQ(Enrol(user, static_cast<int>(user)), 0) << user;
    EXPECT_EQ(Tdb().index[FindEntry(user, 5)].enrolmentQuality, 100) << user;
  }
  // Matching accuracy is the engine's to test; here a genuine finger must
  // get through at least one of a few impressions, and no impostor at all.
  int verifying[4] = {};
  for (int user = 1; user <= 3; ++user) {
    for (int impression = 1; impression <= 4 && verifying[user] == 0; ++impression) {
      const int32_t result = Verify(static_cast<uint32_t>(user), user, impression);
      // 16: this impression never reaches the minimum quality.
      ASSERT_TRUE(result == 0 || result == 7 || result == 16) << result;
      if (result == 0) verifying[user] = impression;
    }
    EXPECT_NE(verifying[user], 0) << "finger " << user;
    for (int other = 1; other <= 3; ++other) {
      if (other == user) continue;
      EXPECT_NE(Verify(static_cast<uint32_t>(user), other, 0), 0) << user << " by " << other;
    }
  }
  if (verifying[3] == 0) return;

  // A search names user 3 for one of its impressions, and never anyone else.
  bool named = false;
  for (int impression = 0; impression <= 4; ++impression) {
    Touch(3, impression);
    if (FingerprintStartSearch(5) != 0) continue;
    int32_t score = 0;
    uint32_t user = 0;
    uint8_t buffer[64];
    uint32_t length = 0;
    while (FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length) == 0) {
      EXPECT_EQ(user, 3u) << impression;
      EXPECT_GE(score, 44);
      named |= user == 3;
    }
  }
  EXPECT_TRUE(named);

  // Saved and loaded, the real templates still verify.
  std::vector<uint8_t> file;
  ASSERT_EQ(TemplateDbEncode(kKey, &file, ScanRandom::kOperatingSystem), 0);
  ASSERT_EQ(ClearDatabase(), 0);
  uint32_t count = 0;
  ASSERT_EQ(TemplateDbDecode(kKey, file.data(), file.size(), &count), 0) << TemplateDbLastError();
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Verify(3, 3, verifying[3]), 0);
  EXPECT_NE(Verify(3, 1, 0), 0);
}

TEST_F(DriverOperations, NoFingerEndsTheCaptureWithoutAProbe) {
  ASSERT_EQ(Enrol(1, 1), 0);
  Set("SOURCE", "files:");  // nothing to show
  uint8_t buffer[64];
  uint32_t length = 0;
  const int32_t result = FingerprintVerify(1, 5, buffer, sizeof buffer, &length);
  EXPECT_NE(result, 0);
  EXPECT_NE(result, 7);
  EXPECT_FALSE(Tdb().probe.valid);
}

}  // namespace
}  // namespace kova::fingerprint
