// The ridge counts' agreement over a pairing (match_parts.h).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

namespace p = parameters;

bool ComparesRidgeCounts(const MatchTemplate& probe, const MatchTemplate& reference) {
  return !probe.features.ridgeCounts.empty() && !reference.features.ridgeCounts.empty();
}

double RidgeCountFactor(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<std::pair<int, int>>& pairs) {
  // Kept per thread so its capacity is reused; the assign below rewrites every entry, so no
  // partner from an earlier comparison survives.
  static thread_local std::vector<int> pairedTo;
  pairedTo.assign(probe.features.minutiae.size(), -1);
  for (const auto& [a, b] : pairs) pairedTo[a] = b;
  const size_t nr = reference.features.minutiae.size();
  // The lookup below needs a full nr by nr table; with a table of another size the factor stays
  // neutral.
  if (reference.edgeRidges.size() != nr * nr) return 1.0;
  const uint8_t* const referenceRidges = reference.edgeRidges.data();
  double agreement = 0;
  int edges = 0;
  // Each probe edge between two paired minutiae against the reference edge
  // between their partners, where both exist and both counts are known.
  for (const auto& [a, b] : pairs)
    for (int e = probe.edgeStart[a]; e < probe.edgeStart[a + 1]; ++e) {
      const Edge& pe = probe.edges[e];
      const int d = pairedTo[pe.neighbour];
      if (d < 0) continue;
      const int ridges = referenceRidges[static_cast<size_t>(b) * nr + static_cast<size_t>(d)];
      if (pe.ridges == kUnknownRidgeCount || ridges == kUnknownRidgeCount) continue;
      const int difference = std::abs(pe.ridges - ridges);
      agreement += difference == 0 ? 1.0 : difference == 1 ? p::kRidgeOffByOne : 0.0;
      // Two paired minutiae that list each other as neighbours are counted twice, once from each
      // end.
      ++edges;
    }
  if (edges == 0) return 1.0;
  // The prior weighs as much as kRidgePseudoEdges edges, so a few edges move the mean little: with
  // exactly that many compared, it lies halfway between their average and the prior.
  const double mean = (agreement + p::kRidgeAgreementPrior * p::kRidgePseudoEdges) / (edges + p::kRidgePseudoEdges);
  // Capped at 1, so agreement above the prior never raises a score.
  return std::clamp(1.0 + p::kRidgeAgreementGain * (mean - p::kRidgeAgreementPrior), p::kRidgeAgreementFloor, 1.0);
}

}  // namespace kova::engine::matching
