#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

// A probe and its reference under (x, y) -> A (x - 180, y - 180) + (180 + tx,
// 180 + ty), with A = R(rotation) [sx shear; shear sy] in the transforms'
// convention, rounded to whole pixels like stored minutiae; pairs i with i.
struct Mapped {
  std::vector<Minutia> probe, reference;
  std::vector<std::pair<int, int>> pairs;
};

Mapped Map(uint8_t rotation, double sx, double sy, double shear, double tx, double ty) {
  Mapped m;
  m.probe = testing::Scattered(5, 30, 360).minutiae;
  const double c = CosIso(rotation), s = SinIso(rotation);
  for (size_t i = 0; i < m.probe.size(); ++i) {
    const double x = m.probe[i].x - 180.0, y = m.probe[i].y - 180.0;
    const double px = sx * x + shear * y, py = shear * x + sy * y;
    Minutia r = m.probe[i];
    r.x = static_cast<int16_t>(std::lround(px * c + py * s + 180 + tx));
    r.y = static_cast<int16_t>(std::lround(-px * s + py * c + 180 + ty));
    r.angle = static_cast<uint8_t>(r.angle + rotation);
    m.reference.push_back(r);
    m.pairs.push_back({static_cast<int>(i), static_cast<int>(i)});
  }
  return m;
}

// The principal scales of t's linear part (its singular values).
std::pair<double, double> Scales(const Transform& t) {
  const double a = t.xx * t.xx + t.yx * t.yx, b = t.xx * t.xy + t.yx * t.yy, d = t.xy * t.xy + t.yy * t.yy;
  const double m = 0.5 * (a + d), r = std::sqrt(0.25 * (a - d) * (a - d) + b * b);
  return {std::sqrt(m + r), std::sqrt(m - r)};
}

TEST(StretchRefit, RecoversStretchesWithinTheBoundsAndHoldsThoseBeyond) {
  struct Case {
    uint8_t rotation;
    double sx, sy, shear;
    double high, low;  // expected principal scales
    double shown;      // and how far the fit lies from 1 before they are held
  };
  const Case cases[] = {
      {0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0},        // the same impression
      {20, 1.0, 1.08, 0.0, 1.08, 1.0, 0.08},    // swept faster, turned
      {240, 0.94, 1.0, 0.0, 1.0, 0.94, 0.06},   // squashed across, turned the other way
      {9, 1.03, 0.97, 0.02, 1.036056, 0.963944, 0.036056},  // a little of everything: 1 +- sqrt(0.03^2 + 0.02^2)
      {128, 1.25, 1.0, 0.0, p::kMaxStretch, 1.0, 0.25},      // beyond the bound: held at it
      {64, 1.0, 0.75, 0.0, 1.0, p::kMinStretch, 0.25},
  };
  for (const Case& k : cases) {
    const Mapped m = Map(k.rotation, k.sx, k.sy, k.shear, 7, -5);
    double shown;
    const Transform t = StretchRefit(m.probe, m.reference, m.pairs, shown);
    EXPECT_EQ(t.rotation, k.rotation) << int{k.rotation};
    EXPECT_NEAR(shown, k.shown, 0.004) << int{k.rotation};
    // The inverse is the inverse.
    EXPECT_NEAR(t.ixx * t.xx + t.ixy * t.yx, 1.0, 1e-12);
    EXPECT_NEAR(t.ixx * t.xy + t.ixy * t.yy, 0.0, 1e-12);
    EXPECT_NEAR(t.iyx * t.xx + t.iyy * t.yx, 0.0, 1e-12);
    // A scale held at a bound lies on it; a fitted one within the rounding.
    const auto [high, low] = Scales(t);
    EXPECT_NEAR(high, k.high, k.high == p::kMaxStretch ? 1e-9 : 0.004) << int{k.rotation};
    EXPECT_NEAR(low, k.low, k.low == p::kMinStretch ? 1e-9 : 0.004) << int{k.rotation};
    if (k.high == p::kMaxStretch || k.low == p::kMinStretch) continue;
    // Within the bounds every probe minutia lands on its own counterpart,
    // within the rounding of whole pixels.
    for (size_t i = 0; i < m.probe.size(); ++i) {
      const double x = m.probe[i].x * t.xx + m.probe[i].y * t.xy + t.tx;
      const double y = m.probe[i].x * t.yx + m.probe[i].y * t.yy + t.ty;
      EXPECT_NEAR(x, m.reference[i].x, 1.0) << int{k.rotation} << " " << i;
      EXPECT_NEAR(y, m.reference[i].y, 1.0) << int{k.rotation} << " " << i;
    }
  }
}

TEST(StretchRefit, PairsAlongALineFallBackToTheRigidRefit) {
  Mapped m = Map(12, 1.0, 1.08, 0.0, 3, 4);
  // Only minutiae on one row (and one just beside it): the scale across the
  // row is unknown.
  for (size_t i = 0; i < m.probe.size(); ++i) {
    m.probe[i].y = static_cast<int16_t>(100 + (i == 3));
    m.reference[i].y = static_cast<int16_t>(m.reference[i].y / 100 + 100);
  }
  double shown;
  const Transform t = StretchRefit(m.probe, m.reference, m.pairs, shown);
  const Transform rigid = Refit(m.probe, m.reference, m.pairs);
  EXPECT_EQ(shown, 0.0);
  EXPECT_EQ(t.rotation, rigid.rotation);
  EXPECT_EQ(t.xx, rigid.c);
  EXPECT_EQ(t.xy, rigid.s);
  EXPECT_EQ(t.yx, -rigid.s);
  EXPECT_EQ(t.tx, rigid.tx);
  EXPECT_EQ(t.ty, rigid.ty);
}

}  // namespace
}  // namespace kova::engine::matching
