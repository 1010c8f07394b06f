#include "engine/match_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

// Tangents of kAgreementAngle less and more than 1.1 ISO units.
struct AgreementTangents {
  double within, beyond;
};
const AgreementTangents& Tangents() {
  static const AgreementTangents t = [] {
    const double unit = kTwoPi / 256;
    const double low = (p::kAgreementAngle - 1.1) * unit, high = (p::kAgreementAngle + 1.1) * unit;
    return AgreementTangents{Sin(low) / Cos(low), Sin(high) / Cos(high)};
  }();
  return t;
}

// Whether two pairs, (pi, rj) and (pa, rb), agree as an edge: the edge
// between the two probe minutiae and the edge between the two reference
// minutiae have the same length (within a tolerance growing with it), the
// minutiae the same relative direction and, where the edge is long enough
// for its own direction to be read, the edge the same direction against the
// first minutia. Cheapest test first; all must hold.
bool PairsAgree(const Minutia& pi, const Minutia& pa, const Minutia& rj, const Minutia& rb) {
  if (!WithinIso(pi.angle - pa.angle, rj.angle - rb.angle, p::kAgreementAngle)) return false;
  const double pdx = pa.x - pi.x, pdy = pa.y - pi.y;
  const double rdx = rb.x - rj.x, rdy = rb.y - rj.y;
  const double dp = Sqrt(pdx * pdx + pdy * pdy), dr = Sqrt(rdx * rdx + rdy * rdy);
  if (std::fabs(dp - dr) > p::kAgreementDistance + p::kAgreementDistanceGrowth * dp) return false;
  if (dp < 2 * p::kAgreementDistance) return true;
  // The edges' directions, each rounded to ISO units, must differ by the
  // minutiae's within kAgreementAngle units. The probe edge turned by the
  // minutiae's difference decides without the arc tangents where it runs
  // clearly within or clearly beyond that (the two roundings move the
  // difference by less than one unit).
  const uint8_t turn = static_cast<uint8_t>(rj.angle - pi.angle);
  const double c = CosIso(turn), s = SinIso(turn);
  const double tx = pdx * c + pdy * s, ty = -pdx * s + pdy * c;
  const double dot = tx * rdx + ty * rdy, cross = std::fabs(tx * rdy - ty * rdx);
  if (dot > 0 && cross <= Tangents().within * dot) return true;
  if (dot <= 0 || cross >= Tangents().beyond * dot) return false;
  return WithinIso(IsoAngleOf(pdx, pdy) - pi.angle, IsoAngleOf(rdx, rdy) - rj.angle, p::kAgreementAngle);
}

// Inserts key into the kAgreementNeighbours smallest so far, kept sorted, by
// a compare-and-swap chain without branches (whether a pair is among the
// nearest so far is close to a coin toss).
inline void KeepSmallest(uint64_t* nearest, uint64_t key) {
  for (int q = 0; q < p::kAgreementNeighbours; ++q) {
    const uint64_t low = std::min(nearest[q], key);
    key = std::max(nearest[q], key);
    nearest[q] = low;
  }
}

// Whether the pair at position r of the pairs sorted by probe x (w.pairOrder:
// x << 16 | pair index) agrees with one of its kAgreementNeighbours nearest
// other pairs by probe position. The nearest are the smallest keys (squared
// distance << 16 | pair index: of pairs equally far the earlier); the walk
// from r along x stops on each side where the x distance alone puts every
// further pair beyond the farthest kept.
bool AgreesWithNearestPairs(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const Pairing& w, size_t r) {
  constexpr uint64_t kNone = ~uint64_t{0};
  const uint32_t* const order = w.pairOrder.data();
  const size_t n = w.pairs.size();
  const size_t e = order[r] & 0xffff;
  const int32_t ex = w.pairX[e], ey = w.pairY[e];
  uint64_t nearest[p::kAgreementNeighbours];
  for (uint64_t& k : nearest) k = kNone;
  auto visit = [&](size_t at) {
    const size_t f = order[at] & 0xffff;
    const int64_t dx = w.pairX[f] - ex, dy = w.pairY[f] - ey;
    if (static_cast<uint64_t>(dx * dx) << 16 > nearest[p::kAgreementNeighbours - 1]) return false;
    KeepSmallest(nearest, static_cast<uint64_t>(dx * dx + dy * dy) << 16 | f);
    return true;
  };
  for (size_t at = r + 1; at < n && visit(at); ++at) {
  }
  for (size_t at = r; at > 0 && visit(at - 1); --at) {
  }
  const auto [i, j] = w.pairs[e];
  for (int q = 0; q < p::kAgreementNeighbours && nearest[q] != kNone; ++q) {
    const auto [a, b] = w.pairs[nearest[q] & 0xffff];
    if (PairsAgree(pm[i], pm[a], rm[j], rm[b])) return true;
  }
  return false;
}

}  // namespace

double WeighByAgreement(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                        Pairing& w) {
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  const size_t n = w.pairs.size(), nr = rm.size();
  w.pairX.resize(n), w.pairY.resize(n), w.pairOrder.resize(n);
  for (size_t e = 0; e < n; ++e) {
    const Minutia& m = pm[w.pairs[e].first];
    w.pairX[e] = m.x, w.pairY[e] = m.y;
    w.pairOrder[e] = static_cast<uint32_t>(m.x + 32768) << 16 | static_cast<uint32_t>(e);
  }
  std::sort(w.pairOrder.begin(), w.pairOrder.end());
  // Only the pairs whose weight changes are weighed again: the lone ones
  // lose theirs, the unsupported ones that a neighbour confirms gain.
  constexpr double kGain = p::kAgreedUnsupportedPairWeight / p::kUnsupportedPairWeight - 1.0;
  double weighted = w.weighted;
  for (size_t r = 0; r < n; ++r) {
    const auto [i, j] = w.pairs[w.pairOrder[r] & 0xffff];
    const bool supported = votes[static_cast<size_t>(i) * nr + static_cast<size_t>(j)] >= p::kMinPairSupport;
    if (!AgreesWithNearestPairs(pm, rm, w, r))
      weighted -= PairWeight(probe, reference, votes, i, j, true);
    else if (!supported)
      weighted += kGain * PairWeight(probe, reference, votes, i, j, true);
  }
  return std::max(0.0, weighted);
}

}  // namespace kova::engine::matching
