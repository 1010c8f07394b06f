#include "engine/match_parts.h"

#include <algorithm>

#include "engine/descriptor.h"
#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

// A pair's weight in the weighted pairs. Pairs whose neighbourhoods agree
// count fully, lone coincidences less; with confirm, neighbourhoods agree
// when their edges do and their descriptors do not tell otherwise. Chance
// alignments of other fingers gather agreeing edges between minutiae whose
// wider neighbourhoods differ (a third of their supported pairs have
// descriptors below kDescriptorSupport, against a few percent of genuine
// pairs).
double PairWeight(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes, int kp,
                  int kr, bool confirm) {
  const Minutia& a = probe.features.minutiae[kp];
  const Minutia& b = reference.features.minutiae[kr];
  const size_t nr = reference.features.minutiae.size();
  double support = p::kUnsupportedPairWeight;
  if (votes[kp * nr + kr] >= p::kMinPairSupport) {
    support = 1.0;
    if (confirm) {
      const int similarity = DescriptorSimilarity(probe.descriptors[kp], reference.descriptors[kr]);
      if (similarity >= 0 && similarity < p::kDescriptorSupport) support = p::kUnconfirmedPairWeight;
    }
  }
  const double type = a.type == b.type ? 1.0 : p::kTypeMismatchWeight;
  return support * type * (b.weight >= 2 ? 1.1 : 1.0);
}

}  // namespace

const uint64_t* SortKeys(uint64_t* keys, size_t n, std::vector<uint64_t>& scratch) {
  constexpr int kShift = 32 + 5;  // costs are 0..2048: 65 classes of 32
  constexpr int kClasses = 2048 / 32 + 1;
  if (n < 24) {
    std::sort(keys, keys + n);
    return keys;
  }
  uint32_t start[kClasses + 1] = {};
  for (size_t i = 0; i < n; ++i) ++start[(keys[i] >> kShift) + 1];
  // Crowded classes (templates of clustered minutiae) would make the
  // insertion pass quadratic.
  if (*std::max_element(start + 1, start + kClasses + 1) > 48) {
    std::sort(keys, keys + n);
    return keys;
  }
  for (int c = 0; c < kClasses; ++c) start[c + 1] += start[c];
  if (scratch.size() < n) scratch.resize(n);
  for (size_t i = 0; i < n; ++i) scratch[start[keys[i] >> kShift]++] = keys[i];
  for (size_t i = 1; i < n; ++i) {
    const uint64_t k = scratch[i];
    size_t j = i;
    for (; j > 0 && scratch[j - 1] > k; --j) scratch[j] = scratch[j - 1];
    scratch[j] = k;
  }
  return scratch.data();
}

void SetRotation(Transform& t, uint8_t rotation) {
  t.rotation = rotation;
  t.c = CosIso(rotation);
  t.s = SinIso(rotation);
  // -s as its own value: x (-s) rounds as -(x s), so the maps keep the bits
  // of x c + y s and -x s + y c.
  t.xx = t.c, t.xy = t.s, t.yx = -t.s, t.yy = t.c;
  t.ixx = t.c, t.ixy = -t.s, t.iyx = t.s, t.iyy = t.c;
}

// Maps every stride-th probe minutia (those that pairing under t reads).
void MapProbe(const MatchTemplate& probe, const Transform& t, Pairing& w) {
  const double* const px = probe.pointX.data();
  const double* const py = probe.pointY.data();
  const size_t n = probe.pointX.size(), stride = static_cast<size_t>(t.stride);
  for (size_t i = 0; i < n; i += stride) {
    w.mx[i] = px[i] * t.xx + py[i] * t.xy + t.tx;
    w.my[i] = px[i] * t.yx + py[i] * t.yy + t.ty;
  }
}

