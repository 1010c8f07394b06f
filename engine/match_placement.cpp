// How a pairing lies: the turn between the two placements and how far its
// pairs spread over the overlap (match_parts.h).
#include <algorithm>
#include <cstdint>

#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

namespace p = parameters;

namespace {

// The sum of the variances of x and y (the mean squared distance from the
// centroid) of n points given by their sums and sums of squares.
double SpreadOf(double sx, double sy, double sxx, double syy, int n) {
  if (n == 0) return 0;
  const double mx = sx / n, my = sy / n;
  return std::max(0.0, sxx / n - mx * mx + syy / n - my * my);
}

}  // namespace

double RotationFactor(uint8_t rotation) {
  const int turn = AbsIsoDifference(rotation, 0);
  if (turn <= p::kPlacementTurn) return 1.0;
  const double beyond = std::min(1.0, static_cast<double>(turn - p::kPlacementTurn) / p::kPlacementTurnRamp);
  return 1.0 - (1.0 - p::kPlacementTurnFloor) * beyond;
}

double PairSpread(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t,
                  const std::vector<std::pair<int, int>>& pairs) {
  const auto& rm = reference.features.minutiae;
  double sx = 0, sy = 0, sxx = 0, syy = 0;
  for (const auto& [i, j] : pairs) {
    const double x = rm[j].x, y = rm[j].y;
    sx += x, sy += y, sxx += x * x, syy += y * y;
  }
  const double paired = SpreadOf(sx, sy, sxx, syy, static_cast<int>(pairs.size()));
  sx = sy = sxx = syy = 0;
  int inside = 0;
  for (const Minutia& m : rm) {
    if (!InsideProbeRegion(probe, t, m.x, m.y)) continue;
    sx += m.x, sy += m.y, sxx += static_cast<double>(m.x) * m.x, syy += static_cast<double>(m.y) * m.y;
    ++inside;
  }
  const double overlap = SpreadOf(sx, sy, sxx, syy, inside);
  if (!(overlap > 0)) return 1.0;
  return Sqrt(paired / overlap);
}

double SpreadFactor(double spread) {
  return p::kPairSpreadFloor + (1.0 - p::kPairSpreadFloor) * std::min(1.0, spread);
}

}  // namespace kova::engine::matching
