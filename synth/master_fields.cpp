// The master finger's shape, pattern class, orientation field and ridge
// period map. Orientation follows the zero-pole model: a core turns the ridge
// direction by half the angle seen from it, a delta by minus half; plain
// arches, which have no singular point, use a smooth bump field instead.
#include <algorithm>
#include <cmath>

#include "synth/master.h"
#include "synth/random.h"

namespace kova::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Natural frequencies of the five classes, in per mille.
PatternClass DrawPattern(Random& random) {
  // The bounds are cumulative: the shares are 37, 29, 338, 317 and 279 per mille, so r = 50 is a
  // tented arch. A changed share moves every bound after it.
  double r = random.Uniform() * 1000.0;
  if (r < 37) return PatternClass::kArch;
  if (r < 66) return PatternClass::kTentedArch;
  if (r < 404) return PatternClass::kLeftLoop;
  if (r < 721) return PatternClass::kRightLoop;
  return PatternClass::kWhorl;
}

// Needs the pattern and the centre to be set already. The number of draws depends on the class, so
// later draws in BuildFields start at a different place in the stream for each.
void PlaceSingularPoints(Random& random, MasterFinger* m) {
  const double cx = m->centreX + random.Uniform(-18, 18);
  const double cy = m->centreY + random.Uniform(-50, 10);
  switch (m->pattern) {
    case PatternClass::kArch:
      break;
    case PatternClass::kTentedArch:
      m->cores.push_back({cx, cy});
      m->deltas.push_back({cx + random.Uniform(-6, 6), cy + random.Uniform(55, 80)});
      break;
    case PatternClass::kLeftLoop:
    case PatternClass::kRightLoop: {
      // The delta lies on the side the ridges do not leave from.
      const double side = m->pattern == PatternClass::kLeftLoop ? 1.0 : -1.0;
      // For a left loop side is 1: the core sits up to 15 px left of cx and the delta 55 to 95 px
      // right of it. A right loop mirrors both.
      m->cores.push_back({cx - side * random.Uniform(0, 15), cy});
      m->deltas.push_back({cx + side * random.Uniform(55, 95), cy + random.Uniform(85, 130)});
      break;
    }
    case PatternClass::kWhorl: {
      const double tilt = random.Uniform(-8, 8);
      const double gap = random.Uniform(14, 36);
      // Two cores lie one above the other, 14 to 36 px apart. Their two half turns are balanced by
      // the two deltas below, so the direction has no net turn around all four points.
      m->cores.push_back({cx - tilt, cy - gap / 2});
      m->cores.push_back({cx + tilt, cy + gap / 2});
      // An absolute y despite its name: the common height of both deltas, which each then shifts
      // by up to 15 px.
      const double dy = cy + random.Uniform(85, 120);
      m->deltas.push_back({cx - random.Uniform(75, 105), dy + random.Uniform(-15, 15)});
      m->deltas.push_back({cx + random.Uniform(75, 105), dy + random.Uniform(-15, 15)});
      break;
    }
  }
}

// v is negative above the centre, where the outline is half an ellipse. Below, the sides draw in
// to about 78% of halfWidth at the cut-off v = 1.35, since 1 - 0.12 * 1.35 * 1.35 is 0.78.
bool InsideFinger(const MasterFinger& m, double x, double y) {
  const double u = (x - m.centreX) / m.halfWidth;
  const double v = (y - m.centreY) / m.halfHeight;
  if (v < 0) return u * u + v * v <= 1.0;     // rounded tip
  return std::fabs(u) <= 1.0 - 0.12 * v * v && v <= 1.35;  // slightly narrowing body
}

}  // namespace

// Follows the same outline as InsideFinger, so the two must change together. The tip uses the
// scaled radius times the shorter half axis, an approximation: with half axes 120 and 170, a point
// at v = -0.9 on the middle line gives 12 although the tip is 17 px away.
double FingerEdgeDistance(const MasterFinger& m, double x, double y) {
  const double u = (x - m.centreX) / m.halfWidth;
  const double v = (y - m.centreY) / m.halfHeight;
  if (v < 0) return (1.0 - std::sqrt(u * u + v * v)) * std::min(m.halfWidth, m.halfHeight);
  const double side = (1.0 - 0.12 * v * v - std::fabs(u)) * m.halfWidth;
  const double bottom = (1.35 - v) * m.halfHeight;
  return std::min(side, bottom);
}

