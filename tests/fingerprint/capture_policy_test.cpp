/*
 * Pins the number conversions around a capture, then the state a failed capture leaves behind. The
 * first three tests feed fixed values to the conversions and need no fixture. The last one plants
 * a probe and an index entry in the shared database, lets CaptureFinger fail, and asks the three
 * match stages for a score.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fingerprint/capture/capture.h"
#include "fingerprint/matching/match_stages.h"
#include "fingerprint/capture/probe.h"
#include "platform/environment.h"
#include "tdb_test_util.h"

namespace kova::fingerprint {
namespace {

TEST(CapturePolicy, QualitiesAreRaisedToMultiplesOfTen) {
  const struct {
    int32_t in;
    int32_t out;
  } cases[] = {
      {80, 80}, {81, 90}, {20, 20}, {71, 80}, {70, 70}, {0, 0}, {1, 10}, {99, 100}, {100, 100},
      // Outside 0..100 the value is clamped first instead of wrapping on 8 bits.
      {101, 100}, {255, 100}, {256, 100}, {-5, 0}, {std::numeric_limits<int32_t>::max(), 100},
  };
  // On 8 bits 256 would wrap to 0, so its expected 100 shows that the clamp comes first.
  for (const auto& c : cases) EXPECT_EQ(RaiseQuality(c.in), c.out) << c.in;
}

TEST(CapturePolicy, VerificationMinimumIsWideAndClamped) {
  // What the driver is asked for: one above the enrolment quality, raised.
  const struct {
    int32_t enrolled;
    int32_t sent;
  } cases[] = {
      {80, 90}, {10, 20}, {0, 20}, {19, 20}, {20, 30}, {90, 100},
      // Enrolled at 100: asking for 110 would never be met.
      {100, 100}, {255, 100}, {std::numeric_limits<int32_t>::max(), 100},
  };
  // Two steps are chained: 80 becomes 81 and is raised to 90, while 19 becomes 20 and stays there.
  // The row for 0 shows a floor, as 1 alone would be raised only to 10.
  for (const auto& c : cases) EXPECT_EQ(RaiseQuality(VerificationMinimumQuality(c.enrolled)), c.sent) << c.enrolled;
}

TEST(CapturePolicy, QualityByteIsClampedBeforeScaling) {
  EXPECT_EQ(QualityToByte(100.0f), 255);
  // 50 percent of 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(QualityToByte(50.0f), 127);
  EXPECT_EQ(QualityToByte(0.0f), 0);
  EXPECT_EQ(QualityToByte(150.0f), 255);
  EXPECT_EQ(QualityToByte(-3.0f), 0);
  EXPECT_EQ(QualityToByte(std::nanf("")), 0);
}

// The virtual scanner shows nothing during these tests.
class CaptureProbe : public testing::CleanDatabase {
 protected:
  void SetUp() override {
    // Both values are set before the base SetUp, so whatever that starts already sees them.
    platform::SetEnvironmentValue("FXISOSCAN_SOURCE", "files:");
    platform::SetEnvironmentValue("FXISOSCAN_CAPTURE_TIMEOUT_MS", "50");
    CleanDatabase::SetUp();
  }
  void TearDown() override {
    CleanDatabase::TearDown();
    platform::SetEnvironmentValue("FXISOSCAN_SOURCE", nullptr);
    platform::SetEnvironmentValue("FXISOSCAN_CAPTURE_TIMEOUT_MS", nullptr);
  }
};

TEST_F(CaptureProbe, AFailedCaptureLeavesNoUsableProbe) {
  TemplateDatabase& db = Tdb();
  // The probe is marked valid and one entry exists, so the 15 from the match stages below cannot
  // come from an empty index.
  db.probe.valid = true;
  db.count = 1;
  db.index.assign(1, testing::MakeEntry(1, 1, 0));
  // The 7s are markers: the zeros expected later prove that a failed capture writes all three
  // outputs.
  uint8_t quality = 7;
  uint8_t qualityByte = 7;
  uint8_t stat = 7;
  EXPECT_NE(CaptureFinger("prompt", false, 20, &quality, &qualityByte, &stat), 0);
  EXPECT_FALSE(db.probe.valid);
  EXPECT_EQ(quality, 0);
  EXPECT_EQ(qualityByte, 0);
  EXPECT_EQ(stat, 0);
  int32_t score = 99;
  EXPECT_EQ(MatchFull(0, &score), 15);
  EXPECT_EQ(MatchReduced(0, &score), 15);
  EXPECT_EQ(MatchCompact(0, &score), 15);
  EXPECT_EQ(score, 0);
  db.count = 0;
}

}  // namespace
}  // namespace kova::fingerprint