double TakeCheapestFirst(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                         const uint64_t* sorted, size_t n, bool confirm, Pairing& w, double weighted) {
  for (size_t q = 0; q < n; ++q) {
    const uint64_t key = sorted[q];
    const int kp = static_cast<int>(key >> 16 & 0xffff), kr = static_cast<int>(key & 0xffff);
    if (w.usedProbe[kp] || w.usedReference[kr]) continue;
    w.usedProbe[kp] = w.usedReference[kr] = 1;
    w.pairs.push_back({kp, kr});
    weighted += PairWeight(probe, reference, votes, kp, kr, confirm);
  }
  return weighted;
}

// The weights of w's pairs, confirmed by the descriptors.
double WeighPairs(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                  const Pairing& w) {
  double weighted = 0;
  for (const auto& [i, j] : w.pairs) weighted += PairWeight(probe, reference, votes, i, j, true);
  return weighted;
}

// Greedy pairing under t, nearest first, into w.pairs and w.weighted (pair
// weights confirmed by the descriptors or not, see PairWeight).
void Pair(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
          const Transform& t, Pairing& w, bool confirm) {
  const auto& pm = probe.features.minutiae;
  const int np = static_cast<int>(pm.size());
  MapProbe(probe, t, w);
  // The candidates go into w.found (grown, never shrunk) without a branch
  // on the tests: whether a point passes is close to a coin toss.
  // Room for every point of the fullest sector per probe minutia read.
  size_t found = 0;
  const int stride = t.stride;
  const size_t room = static_cast<size_t>((np + stride - 1) / stride) * reference.maxSectorPoints;
  if (w.found.size() < room) w.found.resize(room);
  uint64_t* const out = w.found.data();
  const MatchTemplate::Point* const points = reference.sectorPoints.data();
  for (int i = 0; i < np; i += stride) {
    const uint8_t mapped = static_cast<uint8_t>(pm[i].angle + t.rotation);
    const double x = w.mx[i], y = w.my[i];
    const double ex = x - t.centreX, ey = y - t.centreY;
    const double tolerance = p::kPairDistance + p::kPairDistanceGrowth * Sqrt(ex * ex + ey * ey);
    const double tolerance2 = tolerance * tolerance;
    // Only reference minutiae within the tolerance in x.
    const double lowX = x - tolerance, highX = x + tolerance;
    // The candidates are sorted by a key that tells them all apart, so the
    // order in which they are found does not matter.
    const int sector = mapped / (256 / MatchTemplate::kPairSectors);
    const size_t k = FirstAtOrRight(reference, sector, lowX);
    const uint64_t probeKey = CandidateKey(0, i, 0);
    // The sector's last point (x not a number) ends the walk.
    for (const MatchTemplate::Point* q = points + k; q->x <= highX; ++q) {
      // q - (x, y) squares to the bits of (x, y) - q.
      const double dx = q->x - x, dy = q->y - y;
      const double d2 = dx * dx + dy * dy;
      const uint8_t angleDifference = static_cast<uint8_t>(mapped - q->angle);
      const bool pass = WithinIso(angleDifference, 0, p::kPairAngle) & (d2 <= tolerance2);
      // A failing point's key is written and not kept: its distance is held
      // at the tolerance (a selection without a branch, minsd), so that its
      // cost stays an int; a passing point's is its own.
      const double held = d2 < tolerance2 ? d2 : tolerance2;
      const int cost = static_cast<int>(1024.0 * held / tolerance2) + kDirectionCost.cost[angleDifference];
      out[found] = probeKey | CandidateKey(cost, 0, q->index);
      found += pass;
    }
  }
  const uint64_t* const sorted = SortKeys(w.found.data(), found, w.sorted);
  std::fill(w.usedProbe.begin(), w.usedProbe.end(), 0);
  std::fill(w.usedReference.begin(), w.usedReference.end(), 0);
  w.pairs.clear();
  w.weighted = TakeCheapestFirst(probe, reference, votes, sorted, found, confirm, w, 0.0);
}

