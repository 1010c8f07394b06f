// The engine's capture over the real virtual driver: each driver result
// arrives as the capture code the capture policy expects, and the prompt
// reaches the scanner.
#include <gtest/gtest.h>

#include "driver/driver_fixture.h"
#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/engine_adapter/engine_state.h"
#include "synth/image_io.h"

namespace kova::testing {
namespace {

class DriverCapture : public DriverSettingsTest {
 protected:
  void SetUp() override {
    DriverSettingsTest::SetUp();
    fingerprint::SetDriverForTesting(nullptr);
    fingerprint::EngineStateForTesting() = fingerprint::EngineState{};
    ASSERT_EQ(fingerprint::EngineStart(), 0);
    ASSERT_NE(fingerprint::LoadedDriver(), nullptr);
  }
  int32_t Capture(int32_t minimum, const char* prompt = "Bank of Test") {
    quality_ = -1;
    return fingerprint::EngineCapture(fingerprint::kModeVerification, prompt, minimum, 6, &quality_);
  }
  int32_t quality_ = -1;
};

TEST_F(DriverCapture, SyntheticFingerIsCapturedAndExtracted) {
  Set("SOURCE", "synthetic:11/0");
  ASSERT_EQ(Capture(20), 0);
  EXPECT_GE(quality_, 20);
  EXPECT_EQ(fingerprint::EngineExtract(), 0);
  int32_t count = 0;
  ASSERT_EQ(fingerprint::EngineMinutiaCount(&count), 0);
  EXPECT_GT(count, 10);
  EXPECT_EQ(Status()["prompt"], "Bank of Test");
}

TEST_F(DriverCapture, DriverResultsBecomeCaptureCodes) {
  synth::GrayImage flat{300, 400, std::vector<uint8_t>(300 * 400, 190)};
  const auto path = (scratch_ / "flat.pgm").string();
  ASSERT_TRUE(synth::WriteImageFile(path, flat));
  Set("SOURCE", "files:" + path);
  EXPECT_EQ(Capture(30), 3);   // too poor: grab again
  EXPECT_EQ(Capture(30), 16);  // the list is used up: the capture ended without an image

  const auto spool = scratch_ / "spool";
  std::filesystem::create_directories(spool);
  Set("SOURCE", "spool:" + spool.string());
  EXPECT_EQ(Capture(30), 16);  // nobody put a finger within the timeout

  Set("UNPLUGGED", "1");
  EXPECT_EQ(Capture(30), 100 + FXISOSCAN_ERR_DEVICE);
}

}  // namespace
}  // namespace kova::testing
