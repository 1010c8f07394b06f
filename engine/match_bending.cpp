#include "engine/match_parts.h"

#include <algorithm>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

namespace p = parameters;

void GrowPairs(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
               const Transform& t, Pairing& w) {
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  const int np = static_cast<int>(pm.size());
  constexpr int kAnchors = p::kLocalAnchors;
  const double radius2 = p::kLocalAnchorRadius * p::kLocalAnchorRadius;
  const double widest = p::kLocalPairDistance + p::kPairDistanceGrowth * p::kLocalAnchorRadius;
  const MatchTemplate::Point* const points = reference.sectorPoints.data();
  std::fill(w.usedProbe.begin(), w.usedProbe.end(), 0);
  std::fill(w.usedReference.begin(), w.usedReference.end(), 0);
  for (const auto& [i, j] : w.pairs) w.usedProbe[i] = w.usedReference[j] = 1;
  size_t added = 0;  // the first pair that the pass before added
  for (int pass = 0; pass < p::kLocalPasses && w.pairs.size() >= kAnchors; ++pass) {
    // The pairs so far: mapped probe position and residual, side by side.
    const size_t anchors = w.pairs.size();
    const size_t leading = pass == 0 ? 0 : added;
    added = anchors;
    w.anchorX.resize(anchors), w.anchorY.resize(anchors), w.residualX.resize(anchors), w.residualY.resize(anchors);
    w.anchorDistance.resize(anchors);
    double shiftLimit = 0;  // no mean of residuals moves a minutia further
    for (size_t a = 0; a < anchors; ++a) {
      const auto& [i, j] = w.pairs[a];
      w.anchorX[a] = w.mx[i], w.anchorY[a] = w.my[i];
      w.residualX[a] = rm[j].x - w.mx[i], w.residualY[a] = rm[j].y - w.my[i];
      shiftLimit = std::max(shiftLimit, w.residualX[a] * w.residualX[a] + w.residualY[a] * w.residualY[a]);
    }
    const double reach = Sqrt(shiftLimit) + widest;
    w.candidates.clear();
    for (int i = 0; i < np; ++i) {
      if (w.usedProbe[i]) continue;
      const double x = w.mx[i], y = w.my[i];
      // After the first pass, a minutia whose neighbours are those it had
      // then has no candidate left: the pass paired or used them all.
      bool moved = leading == 0;
      for (size_t a = leading; a < anchors && !moved; ++a) {
        const double dx = w.anchorX[a] - x, dy = w.anchorY[a] - y;
        moved = dx * dx + dy * dy <= radius2;
      }
      if (!moved) continue;
      const uint8_t mapped = static_cast<uint8_t>(pm[i].angle + t.rotation);
      const int sector = mapped / (256 / MatchTemplate::kPairSectors);
      // Most unpaired minutiae have no free reference minutia of a direction
      // that may agree within reach, and need no neighbours.
      bool reachable = false;
      // The sector's last point (x not a number) ends each walk.
      for (size_t k = FirstAtOrRight(reference, sector, x - reach); points[k].x <= x + reach && !reachable; ++k) {
        const double dx = x - points[k].x, dy = y - points[k].y;
        reachable = !w.usedReference[points[k].index] && dx * dx + dy * dy <= reach * reach && WithinIso(mapped, points[k].angle, p::kPairAngle);
      }
      if (!reachable) continue;
      double* const d2 = w.anchorDistance.data();
      for (size_t a = 0; a < anchors; ++a) {
        const double dx = w.anchorX[a] - x, dy = w.anchorY[a] - y;
        d2[a] = dx * dx + dy * dy;
      }
      // The kAnchors nearest pairs within the radius, nearest first.
      double nearest[kAnchors];
      int anchor[kAnchors];
      for (int q = 0; q < kAnchors; ++q) nearest[q] = radius2, anchor[q] = -1;
      for (size_t a = 0; a < anchors; ++a) {
        if (!(d2[a] < nearest[kAnchors - 1])) continue;
        int q = kAnchors - 1;
        for (; q > 0 && nearest[q - 1] > d2[a]; --q) nearest[q] = nearest[q - 1], anchor[q] = anchor[q - 1];
        nearest[q] = d2[a], anchor[q] = static_cast<int>(a);
      }
      if (anchor[kAnchors - 1] < 0) continue;
      double shiftX = 0, shiftY = 0, distance = 0;
      for (int q = 0; q < kAnchors; ++q) {
        shiftX += w.residualX[anchor[q]], shiftY += w.residualY[anchor[q]];
        distance += Sqrt(nearest[q]);
      }
      const double lx = x + shiftX / kAnchors, ly = y + shiftY / kAnchors;
      const double tolerance = p::kLocalPairDistance + p::kPairDistanceGrowth * distance / kAnchors;
      const double tolerance2 = tolerance * tolerance;
      for (size_t k = FirstAtOrRight(reference, sector, lx - tolerance); points[k].x <= lx + tolerance; ++k) {
        if (w.usedReference[points[k].index] || !WithinIso(mapped, points[k].angle, p::kPairAngle)) continue;
        const double dx = lx - points[k].x, dy = ly - points[k].y;
        const double e2 = dx * dx + dy * dy;
        if (e2 > tolerance2) continue;
        const int da = AbsIsoDifference(mapped, points[k].angle);
        w.candidates.push_back(CandidateKey(PairCost(e2, tolerance2, da), i, points[k].index));
      }
    }
    if (w.candidates.empty()) return;
    const uint64_t* const sorted = SortKeys(w.candidates.data(), w.candidates.size(), w.sorted);
    w.weighted = TakeCheapestFirst(probe, reference, votes, sorted, w.candidates.size(), true, w, w.weighted);
  }
}

}  // namespace kova::engine::matching
