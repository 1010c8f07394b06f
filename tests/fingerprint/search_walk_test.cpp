/*
 * Checks the order in which a search visits the index, and the conditions under which a search
 * starts or ends. The walk tests drive WalkStep and SearchStart with plain numbers and need no
 * database; the state of a walk lives in the caller's low, high and direction. The SearchState
 * tests write entries and search fields straight into the shared database, so the refusals can be
 * provoked without a captured finger. A direction of 0 there means that no search is running.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/template_db/template_database.h"
#include "tdb_test_util.h"

namespace kova::fingerprint {
namespace {

// Runs a walk to its end, which WalkStep reports with a negative position. The cursors begin on
// either side of the gap after the start, and direction -1 takes the low side first.
std::vector<int32_t> Walk(int32_t start, int32_t count) {
  int32_t low = start;
  int32_t high = start + 1;
  int32_t direction = -1;
  std::vector<int32_t> visited;
  for (int32_t p; (p = WalkStep(&low, &high, &direction, count)) >= 0;) {
    visited.push_back(p);
    // Ends the loop if a faulty step never returns a negative position.
    if (visited.size() > 100) break;
  }
  return visited;
}

// The walk alternates between the two sides until one runs out, then finishes the other. From 1 of
// 5 it takes 1, 2, 0, and with nothing left below goes on to 3 and 4.
TEST(SearchWalk, VisitingOrder) {
  const struct {
    int32_t start;
    int32_t count;
    std::vector<int32_t> order;
  } cases[] = {
      {0, 3, {0, 1, 2}},
      {2, 3, {2, 1, 0}},
      {1, 3, {1, 2, 0}},
      {1, 5, {1, 2, 0, 3, 4}},
      {3, 5, {3, 4, 2, 1, 0}},
      {2, 5, {2, 3, 1, 4, 0}},
      {0, 1, {0}},
      {0, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.start, c.count), c.order) << c.start << " of " << c.count;
}

TEST(SearchWalk, EveryPositionOnceAndOnlyInsideTheIndex) {
  for (int32_t count = 1; count <= 12; ++count) {
    for (int32_t start = 0; start < count; ++start) {
      std::vector<int32_t> seen(count, 0);
      for (int32_t p : Walk(start, count)) {
        ASSERT_GE(p, 0);
        ASSERT_LT(p, count);
        ++seen[p];
      }
      for (int32_t p = 0; p < count; ++p) EXPECT_EQ(seen[p], 1) << start << " of " << count;
    }
  }
  // An index that shrank under a walk yields nothing beyond its end.
  int32_t low = 7;
  int32_t high = 8;
  int32_t direction = -1;
  std::vector<int32_t> visited;
  for (int32_t p; (p = WalkStep(&low, &high, &direction, 3)) >= 0;) visited.push_back(p);
  EXPECT_EQ(visited, (std::vector<int32_t>{2, 1, 0}));
}

TEST(SearchWalk, StartIsNearestTheKey) {
  const uint8_t keys[] = {10, 20, 30, 40, 50};
  EXPECT_EQ(SearchStart(keys, 5, 30), 2);
  EXPECT_EQ(SearchStart(keys, 5, 5), 0);
  EXPECT_EQ(SearchStart(keys, 5, 60), 3);  // the last mid; the walk covers the rest
  EXPECT_EQ(SearchStart(keys, 5, 41), 3);
  const uint8_t one[] = {7};
  // With a single key the start is 0, however far the wanted value lies from it.
  EXPECT_EQ(SearchStart(one, 1, 200), 0);
  EXPECT_EQ(SearchStart(one, 1, 0), 0);
}

class SearchState : public testing::CleanDatabase {
 protected:
  // These tests fill the index without payloads, blocks or handles, so the count is set to 0
  // before the base class clears the database.
  void TearDown() override {
    Tdb().count = 0;
    CleanDatabase::TearDown();
  }
};

TEST_F(SearchState, NothingBeforeAStartAndNothingOnAnEmptyDatabase) {
  int32_t score = 0;
  uint32_t user = 0;
  uint32_t length = 0;
  uint8_t buffer[16];
  EXPECT_EQ(FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length), 15);
  EXPECT_EQ(FingerprintStartSearch(1), 15);
}

TEST_F(SearchState, StartWithoutServerNameIs18AndLeavesNoSearch) {
  TemplateDatabase& db = Tdb();
  db.index = {testing::MakeEntry(1, 1, 0)};
  db.count = 1;
  // Pretends that a search is running, so the 0 expected below shows that the failed start ended
  // it. The entry's server was never added, which gives the 18.
  db.searchDirection = -1;
  db.searchGeneration = db.generation;
  EXPECT_EQ(FingerprintStartSearch(1), 18);
  EXPECT_EQ(db.searchDirection, 0);
}

TEST_F(SearchState, AReplacedProbeEndsTheSearch) {
  TemplateDatabase& db = Tdb();
  db.index = {testing::MakeEntry(1, 1, 0), testing::MakeEntry(2, 1, 1)};
  db.count = 2;
  db.searchServerId = 1;
  db.searchLow = 0;
  db.searchHigh = 1;
  db.searchDirection = -1;
  db.searchGeneration = db.generation;
  // Until this call the fields describe a running search over two entries, so the 15 below comes
  // from the replaced probe and not from a missing start.
  MarkProbeReplaced();
  int32_t score = 0;
  uint32_t user = 0;
  uint32_t length = 0;
  uint8_t buffer[16];
  EXPECT_EQ(FingerprintSearchNext(&score, &user, buffer, sizeof buffer, &length), 15);
  // Nothing was walked: the cursors are where the search left them.
  EXPECT_EQ(db.searchLow, 0);
  EXPECT_EQ(db.searchHigh, 1);
  EXPECT_EQ(db.searchDirection, 0);
}

}  // namespace
}  // namespace kova::fingerprint
