#include "engine/ridge_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/match_parts.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine {
namespace {

// Horizontal ridges 4 px wide every 8 px (rows 8k .. 8k + 3), on a 200 x 200
// image whose mask is everywhere but the columns from x = 180 on.
struct Stripes {
  Grid<uint8_t> binary{200, 200}, mask{200, 200};
  Stripes() {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) binary.at(x, y) = y % 8 < 4, mask.at(x, y) = x < 180;
  }
};

Minutia At(int x, int y) {
  Minutia m;
  m.x = static_cast<int16_t>(x), m.y = static_cast<int16_t>(y);
  return m;
}

TEST(RidgeCount, CountsTheRidgesBetweenNotTheMinutiaeOwn) {
  Stripes s;
  // From the ridge of rows 8..11 to that of rows 56..59: the ridges of
  // rows 16, 24, 32, 40 and 48 lie between.
  const struct {
    Minutia a, b;
    int ridges;
  } cases[] = {
      {At(50, 9), At(50, 57), 5},   // straight across
      {At(20, 10), At(90, 58), 5},  // slanted: the same ridges
      {At(90, 58), At(20, 10), 5},  // either way round
      {At(20, 10), At(26, 10), 0},  // along its own ridge
      {At(30, 13), At(30, 17), 0},  // the next ridge, within the trimmed ends
      {At(40, 9), At(40, 14), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RidgesBetween(s.binary, s.mask, c.a, c.b), c.ridges) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(RidgeCount, NoiseOnOneLineDoesNotChangeTheCount) {
  Stripes s;
  // A pinhole in a ridge and a speck in a valley on the segment itself, a
  // gap across a whole ridge under it (the lines beside it still cross).
  s.binary.at(50, 25) = 0;
  s.binary.at(50, 37) = 1;
  for (int y = 40; y < 44; ++y) s.binary.at(50, y) = 0;
  EXPECT_EQ(RidgesBetween(s.binary, s.mask, At(50, 9), At(50, 57)), 5);
}

TEST(RidgeCount, NoCountOutsideTheMaskOrWhereRidgesMerge) {
  Stripes s;
  EXPECT_EQ(RidgesBetween(s.binary, s.mask, At(150, 10), At(190, 58)), kUnknownRidgeCount);
  // Wet: the valleys between rows 16 and 48 filled in.
  for (int y = 16; y < 52; ++y)
    for (int x = 0; x < 200; ++x) s.binary.at(x, y) = 1;
  EXPECT_EQ(RidgesBetween(s.binary, s.mask, At(50, 9), At(50, 57)), kUnknownRidgeCount);
}

TEST(RidgeCount, OneEntryPerEdgeOfTheMatcher) {
  Stripes s;
  const Features f = testing::Scattered(5, 40, 180);
  const std::vector<RidgeCount> counts = CountRidges(f.minutiae, s.binary, s.mask);
  ASSERT_FALSE(counts.empty());
  std::vector<std::pair<int, int>> near;
  for (size_t k = 0; k < counts.size(); ++k) {
    const RidgeCount& rc = counts[k];
    ASSERT_LT(rc.a, rc.b);
    if (k) {
      ASSERT_TRUE(counts[k - 1].a < rc.a || (counts[k - 1].a == rc.a && counts[k - 1].b < rc.b));
    }
    EXPECT_EQ(rc.count, RidgesBetween(s.binary, s.mask, f.minutiae[rc.a], f.minutiae[rc.b]));
    EXPECT_EQ(RidgeCountOf(counts, rc.b, rc.a), rc.count);
  }
  // Every edge of the prepared template whose count is known has one.
  const MatchTemplate t = Prepare([&] {
    Features g = f;
    g.ridgeCounts = counts;
    return g;
  }());
  for (int i = 0; i < static_cast<int>(f.minutiae.size()); ++i)
    for (int e = t.edgeStart[i]; e < t.edgeStart[i + 1]; ++e) {
      const int j = t.edges[e].neighbour;
      EXPECT_EQ(t.edges[e].ridges, RidgeCountOf(counts, i, j));
      if (t.edges[e].ridges == kUnknownRidgeCount) {
        EXPECT_EQ(RidgesBetween(s.binary, s.mask, f.minutiae[std::min(i, j)], f.minutiae[std::max(i, j)]), kUnknownRidgeCount);
      }
    }
  const std::pair<int, int> outside[] = {{0, 200}, {0, 256}, {256, 0}, {-1, 3}, {3, -256}};
  for (const auto& [a, b] : outside) EXPECT_EQ(RidgeCountOf(counts, a, b), kUnknownRidgeCount) << a << " " << b;
}

TEST(RidgeCount, RenumberingKeepsOnlyPairsOfKeptMinutiae) {
  const std::vector<RidgeCount> counts = {{0, 1, 3}, {0, 3, 4}, {1, 2, 5}, {2, 3, 6}};
  // Minutia 1 gone, 3 moved before 0.
  const std::vector<RidgeCount> moved = RemapRidgeCounts(counts, {1, -1, 2, 0});
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].a, 0);
  EXPECT_EQ(moved[0].b, 1);
  EXPECT_EQ(moved[0].count, 4);
  EXPECT_EQ(moved[1].a, 0);
  EXPECT_EQ(moved[1].b, 2);
  EXPECT_EQ(moved[1].count, 6);
}

