// Synthetic fingerprints: determinism, variety between touches and fingers,
// natural class frequencies, and ground truth that moves with the image.
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "synth/impression_model.h"
#include "synth/master.h"

namespace kova::synth {
namespace {

double MeanAbsDifference(const Impression& a, const Impression& b) {
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
  return sum / static_cast<double>(a.pixels.size());
}

double AngleGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// The most minutiae of `a` that one rigid motion (taken from a pair of
// minutiae of the same type) puts within 8 px and 25 degrees of a minutia of
// `b`; and the count for no motion at all.
int BestRigidAgreement(const std::vector<Minutia>& a, const std::vector<Minutia>& b, bool identityOnly) {
  constexpr double kPi = 3.14159265358979323846;
  auto count = [&](double turn, double dx, double dy, double ox, double oy) {
    int matched = 0;
    const double c = std::cos(turn), s = std::sin(turn);
    for (const Minutia& m : a) {
      // Rotation about (ox, oy) in image axes; ISO angles turn the other way.
      const double x = c * (m.x - ox) - s * (m.y - oy) + ox + dx, y = s * (m.x - ox) + c * (m.y - oy) + oy + dy;
      const double angle = m.angle - turn * 180 / kPi;
      for (const Minutia& n : b) {
        if (std::hypot(n.x - x, n.y - y) <= 8 && AngleGap(n.angle, angle) <= 25) {
          ++matched;
          break;
        }
      }
    }
    return matched;
  };
  if (identityOnly) return count(0, 0, 0, 0, 0);
  int best = 0;
  for (const Minutia& p : a) {
    for (const Minutia& q : b) {
      if (p.type != q.type) continue;
      const double turn = -(q.angle - p.angle) * kPi / 180;
      best = std::max(best, count(turn, q.x - p.x, q.y - p.y, p.x, p.y));
    }
  }
  return best;
}

TEST(Synth, SameFingerAndImpressionGiveTheSameImage) {
  const Impression a = MakeImpression(5, 2), b = MakeImpression(5, 2);
  EXPECT_EQ(a.pixels, b.pixels);
  ASSERT_EQ(a.minutiae.size(), b.minutiae.size());
  for (size_t i = 0; i < a.minutiae.size(); ++i) EXPECT_EQ(a.minutiae[i].x, b.minutiae[i].x);
}

TEST(Synth, ImpressionsHaveTheAdvertisedShape) {
  for (uint32_t finger : {0u, 1u, 2u, 9u}) {
    const Impression im = MakeImpression(finger, 0);
    EXPECT_EQ(im.width, kImpressionWidth);
    EXPECT_EQ(im.height, kImpressionHeight);
    ASSERT_EQ(im.pixels.size(), static_cast<size_t>(im.width) * im.height);
    EXPECT_GE(im.minutiae.size(), 12u) << "finger " << finger;
    EXPECT_LE(im.minutiae.size(), 120u) << "finger " << finger;
    for (const Minutia& m : im.minutiae) {
      EXPECT_TRUE(m.x >= 0 && m.x < im.width && m.y >= 0 && m.y < im.height);
      EXPECT_TRUE(m.angle >= 0 && m.angle < 360);
    }
    // Dark ridges on a light ground: both must be present.
    int dark = 0, light = 0;
    for (uint8_t p : im.pixels) dark += p < 110, light += p > 180;
    EXPECT_GT(dark, 2000);
    EXPECT_GT(light, 3000);
  }
}

TEST(Synth, TouchesOfOneFingerDifferButShareTheirMinutiae) {
  const Impression a = MakeImpression(3, 0), b = MakeImpression(3, 1);
  EXPECT_GT(MeanAbsDifference(a, b), 10.0);
  const int aligned = BestRigidAgreement(a.minutiae, b.minutiae, false);
  const int unaligned = BestRigidAgreement(a.minutiae, b.minutiae, true);
  const size_t smaller = std::min(a.minutiae.size(), b.minutiae.size());
  // Distortion and partial contact lose some, but most agree once aligned;
  // without aligning, the moved ground truth does not.
  EXPECT_GE(aligned, static_cast<int>(smaller * 4 / 10)) << aligned << " of " << smaller;
  EXPECT_LT(unaligned, aligned);
}

TEST(Synth, DifferentFingersDoNotShareMinutiae) {
  const Impression a = MakeImpression(3, 0), b = MakeImpression(4, 0);
  const int genuine = BestRigidAgreement(a.minutiae, MakeImpression(3, 1).minutiae, false);
  const int impostor = BestRigidAgreement(a.minutiae, b.minutiae, false);
  EXPECT_LT(impostor * 2, genuine);
}

TEST(Synth, GroundTruthIsTheMasterSeenThroughTheTouch) {
  const MasterFinger master = MakeMaster(8);
  TouchModel touch(master, 8, 4);
  for (const Minutia& m : master.minutiae) {
    double qx, qy, px, py;
    touch.Forward(m.x, m.y, &qx, &qy);
    touch.Inverse(qx, qy, &px, &py);
    EXPECT_NEAR(px, m.x, 0.05);
    EXPECT_NEAR(py, m.y, 0.05);
  }
  const Impression im = MakeImpression(8, 4);
  ASSERT_FALSE(im.minutiae.empty());
  // Every ground-truth minutia is the image of a master minutia.
  for (const Minutia& g : im.minutiae) {
    double px, py;
    touch.Inverse(g.x, g.y, &px, &py);
    double nearest = 1e9;
    for (const Minutia& m : master.minutiae) nearest = std::min(nearest, std::hypot(m.x - px, m.y - py));
    EXPECT_LT(nearest, 1.5);
  }
}

// The direction convention, read off the master's ridges themselves: an
// ending points from its tip into the ridge (ridge ahead, valley behind), a
// bifurcation from its fork into the valley between its branches (valley
// ahead, the stem ridge behind). Reading the master 8 px along and against
// each direction must agree with the type for nearly every minutia, and the
// reverse reading must be rare (a wrong stem turns a fork's direction round).
TEST(Synth, MasterMinutiaDirectionsFollowTheMarkingConvention) {
  int agree = 0, reversed = 0, total = 0;
  for (uint32_t finger = 1; finger <= 6; ++finger) {
    const MasterFinger master = MakeMaster(finger);
    auto ridge = [&](double x, double y) {
      return master.ridge[static_cast<size_t>(std::lround(y)) * kMasterWidth + static_cast<size_t>(std::lround(x))];
    };
    for (const Minutia& m : master.minutiae) {
      const double a = m.angle * 3.14159265358979323846 / 180, dx = 8 * std::cos(a), dy = -8 * std::sin(a);
      const bool ridgeAhead = ridge(m.x + dx, m.y + dy) > 0, ridgeBehind = ridge(m.x - dx, m.y - dy) > 0;
      const bool ending = m.type == MinutiaType::kEnding;
      ++total;
      if (ridgeAhead != ridgeBehind && ridgeAhead == ending) ++agree;
      if (ridgeAhead != ridgeBehind && ridgeAhead != ending) ++reversed;
    }
  }
  ASSERT_GT(total, 300);
  EXPECT_GE(agree, total * 85 / 100);
  EXPECT_LE(reversed, total / 50);
}

TEST(Synth, PatternClassesFollowNaturalFrequencies) {
  std::map<PatternClass, int> counts;
  constexpr int kFingers = 4000;
  for (uint32_t f = 0; f < kFingers; ++f) ++counts[FingerPattern(f)];
  auto share = [&](PatternClass p) { return 100.0 * counts[p] / kFingers; };
  EXPECT_NEAR(share(PatternClass::kArch), 3.7, 1.5);
  EXPECT_NEAR(share(PatternClass::kTentedArch), 2.9, 1.5);
  EXPECT_NEAR(share(PatternClass::kLeftLoop), 33.8, 3);
  EXPECT_NEAR(share(PatternClass::kRightLoop), 31.7, 3);
  EXPECT_NEAR(share(PatternClass::kWhorl), 27.9, 3);
  EXPECT_EQ(MakeImpression(17, 0).pattern, FingerPattern(17));
}

}  // namespace
}  // namespace kova::synth
