#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/calibration.h"
#include "engine/match_parts.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

TEST(Placement, TurnsBeyondTwoPlacementsLowerTheRawValue) {
  struct Case {
    uint8_t rotation;
    double factor;
  };
  // Turns either way (ISO units above 128 turn the other way) alike.
  const Case cases[] = {
      {0, 1.0},     {p::kPlacementTurn, 1.0},
      {256 - p::kPlacementTurn, 1.0},
      {p::kPlacementTurn + 1, 1.0 - (1.0 - p::kPlacementTurnFloor) / p::kPlacementTurnRamp},
      {p::kPlacementTurn + p::kPlacementTurnRamp / 2, 0.5 * (1.0 + p::kPlacementTurnFloor)},
      {256 - p::kPlacementTurn - p::kPlacementTurnRamp / 2, 0.5 * (1.0 + p::kPlacementTurnFloor)},
      {p::kPlacementTurn + p::kPlacementTurnRamp, p::kPlacementTurnFloor},
      {128, p::kPlacementTurnFloor},
      {129, p::kPlacementTurnFloor},
      {255, 1.0},
  };
  for (const Case& k : cases) EXPECT_DOUBLE_EQ(RotationFactor(k.rotation), k.factor) << int{k.rotation};
}

// Pairs of a template with itself under the identity, the paired minutiae
// chosen by where they lie.
template <typename Keep>
double SpreadOfPairs(const MatchTemplate& t, const Transform& under, Keep keep) {
  std::vector<std::pair<int, int>> pairs;
  const auto& m = t.features.minutiae;
  for (int i = 0; i < static_cast<int>(m.size()); ++i)
    if (keep(m[i])) pairs.push_back({i, i});
  return PairSpread(t, t, under, pairs);
}

TEST(Placement, PairsInAPartOfTheOverlapSpreadLess) {
  const MatchTemplate t = Prepare(testing::Scattered(3, 120, 320));
  const Transform identity;
  const auto all = [](const Minutia&) { return true; };
  EXPECT_NEAR(SpreadOfPairs(t, identity, all), 1.0, 1e-12);
  // One half: the spread across it halves, the one along it stays,
  // sqrt((1/4 + 1) / 2) of the whole's.
  const double half = SpreadOfPairs(t, identity, [](const Minutia& m) { return m.x < 160; });
  EXPECT_NEAR(half, 0.79, 0.06);
  // One quarter: both halve.
  const double quarter = SpreadOfPairs(t, identity, [](const Minutia& m) { return m.x < 160 && m.y < 160; });
  EXPECT_NEAR(quarter, 0.5, 0.06);
  // One pair: no spread at all.
  bool first = true;
  EXPECT_EQ(SpreadOfPairs(t, identity, [&](const Minutia&) { return std::exchange(first, false); }), 0.0);
  // Only the overlap counts: the reference shifted by half the contact
  // leaves its left half over the probe, and the pairs there spread as
  // widely as that overlap's minutiae do.
  Transform shifted;
  shifted.tx = 160;
  const double overlapHalf =
      SpreadOfPairs(t, shifted, [](const Minutia& m) { return m.x >= 160 + p::kOverlapMargin; });
  EXPECT_GT(overlapHalf, 0.9);
  // No reference minutia over the probe: nothing to compare with.
  Transform away;
  away.tx = 2000;
  EXPECT_EQ(SpreadOfPairs(t, away, all), 1.0);

  EXPECT_EQ(SpreadFactor(0.0), p::kPairSpreadFloor);
  EXPECT_DOUBLE_EQ(SpreadFactor(0.5), 0.5 * (1.0 + p::kPairSpreadFloor));
  EXPECT_EQ(SpreadFactor(1.0), 1.0);
  EXPECT_EQ(SpreadFactor(1.4), 1.0);
}

// The features turned by quarter turns counterclockwise as seen, about the
// centre of the square contact (which maps onto itself, foreground and all).
Features Turned(const Features& f, int quarters) {
  Features g = f;
  for (int q = 0; q < quarters; ++q)
    for (Minutia& m : g.minutiae) {
      const int16_t x = m.x;
      m.x = m.y;
      m.y = static_cast<int16_t>(f.width - 1 - x);
      m.angle = static_cast<uint8_t>(m.angle + 64);
    }
  return g;
}

TEST(Placement, AQuarterTurnOrMoreHalvesTheRawValueOfCountedComparisons) {
  Features f = testing::Scattered(17, 60, 320);
  f.ridgeCounts = {{0, 1, 3}};
  const MatchResult same = Match(Prepare(f), Prepare(f));
  ASSERT_GT(same.raw, 0.5);
  for (int quarters = 1; quarters <= 3; ++quarters) {
    const MatchResult turned = Match(Prepare(f), Prepare(Turned(f, quarters)));
    EXPECT_EQ(turned.pairs.size(), same.pairs.size()) << quarters;
    EXPECT_NEAR(turned.raw, same.raw * p::kPlacementTurnFloor, 1e-6) << quarters;
    EXPECT_EQ(turned.score, CalibrateFull(turned.raw));
  }
  // Without counts on both sides the comparison keeps the raw value its own
  // table was built from.
  f.ridgeCounts.clear();
  const MatchResult plain = Match(Prepare(f), Prepare(f));
  const MatchResult plainTurned = Match(Prepare(f), Prepare(Turned(f, 1)));
  EXPECT_NEAR(plainTurned.raw, plain.raw, 1e-6);
}

}  // namespace
}  // namespace kova::engine::matching