// The factor on the raw value: a template against itself with every count
// shifted by `shift`, all minutiae paired to themselves.
double FactorWithShift(int shift, bool countsOnBoth = true) {
  Features f = testing::Scattered(9, 40, 300);
  std::vector<std::pair<int, int>> near;
  std::set<std::pair<int, int>> edges;
  for (int i = 0; i < 40; ++i) {
    NearestNeighbours(f.minutiae, i, near);
    for (const auto& [d2, j] : near) edges.insert({std::min(i, j), std::max(i, j)});
  }
  for (const auto& [i, j] : edges)
    f.ridgeCounts.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(j), static_cast<uint8_t>(4 + (i + j) % 5)});
  Features g = f;
  for (RidgeCount& rc : g.ridgeCounts) rc.count = static_cast<uint8_t>(rc.count + shift);
  if (!countsOnBoth) g.ridgeCounts.clear();
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 40; ++i) pairs.push_back({i, i});
  return matching::RidgeCountFactor(Prepare(f), Prepare(g), pairs);
}

TEST(RidgeCount, DisagreeingCountsLowerTheRawValue) {
  namespace p = parameters;
  EXPECT_EQ(FactorWithShift(0), 1.0);
  const double offByOne = FactorWithShift(1), offByTwo = FactorWithShift(2);
  EXPECT_LT(offByOne, 1.0);
  EXPECT_GT(offByOne, p::kRidgeAgreementFloor);
  EXPECT_EQ(offByTwo, p::kRidgeAgreementFloor);
  EXPECT_EQ(FactorWithShift(-1), offByOne);
  EXPECT_EQ(FactorWithShift(2, false), 1.0);
}

TEST(RidgeCount, TemplatesWithoutCountsScoreAsBefore) {
  Features a = testing::Scattered(11, 50, 300), b = a;
  for (Minutia& m : b.minutiae) m.x = static_cast<int16_t>(m.x + 4);
  const MatchResult plain = Match(Prepare(a), Prepare(b));
  ASSERT_GT(plain.raw, 0.0);
  EXPECT_EQ(plain.score, CalibrateFullWithoutRidgeCounts(plain.raw));
  // Counts on one side only: the same comparison.
  a.ridgeCounts = {{0, 1, 2}};
  const MatchResult oneSide = Match(Prepare(a), Prepare(b));
  EXPECT_EQ(oneSide.raw, plain.raw);
  EXPECT_EQ(oneSide.score, plain.score);
  // On both, weighed and scored by the table of counted comparisons.
  b.ridgeCounts = a.ridgeCounts;
  const MatchResult both = Match(Prepare(a), Prepare(b));
  EXPECT_EQ(both.score, CalibrateFull(both.raw));
}

}  // namespace
}  // namespace kova::engine
