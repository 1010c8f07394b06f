// The ridge counts' agreement over a pairing (match_parts.h).
#include <algorithm>
#include <cstdlib>

#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

namespace p = parameters;

bool ComparesRidgeCounts(const MatchTemplate& probe, const MatchTemplate& reference) {
  return !probe.features.ridgeCounts.empty() && !reference.features.ridgeCounts.empty();
}

double RidgeCountFactor(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<std::pair<int, int>>& pairs) {
  static thread_local std::vector<int> pairedTo;
  pairedTo.assign(probe.features.minutiae.size(), -1);
  for (const auto& [a, b] : pairs) pairedTo[a] = b;
  double agreement = 0;
  int edges = 0;
  // Each probe edge between two paired minutiae against the reference edge
  // between their partners, where both exist and both counts are known.
  for (const auto& [a, b] : pairs)
    for (int e = probe.edgeStart[a]; e < probe.edgeStart[a + 1]; ++e) {
      const Edge& pe = probe.edges[e];
      const int d = pairedTo[pe.neighbour];
      if (d < 0 || pe.ridges == kUnknownRidgeCount) continue;
      for (int f = reference.edgeStart[b]; f < reference.edgeStart[b + 1]; ++f) {
        const Edge& re = reference.edges[f];
        if (re.neighbour != d) continue;
        if (re.ridges != kUnknownRidgeCount) {
          const int difference = std::abs(pe.ridges - re.ridges);
          agreement += difference == 0 ? 1.0 : difference == 1 ? p::kRidgeOffByOne : 0.0;
          ++edges;
        }
        break;
      }
    }
  if (edges == 0) return 1.0;
  const double mean = (agreement + p::kRidgeAgreementPrior * p::kRidgePseudoEdges) / (edges + p::kRidgePseudoEdges);
  return std::clamp(1.0 + p::kRidgeAgreementGain * (mean - p::kRidgeAgreementPrior), p::kRidgeAgreementFloor, 1.0);
}

}  // namespace kova::engine::matching
