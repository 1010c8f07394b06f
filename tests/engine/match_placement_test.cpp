#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/calibration.h"
#include "engine/fixed_math.h"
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

// The features turned by `turn` ISO units counterclockwise as seen, about
// the centre of the square contact; minutiae turned off it are left out
// (quarter turns map the contact onto itself, foreground and all).
Features Turned(const Features& f, int turn) {
  Features g = f;
  g.minutiae.clear();
  const double c = CosIso(static_cast<uint8_t>(turn)), s = SinIso(static_cast<uint8_t>(turn));
  const double centre = (f.width - 1) / 2.0;
  for (Minutia m : f.minutiae) {
    const double x = m.x - centre, y = m.y - centre;
    const long tx = std::lround(centre + c * x + s * y), ty = std::lround(centre - s * x + c * y);
    if (tx < 0 || ty < 0 || tx >= f.width || ty >= f.height) continue;
    m.x = static_cast<int16_t>(tx);
    m.y = static_cast<int16_t>(ty);
    m.angle = static_cast<uint8_t>(m.angle + turn);
    g.minutiae.push_back(m);
  }
  return g;
}

TEST(Placement, RootsBeyondAPlacementsTurnAreNotTried) {
  // A template against itself turned: every root turns by the same amount,
  // so beyond kMaxRootTurn none is tried and nothing is paired, while
  // within it the turned copy still pairs nearly all of its minutiae.
  const Features f = testing::Scattered(17, 60, 320);
  const MatchResult same = Match(Prepare(f), Prepare(f));
  ASSERT_GT(same.raw, 0.5);
  const int within[] = {p::kMaxRootTurn - 4, -(p::kMaxRootTurn - 4), p::kMaxRootTurn};
  for (const int turn : within) {
    const Features turned = Turned(f, turn);
    const MatchResult r = Match(Prepare(f), Prepare(turned));
    EXPECT_GT(r.pairs.size(), turned.minutiae.size() * 9 / 10) << turn;
    EXPECT_GT(r.raw, 0.5 * same.raw) << turn;
  }
  const int beyond[] = {p::kMaxRootTurn + 6, -(p::kMaxRootTurn + 6), 64, 128, 192};
  for (const int turn : beyond) {
    const MatchResult r = Match(Prepare(f), Prepare(Turned(f, turn)));
    EXPECT_EQ(r.raw, 0.0) << turn;
    EXPECT_TRUE(r.pairs.empty()) << turn;
  }
}

TEST(Placement, TurnsBeyondAPlacementLowerTheRawValueOfCountedComparisonsOnly) {
  // Between kPlacementTurn and kMaxRootTurn: counted comparisons fall by the
  // turn's factor against the same comparison without counts, which keeps
  // the raw value its own table was built from.
  Features f = testing::Scattered(17, 60, 320);
  f.ridgeCounts = {{0, 1, 3}};
  Features plain = f;
  plain.ridgeCounts.clear();
  const double countedShare = Match(Prepare(f), Prepare(f)).raw / Match(Prepare(plain), Prepare(plain)).raw;
  for (const int turn : {p::kMaxRootTurn, -p::kMaxRootTurn}) {
    const MatchResult counted = Match(Prepare(f), Prepare(Turned(f, turn)));
    const MatchResult uncounted = Match(Prepare(plain), Prepare(Turned(plain, turn)));
    ASSERT_GT(uncounted.raw, 0.3) << turn;
    const uint8_t rotation = static_cast<uint8_t>(turn);
    EXPECT_LT(RotationFactor(rotation), 1.0);
    EXPECT_NEAR(counted.raw, uncounted.raw * countedShare * RotationFactor(rotation), 1e-6) << turn;
    EXPECT_EQ(counted.score, CalibrateFull(counted.raw));
  }
}

}  // namespace
}  // namespace kova::engine::matching
