#include "engine/matcher.h"

#include <algorithm>

#include "engine/calibration.h"
#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/parameters.h"
#include "engine/transparency.h"

namespace kova::engine {

namespace p = parameters;
using namespace matching;

namespace {

// Grows w's pairs along the skin's bending from the pairing under t and
// returns the raw fraction over w.overlap, or raw when none were added.
double GrowAndScore(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                    const Transform& t, Pairing& w, double raw) {
  const size_t paired = w.pairs.size();
  GrowPairs(probe, reference, votes, t, w);
  return w.pairs.size() > paired ? PairingFraction(probe, reference, w) : raw;
}

}  // namespace

MatchResult Match(const MatchTemplate& probe, const MatchTemplate& reference) {
  MatchResult best;
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  const int np = static_cast<int>(pm.size()), nr = static_cast<int>(rm.size());
  if (np < 3 || nr < 3 || reference.bucketStart.empty()) return best;

  static thread_local std::vector<uint8_t> votes;
  CountVotes(probe, reference, votes);
  uint64_t roots[p::kRootCandidates];
  const size_t rootCount = RankRoots(probe, reference, votes, roots);
  static thread_local Pairing work;
  work.Reset(np, nr);
  Transform bestTransform;
  double bestRank = 0;
  for (size_t r = 0; r < rootCount; ++r) {
    const uint32_t index = static_cast<uint32_t>(roots[r]);
    const int ri = static_cast<int>(index / nr), rj = static_cast<int>(index % nr);
    Transform t;
    SetRotation(t, static_cast<uint8_t>(rm[rj].angle - pm[ri].angle));
    PlaceAt(t, pm[ri].x, pm[ri].y, rm[rj].x, rm[rj].y);
    t.centreX = rm[rj].x;
    t.centreY = rm[rj].y;
    // Ranked on every stride-th probe minutia, about kRankMinutiae of them:
    // a dense template's ranking passes cost what a sparse one's do.
    t.stride = std::max(1, np / p::kRankMinutiae);
    const double rank = PairAndScore(probe, reference, votes, t, work, false);
    if (rank > bestRank) {
      bestRank = rank;
      bestTransform = t;
      work.bestPairs = work.pairs;
    }
  }
  if (bestRank > 0 && bestTransform.stride > 1) {
    // The best root paired again, with every probe minutia.
    bestTransform.stride = 1;
    best.raw = PairAndScore(probe, reference, votes, bestTransform, work, true);
    best.pairs = work.pairs;
  } else if (bestRank > 0) {
    // The best root's pairs as they were: pairing under one transform is
    // deterministic, so only the overlap remains to be scored.
    MapProbe(probe, bestTransform, work);
    work.pairs.swap(work.bestPairs);
    work.weighted = WeighPairs(probe, reference, votes, work);
    best.raw = OverlapScore(probe, reference, bestTransform, work);
    best.pairs = work.pairs;
  }
  // Refine the best alignment over all its pairs and pair again.
  Overlap bestOverlap = work.overlap;
  double bestWeighted = work.weighted;
  bool workIsBest = true;
  // The pairing in work, made under t, becomes the best one if it scores raw
  // above it.
  const auto takeIfHigher = [&](const Transform& t, double raw) {
    workIsBest = raw > best.raw;
    if (!workIsBest) return false;
    best.raw = raw;
    best.pairs = work.pairs;
    bestOverlap = work.overlap;
    bestWeighted = work.weighted;
    bestTransform = t;
    return true;
  };
  for (int round = 0; round < p::kRefinements && best.pairs.size() >= 3; ++round) {
    const Transform t = Refit(pm, rm, best.pairs);
    if (!takeIfHigher(t, PairAndScore(probe, reference, votes, t, work, true))) break;
  }
  // Near the thresholds, the placements next to the fit's: a few pixels or
  // a unit of rotation decide whether the far pairs fall within tolerance.
  // A move counts only where it pairs kNudgeMorePairs minutiae more: one
  // that raises the raw value by the overlap alone (the probe's edge moved
  // off a few reference minutiae) finds no better placement, and one that
  // adds a single pair finds chance pairs as often as far ones.
  const bool ridgeCounts = ComparesRidgeCounts(probe, reference);
  if (ridgeCounts && best.raw >= p::kNudgeMinRaw && best.raw < p::kNudgeMaxRaw && best.pairs.size() >= 3) {
    const PairCentroids centroids = CentroidsOf(pm, rm, best.pairs);
    constexpr double d = p::kNudgeShift;
    constexpr struct {
      int turn;
      double dx, dy;
    } kMoves[] = {{1, 0, 0}, {-1, 0, 0}, {0, d, 0}, {0, -d, 0}, {0, 0, d}, {0, 0, -d}};
    for (const auto& move : kMoves) {
      const Transform t = Nudged(bestTransform, centroids.px, centroids.py, move.turn, move.dx, move.dy);
      const double raw = PairAndScore(probe, reference, votes, t, work, true);
      if (work.pairs.size() >= best.pairs.size() + static_cast<size_t>(p::kNudgeMorePairs)) takeIfHigher(t, raw);
      else workIsBest = false;
    }
  }
  // Then follow the skin's bending away from the alignment's centre.
  if (best.raw >= p::kLocalMinRaw && best.pairs.size() >= static_cast<size_t>(p::kLocalAnchors)) {
    if (!workIsBest) {
      MapProbe(probe, bestTransform, work);
      work.pairs = best.pairs;
      work.weighted = WeighPairs(probe, reference, votes, work);
      workIsBest = true;
    }
    work.overlap = bestOverlap;
    const size_t rigid = work.pairs.size();
    best.raw = GrowAndScore(probe, reference, votes, bestTransform, work, best.raw);
    if (work.pairs.size() > rigid) best.pairs = work.pairs;
    bestWeighted = work.weighted;
    bestOverlap = work.overlap;
  }
  // Then let the scale follow the sweep's speed and the skin's stretch: a
  // linear map fitted over all pairs (those along the bending too, which
  // reach furthest from the centre and tell the scale best), paired and
  // grown again, twice, each time only while the raw fraction rises. One
  // impression swept faster than the other is stretched down the image by
  // 10 % and more, and its far minutiae fall outside a rigid alignment's
  // tolerance. The freer map also finds more chance pairs between other
  // fingers, so it decides only alignments near the thresholds (see
  // kStretchMinRaw, kStretchMaxRaw), and only those whose pairs show a
  // stretch beyond what chance pairs' fits scatter over (kStretchShown).
  if (best.raw >= p::kStretchMinRaw && best.raw < p::kStretchMaxRaw &&
      best.pairs.size() >= static_cast<size_t>(p::kStretchMinPairs)) {
    for (int round = 0; round < p::kStretchRefits; ++round) {
      double shown;
      const Transform t = StretchRefit(pm, rm, best.pairs, shown);
      if (round == 0 && shown < p::kStretchShown) break;
      double raw = PairAndScore(probe, reference, votes, t, work, true);
      if (raw >= p::kLocalMinRaw && work.pairs.size() >= static_cast<size_t>(p::kLocalAnchors))
        raw = GrowAndScore(probe, reference, votes, t, work, raw);
      if (!takeIfHigher(t, raw)) break;
    }
  }
  // The chosen alignment's chance counted again from the neighbours whose
  // directions agree under it (roots and refits are ranked with the uniform
  // model). Below kLocalMinRaw, where no threshold lies, it is not worked out.
  if (best.raw >= p::kLocalMinRaw && best.pairs.size() >= 2) {
    if (!workIsBest) {
      MapProbe(probe, bestTransform, work);
      work.pairs = best.pairs;
    }
    work.weighted = bestWeighted;
    work.overlap = bestOverlap;
    best.raw = PairingFraction(probe, reference, work, AgreeingNeighbours(probe, reference, bestTransform, work));
  }
  // The result reports the alignment its pairs were made under, which
  // template adaptation maps the probe's minutiae with.
  best.rotation = bestTransform.rotation;
  best.xx = bestTransform.xx, best.xy = bestTransform.xy, best.yx = bestTransform.yx, best.yy = bestTransform.yy;
  best.ixx = bestTransform.ixx, best.ixy = bestTransform.ixy, best.iyx = bestTransform.iyx, best.iyy = bestTransform.iyy;
  best.dx = bestTransform.tx;
  best.dy = bestTransform.ty;
  // Chance alignments agree in length and angles, much less in the ridges
  // between their minutiae. Below the raw value it starts from, where no
  // threshold lies, it is not worked out.
  if (ridgeCounts && best.raw >= p::kRidgeAgreementFromRaw) best.raw *= RidgeCountFactor(probe, reference, best.pairs);
  // Chance alignments of other fingers come at any turn and often pair only
  // a part of the overlap; two impressions of one finger differ by a
  // moderate turn and pair across it. Below the raw value it starts from,
  // where no threshold lies, it is not worked out; comparisons without ridge
  // counts keep the raw values their own table was built from.
  if (ridgeCounts && best.raw >= p::kPlacementFromRaw)
    best.raw *= RotationFactor(bestTransform.rotation) * SpreadFactor(PairSpread(probe, reference, bestTransform, best.pairs));
  best.score = ridgeCounts ? CalibrateFull(best.raw) : CalibrateFullWithoutRidgeCounts(best.raw);
  if (TransparencySink* sink = CurrentTransparencySink()) {
    sink->Pairing("pairing", best.pairs);
    sink->Value("score.raw", best.raw);
    sink->Value("score", best.score);
  }
  return best;
}

}  // namespace kova::engine