// Gives the class without building any fields. It agrees with BuildFields only while both seed the
// generator alike and draw the pattern first.
PatternClass DrawFingerPattern(uint32_t finger) {
  Random random(finger, 0, 1);
  return DrawPattern(random);
}

void BuildFields(uint32_t finger, MasterFinger* m) {
  Random random(finger, 0, 1);
  m->pattern = DrawPattern(random);
  m->centreX = kMasterWidth / 2.0 + random.Uniform(-8, 8);
  m->centreY = kMasterHeight / 2.0 + random.Uniform(-20, 0);
  m->halfWidth = random.Uniform(118, 140);
  m->halfHeight = random.Uniform(160, 190);
  PlaceSingularPoints(random, m);

  const double archStrength = random.Uniform(1.0, 2.2);
  const double basePeriod = random.Uniform(8.0, 9.6);
  const double periodSlope = random.Uniform(1.0, 2.2);
  // A few slow waves make the field less perfect than the model.
  double waveA[3], waveFx[3], waveFy[3], wavePhase[3];
  // Each wave completes at most one cycle per 300 px along either axis. Together they bend the
  // direction by at most 0.21 radians, about 12 degrees.
  for (int i = 0; i < 3; ++i) {
    waveA[i] = random.Uniform(0.02, 0.07);
    waveFx[i] = random.Uniform(-1, 1) * 2 * kPi / 300;
    waveFy[i] = random.Uniform(-1, 1) * 2 * kPi / 300;
    wavePhase[i] = random.Uniform(0, 2 * kPi);
  }

  const size_t n = static_cast<size_t>(kMasterWidth) * kMasterHeight;
  m->orientation.assign(n, 0);
  m->period.assign(n, 0);
  m->mask.assign(n, 0);
  for (int y = 0; y < kMasterHeight; ++y) {
    for (int x = 0; x < kMasterWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kMasterWidth + x;
      double theta = 0;
      if (m->pattern == PatternClass::kArch) {
        const double u = (x - m->centreX) / m->halfWidth;
        const double v = (y - m->centreY) / m->halfHeight;
        const double lift = std::max(0.0, 0.9 - v);
        // The slope is odd in u, so ridges rise on one side and fall on the other, steepest near u
        // = 0.5 either way. It fades towards the base and is zero from v = 0.9 down, where ridges
        // run level.
        theta = std::atan(archStrength * lift * u * std::exp(-2.0 * u * u));
      } else {
        // atan2 jumps by a full turn across its cut, but half of that is pi, the same ridge
        // direction once theta is reduced below, so no seam appears.
        for (const auto& c : m->cores) theta += 0.5 * std::atan2(y - c.y, x - c.x);
        for (const auto& d : m->deltas) theta -= 0.5 * std::atan2(y - d.y, x - d.x);
      }
      for (int k = 0; k < 3; ++k) theta += waveA[k] * std::sin(waveFx[k] * x + waveFy[k] * y + wavePhase[k]);
      theta = std::fmod(theta, kPi);
      // fmod keeps the sign of its input, so a negative remainder has to be lifted into range.
      if (theta < 0) theta += kPi;
      m->orientation[i] = static_cast<float>(theta);

      const double v = (y - m->centreY) / m->halfHeight;
      const double u = (x - m->centreX) / m->halfWidth;
      // Ridges are finest near the centre and widen outwards: base 8.8 and slope 1.6 give 10.4 at
      // v = 1, u = 0. The clamp below matches the range of periods the kernels in GrowRidges
      // cover.
      double period = basePeriod + periodSlope * v * v + 0.6 * u * u;
      period += 0.4 * std::sin(waveFx[0] * 2 * y + wavePhase[1]);
      m->period[i] = static_cast<float>(std::clamp(period, 7.0, 12.0));
      m->mask[i] = InsideFinger(*m, x, y) ? 1 : 0;
    }
  }
}

}  // namespace kova::synth
