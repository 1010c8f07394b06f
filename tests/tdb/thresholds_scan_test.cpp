#include "tdb_fixture.h"

namespace kova::fingerprint {
namespace {

class ThresholdScan : public testing::ScriptedDatabase {};

TEST_F(ThresholdScan, ASingleUserGivesNoComparisons) {
  ASSERT_EQ(Enrol(1, 5, 21), 0);
  ASSERT_EQ(Enrol(1, 6, 21, "Other"), 0);  // the same user at another server
  int32_t max = 9;
  int64_t comparisons = 9;
  ASSERT_EQ(ServerScan(5, &max, &comparisons, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(comparisons, 0);
}

TEST_F(ThresholdScan, TheWorstImpostorSetsTheThresholdsAtSave) {
  for (uint32_t user = 1; user <= 6; ++user) ASSERT_EQ(Enrol(user, 5, 20 + user), 0);
  fake::SetImpostorScore(21, 25, 50);
  ASSERT_EQ(PrepareForSave(ScanRandom::kOperatingSystem), 0);
  const TemplateDatabase& db = Tdb();
  EXPECT_EQ(db.lowerThreshold, 44);
  EXPECT_EQ(db.upperThreshold, 62);
  EXPECT_EQ(db.activeThreshold, 44);
  EXPECT_FALSE(db.probe.valid);  // it held stored entries, not a finger
  EXPECT_NE(db.sortMode, kUnsorted);

  // An enrolment whose finger resembles a user's raises the upper threshold.
  fake::SetImpostorScore(23, 27, 70);
  const int32_t compared = fake::Current().matchCount;
  ASSERT_EQ(Enrol(7, 5, 27), 0);
  EXPECT_GT(fake::Current().matchCount, compared);
  EXPECT_EQ(db.lowerThreshold, 44);
  EXPECT_EQ(db.upperThreshold, 72);
}

TEST_F(ThresholdScan, ALikeFingerStopsTheScanAt75) {
  for (uint32_t user = 1; user <= 30; ++user) ASSERT_EQ(Enrol(user, 5, 20 + user), 0);
  fake::SetImpostorScore(21, 22, 80);
  int32_t max = 0;
  int64_t comparisons = 0;
  ASSERT_EQ(ServerScan(5, &max, &comparisons, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(max, 80);
  EXPECT_LE(comparisons, 29);
}

TEST_F(ThresholdScan, SamplingStartsBeforeEntry59Of200) {
  for (uint32_t user = 1; user <= 200; ++user) ASSERT_EQ(Enrol(user, 5, user), 0);
  int32_t max = 0;
  int64_t comparisons = 0;
  ASSERT_EQ(ServerScan(5, &max, &comparisons, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(max, 10);
  // Entries 0..58 are compared with all after them (10030 comparisons), then
  // every second entry with every second of the rest.
  EXPECT_GT(comparisons, 10030);
  EXPECT_LT(comparisons, 10030 + 141 * 70);
  // All of them: 19900.
}

}  // namespace
}  // namespace kova::fingerprint

namespace kova::fingerprint {
namespace {

// With 46,341 entries the thinning rule's product (n - i) * n passes 2^31:
// computed in 32 bits it would turn negative, the scan would never thin out
// and would make a billion comparisons.
TEST_F(ThresholdScan, ThinningProductsAreComputedIn64Bits) {
  constexpr uint32_t kUsers = 46341;
  const uint8_t payload[1] = {1};
  for (uint32_t user = 1; user <= kUsers; ++user) {
    fake::Queue(Finger(user));
    ASSERT_EQ(FingerprintEnrol(user, 5, "Bank", payload, 1), 0) << user;
  }
  int32_t max = 0;
  int64_t comparisons = 0;
  ASSERT_EQ(ServerScan(5, &max, &comparisons, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(max, 10);
  EXPECT_GT(comparisons, 10000);
  EXPECT_LT(comparisons, 200000);
}

}  // namespace
}  // namespace kova::fingerprint
