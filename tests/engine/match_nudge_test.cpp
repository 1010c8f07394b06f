#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "engine/match_parts.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine::matching {
namespace {

// Where t puts probe point (x, y).
void Apply(const Transform& t, double x, double y, double& mx, double& my) {
  mx = x * t.xx + y * t.xy + t.tx;
  my = x * t.yx + y * t.yy + t.ty;
}

// A placement next to a fit's: turned about the image of the pairs' probe
// centroid, which then moves by the shift; the rest of the probe turns with
// it, and the angle wraps like ISO angles do.
TEST(Nudged, TurnsAboutTheCentroidsImageAndShiftsIt) {
  Transform t;
  SetRotation(t, 255);
  t.tx = 31.5, t.ty = -12.25, t.centreX = 140, t.centreY = 170;
  const double px = 120, py = 150;
  double cx, cy;
  Apply(t, px, py, cx, cy);
  struct Case {
    int turn;
    double dx, dy;
    uint8_t rotation;
  } const cases[] = {
      {0, 0, 0, 255}, {1, 0, 0, 0}, {-1, 0, 0, 254}, {0, 2, 0, 255}, {0, 0, -2, 255}, {1, -2, 2, 0},
  };
  for (const Case& k : cases) {
    const Transform n = Nudged(t, px, py, k.turn, k.dx, k.dy);
    EXPECT_EQ(n.rotation, k.rotation) << k.turn;
    // Rigid, as SetRotation makes it; the tolerances' centre stays.
    EXPECT_EQ(n.xx, n.c);
    EXPECT_EQ(n.xy, n.s);
    EXPECT_EQ(n.yx, -n.s);
    EXPECT_EQ(n.centreX, t.centreX);
    EXPECT_EQ(n.centreY, t.centreY);
    double x, y;
    Apply(n, px, py, x, y);
    EXPECT_NEAR(x, cx + k.dx, 1e-9) << k.turn << " " << k.dx << " " << k.dy;
    EXPECT_NEAR(y, cy + k.dy, 1e-9) << k.turn << " " << k.dx << " " << k.dy;
    // A point 100 px from the centroid moves by the shift plus the turn's
    // chord (2 x 100 sin(pi / 256) px per unit), no more.
    double fx, fy, gx, gy;
    Apply(t, px + 100, py, fx, fy);
    Apply(n, px + 100, py, gx, gy);
    const double ax = gx - fx - k.dx, ay = gy - fy - k.dy;
    EXPECT_NEAR(ax * ax + ay * ay, k.turn == 0 ? 0.0 : 2.454 * 2.454, 0.01) << k.turn;
  }
}

// Near the thresholds a nudge that pairs two minutiae more is taken; where
// a side carries no ridge counts the alignment is not nudged.
TEST(Nudge, APlacementPairingMoreIsTakenOnlyWithRidgeCounts) {
  auto [probe, reference] = testing::PartlyShifted(30, 8, 20);
  const MatchResult nudged = Match(Prepare(probe), Prepare(reference));
  probe.ridgeCounts.clear();
  const MatchResult plain = Match(Prepare(probe), Prepare(reference));
  EXPECT_GE(nudged.pairs.size(), plain.pairs.size() + static_cast<size_t>(parameters::kNudgeMorePairs));
  EXPECT_GT(nudged.score, plain.score);
  // One move away: a unit of rotation or a shift of the translation.
  const int turn = static_cast<int8_t>(static_cast<uint8_t>(nudged.rotation - plain.rotation));
  EXPECT_LE(std::abs(turn), 1);
}

}  // namespace
}  // namespace kova::engine::matching
