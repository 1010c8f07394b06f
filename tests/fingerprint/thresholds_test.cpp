/*
 * Checks how the template database picks its thresholds and how its scans count comparisons. The
 * fixture's tests work on the one shared database behind Tdb(): they write fields straight into
 * it, call AdjustThresholds, PrepareForSave or a scan, and read the fields or out-parameters back.
 * Because that state outlives a call, a test sets the fields it depends on first, and the fixture
 * empties the database afterwards.
 */
#include <gtest/gtest.h>

#include "fingerprint/matching/match_stages.h"
#include "fingerprint/template_db/template_database.h"
#include "tdb_test_util.h"

namespace kova::fingerprint {
namespace {

class Thresholds : public testing::CleanDatabase {
 protected:
  void TearDown() override {
    // Hand-set counts, such as the 2 in the cross scan test, must not reach the base teardown or
    // the next test.
    Tdb().count = 0;
    CleanDatabase::TearDown();
  }
};

TEST_F(Thresholds, AdjustTable) {
  const struct {
    // The rows fit halved sums rounded down: m = 30 gives lower (30 + 25) / 2 = 27, and m = 50
    // gives upper (50 + 75) / 2 = 62. From m = 44 on, lower stays 44. Up to 44, upper is 44 only
    // when k exceeds 10.
    int32_t m;
    int64_t k;
    uint8_t lower;
    uint8_t upper;
    bool changed;
  } cases[] = {
      {30, 5, 27, 0, true},  {50, 0, 44, 62, true},   {90, 0, 44, 75, true},  {20, 11, 25, 44, true},
      {20, 10, 0, 0, false}, {25, 11, 25, 44, true},  {26, 0, 25, 0, true},   {43, 11, 34, 44, true},
      {44, 11, 44, 44, true}, {44, 10, 44, 0, true},  {45, 0, 44, 60, true},  {74, 0, 44, 74, true},
      {75, 0, 44, 75, true}, {0, 0, 0, 0, false},     {-5, 100, 25, 44, true},
  };
  for (const auto& c : cases) {
    TemplateDatabase& db = Tdb();
    // Zeroed for each row, so a 0 / 0 result counts as no change and leaves dirty at 0.
    db.lowerThreshold = 0;
    db.upperThreshold = 0;
    db.dirty = 0;
    ASSERT_EQ(AdjustThresholds(c.m, c.k), 0);
    EXPECT_EQ(db.lowerThreshold, c.lower) << c.m << "/" << c.k;
    EXPECT_EQ(db.upperThreshold, c.upper) << c.m << "/" << c.k;
    EXPECT_EQ(db.dirty, c.changed ? 1u : 0u) << c.m << "/" << c.k;
  }
}

TEST_F(Thresholds, StoredValuesChangeOnlyWhenANewNonZeroOneDiffers) {
  TemplateDatabase& db = Tdb();
  db.lowerThreshold = 44;
  db.upperThreshold = 62;
  ASSERT_EQ(AdjustThresholds(50, 3), 0);  // the same 44 / 62
  EXPECT_EQ(db.dirty, 0u);
  // The new lower differs: both are stored, the zero upper included.
  ASSERT_EQ(AdjustThresholds(30, 3), 0);
  EXPECT_EQ(db.lowerThreshold, 27);
  EXPECT_EQ(db.upperThreshold, 0);
  EXPECT_EQ(db.dirty, 1u);
}

TEST_F(Thresholds, PrepareForSaveOfAnEmptyDatabase) {
  TemplateDatabase& db = Tdb();
  db.activeThreshold = 60;
  ASSERT_EQ(PrepareForSave(ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(db.activeThreshold, 44);
  EXPECT_EQ(db.sortMode, kByQualityByte);
  db.lowerThreshold = 50;
  db.upperThreshold = 70;
  ASSERT_EQ(PrepareForSave(ScanRandom::kOperatingSystem), 0);
  // A stored lower threshold replaces the default of 44; the upper 70 plays no part.
  EXPECT_EQ(db.activeThreshold, 50);
}

TEST_F(Thresholds, CrossScanAtMax75ComparesNothing) {
  TemplateDatabase& db = Tdb();
  db.index = {testing::MakeEntry(1, 7, 0), testing::MakeEntry(2, 7, 1)};
  db.count = 2;
  int32_t max = 75;
  int64_t comparisons = 0;
  ASSERT_EQ(CrossScan(9, 7, 0, 2, 1, &max, &comparisons), 0);
  EXPECT_EQ(comparisons, 0);
  // Below 75 it counts the entries of the server except the skipped user.
  max = 0;
  // User 1 is skipped, which leaves the entry of user 2.
  ASSERT_EQ(CrossScan(1, 7, 0, 2, 1, &max, &comparisons), 0);
  EXPECT_EQ(comparisons, 1);
  // An end beyond the index is cut at count.
  comparisons = 0;
  ASSERT_EQ(CrossScan(9, 7, 0, 1000, 1, &max, &comparisons), 0);
  EXPECT_EQ(comparisons, 2);
}

TEST(ScanOffset, DrawnOnlyBeyond200Entries) {
  for (uint32_t n : {0u, 1u, 156u, 200u}) {
    EXPECT_EQ(DrawScanOffset(n, ScanRandom::kScanner), 0u) << n;
    EXPECT_EQ(DrawScanOffset(n, ScanRandom::kOperatingSystem), 0u) << n;
  }
  // The sum of four random bytes.
  for (int i = 0; i < 20; ++i) EXPECT_LE(DrawScanOffset(201, ScanRandom::kOperatingSystem), 4u * 255u);
}

TEST_F(Thresholds, ServerScanOfNoEntries) {
  // Starts at 9 to prove that the scan itself writes the zeros.
  int32_t max = 9;
  int64_t comparisons = 9;
  ASSERT_EQ(ServerScan(1, &max, &comparisons, ScanRandom::kOperatingSystem), 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(comparisons, 0);
}

}  // namespace
}  // namespace kova::fingerprint