double AgreeingNeighbours(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, const Pairing& w) {
  const auto& pm = probe.features.minutiae;
  const MatchTemplate::Point* const points = reference.sectorPoints.data();
  constexpr double inner2 = p::kPairDistance * p::kPairDistance;
  constexpr double outer2 = p::kChanceNeighbourhood * p::kChanceNeighbourhood;
  // Counted on every stride-th probe minutia, about kRankMinutiae of them
  // (as the roots are ranked), and scaled to all: a dense template's count
  // costs what a sparse one's does.
  const size_t stride = static_cast<size_t>(std::max(1, static_cast<int>(pm.size()) / p::kRankMinutiae));
  long agreeing = 0;
  size_t counted = 0;
  for (size_t i = 0; i < pm.size(); i += stride) {
    ++counted;
    const uint8_t mapped = static_cast<uint8_t>(pm[i].angle + t.rotation);
    const double x = w.mx[i], y = w.my[i];
    // Nothing to count beyond the reference minutiae's box.
    if (!(y >= reference.minY - p::kChanceNeighbourhood && y <= reference.maxY + p::kChanceNeighbourhood)) continue;
    const int sector = mapped / (256 / MatchTemplate::kPairSectors);
    for (size_t k = FirstAtOrRight(reference, sector, x - p::kChanceNeighbourhood); points[k].x <= x + p::kChanceNeighbourhood; ++k) {
      const double dx = x - points[k].x, dy = y - points[k].y;
      const double d2 = dx * dx + dy * dy;
      agreeing += WithinIso(mapped, points[k].angle, p::kPairAngle) & (d2 > inner2) & (d2 <= outer2);
    }
  }
  return counted ? static_cast<double>(agreeing) * static_cast<double>(pm.size()) / static_cast<double>(counted) : 0.0;
}

void SetRotationClockwise(Transform& t, double clockwise) {
  const int units = static_cast<int>(-clockwise * 256.0 / kTwoPi + (clockwise <= 0 ? 0.5 : -0.5));
  SetRotation(t, static_cast<uint8_t>(units & 255));
}

PairCentroids CentroidsOf(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm,
                          const std::vector<std::pair<int, int>>& pairs) {
  PairCentroids c;
  for (const auto& [i, j] : pairs) c.px += pm[i].x, c.py += pm[i].y, c.rx += rm[j].x, c.ry += rm[j].y;
  const double n = static_cast<double>(pairs.size());
  c.px /= n, c.py /= n, c.rx /= n, c.ry /= n;
  return c;
}

Transform Refit(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const std::vector<std::pair<int, int>>& pairs) {
  const PairCentroids centroids = CentroidsOf(pm, rm, pairs);
  const double pxm = centroids.px, pym = centroids.py, rxm = centroids.rx, rym = centroids.ry;
  double dot = 0, cross = 0;
  for (const auto& [i, j] : pairs) {
    const double ax = pm[i].x - pxm, ay = pm[i].y - pym, bx = rm[j].x - rxm, by = rm[j].y - rym;
    dot += ax * bx + ay * by;
    cross += ax * by - ay * bx;
  }
  // Image-space clockwise angle of the best rotation; ISO angles run the other way.
  const double clockwise = Atan2(cross, dot);
  Transform t;
  SetRotationClockwise(t, clockwise);
  PlaceAt(t, pxm, pym, rxm, rym);
  t.centreX = rxm;
  t.centreY = rym;
  return t;
}

Transform Nudged(const Transform& t, double px, double py, int turn, double dx, double dy) {
  const double qx = px * t.xx + py * t.xy + t.tx + dx, qy = px * t.yx + py * t.yy + t.ty + dy;
  Transform n;
  SetRotation(n, static_cast<uint8_t>(t.rotation + turn));
  PlaceAt(n, px, py, qx, qy);
  n.centreX = t.centreX;
  n.centreY = t.centreY;
  return n;
}

}  // namespace kova::engine::matching
