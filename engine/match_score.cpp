#include "engine/match_parts.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

// Chance that one minutia finds a random one of the other side within the
// pairing disc and angle tolerance, times the area (px^2).
constexpr double kChancePairing =
    3.14159265358979 * p::kPairDistance * p::kPairDistance * (2 * p::kPairAngle + 1) / 256.0;
constexpr double kHalfOverPi = 0.5 / 3.14159265358979;

// The overlap of both foregrounds in px^2 (at least one cell): the
// reference's foreground cells whose centre falls inside the probe's region.
// Without a stored foreground, cells over the minutiae's bounding box. Each
// cell's centre maps back by the inverse linear part from its column's x and
// its row's y: the products are taken once per column and once per row (each
// rounded as it would be per cell, so the sums are the same).
double OverlapArea(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, Pairing& w) {
  const ForegroundCells& fg = reference.features.foreground;
  const int size = fg.cellSize > 0 ? fg.cellSize : 16;
  int count = 0;
  if (!fg.cells.empty()) {
    // Per column its x products, side by side: columnXY[2 cx] and [2 cx + 1].
    w.columnXY.resize(2 * static_cast<size_t>(fg.width));
    double* const columnXY = w.columnXY.data();
    for (int cx = 0; cx < fg.width; ++cx) {
      const double x = cx * size + size / 2 - t.tx;
      columnXY[2 * cx] = x * t.ixx, columnXY[2 * cx + 1] = x * t.iyx;
    }
#if defined(__SSE2__)
    if (!probe.region.empty()) {
      // InsideRegion's table lookup with both coordinates in the two lanes of
      // one register: the same sums, truncations and unsigned divisions by
      // the margin (a shift), lane by lane.
      static_assert(p::kOverlapMargin == 8, "the division by the margin is a shift by 3");
      const __m128d offset = _mm_set1_pd(10000.0);
      const __m128i shift = _mm_set1_epi32(p::kOverlapMargin - 10000);
      const unsigned width = static_cast<unsigned>(probe.regionWidth), height = static_cast<unsigned>(probe.regionHeight);
      const uint8_t* const region = probe.region.data();
      for (const MatchTemplate::CellRun& run : reference.foregroundRuns) {
        const double y = run.row * size + size / 2 - t.ty;
        const __m128d rowProducts = _mm_setr_pd(y * t.ixy, y * t.iyy);
        for (int cx = run.first; cx < run.past; ++cx) {
          const __m128d at = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(columnXY + 2 * cx), rowProducts), offset);
          const __m128i square = _mm_srli_epi32(_mm_add_epi32(_mm_cvttpd_epi32(at), shift), 3);
          const unsigned hx = static_cast<unsigned>(_mm_cvtsi128_si32(square));
          const unsigned hy = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(square, 1)));
          count += hx < width && hy < height && region[static_cast<size_t>(hy) * width + hx] != 0;
        }
      }
      return static_cast<double>(std::max(count, 1)) * size * size;
    }
#endif
    // The foreground cells, run by run along their rows.
    for (const MatchTemplate::CellRun& run : reference.foregroundRuns) {
      const double y = run.row * size + size / 2 - t.ty;
      const double yx = y * t.ixy, yy = y * t.iyy;
      for (int cx = run.first; cx < run.past; ++cx) count += InsideRegion(probe, columnXY[2 * cx] + yx, columnXY[2 * cx + 1] + yy);
    }
  } else {
    const int m = p::kOverlapMargin * 2;
    for (int cellY = reference.minY - m; cellY <= reference.maxY + m; cellY += size)
      for (int cellX = reference.minX - m; cellX <= reference.maxX + m; cellX += size) {
        count += InsideProbeRegion(probe, t, cellX + size / 2, cellY + size / 2);
      }
  }
  return static_cast<double>(std::max(count, 1)) * size * size;
}

// An overlap count as the fraction's denominator: c (c / r)^-1/8 with r the
// reference count, so a dense template (a sensor that reads many minutiae,
// some of them spurious) is not judged by a fraction that its impostors and
// its genuine pairs alike reach less often, and a sparse one not by a
// fraction that chance fills easily. x^7/8 from square roots alone, so that
// every target computes the same bits.
double DensityCount(double count) {
  const double x = count / p::kDensityReferenceCount;
  const double r2 = Sqrt(x), r4 = Sqrt(r2), r8 = Sqrt(r4);
  return p::kDensityReferenceCount * r2 * r4 * r8;
}

// The overlap under t (w.mx, w.my: the probe mapped by t): each side's
// minutiae that fall inside the other's area, counted by quality (doubtful
// minutiae weigh less on either side) and plainly, and the area.
void CountOverlap(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, Pairing& w) {
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  const int np = static_cast<int>(pm.size()), nr = static_cast<int>(rm.size());
  Overlap& o = w.overlap;
  o = Overlap{};
  for (int i = 0; i < np; ++i)
    if (InsideRegion(reference, w.mx[i], w.my[i])) o.probeInside += probe.countWeight[i], ++o.probeCount;
  for (int j = 0; j < nr; ++j) {
    if (InsideProbeRegion(probe, t, reference.pointX[j], reference.pointY[j])) o.referenceInside += reference.countWeight[j], ++o.referenceCount;
  }
  o.area = OverlapArea(probe, reference, t, w);
}

}  // namespace

double PairingFraction(const MatchTemplate& probe, const MatchTemplate& reference, const Pairing& w, double agreeing) {
  const double weighted = w.weighted;
  double pairedWeight = 0;
  for (const auto& [i, j] : w.pairs) pairedWeight += 0.5 * (probe.countWeight[i] + reference.countWeight[j]);
  const double probeInside = w.overlap.probeInside, referenceInside = w.overlap.referenceInside;
  const int probeCount = w.overlap.probeCount, referenceCount = w.overlap.referenceCount;
  const double area = w.overlap.area;
  // A small overlap is judged as if it were the reference area: a few pairs
  // in a corner, where chance pairs are a large share, cannot reach a high
  // fraction.
  const double areaScale = std::max(1.0, p::kOverlapReferenceArea / area);
  // Pairs that minutiae scattered at random over the overlap would form:
  // each of one side's minutiae meets the other side's within the pairing
  // disc and angle tolerance. Dense templates earn no credit for them. The
  // paired weight counts minutiae by their count weights, so its share of
  // chance does too: doubtful minutiae that barely count add little chance.
  // It counts every pair whole, and chance pairs fall within the discs the
  // pairing used, which grow with the distance from the alignment's centre:
  // its chance is taken with the disc at the root mean square distance of
  // points spread evenly over a disc of the overlap's area. The support-
  // weighted pairs' chance keeps the root's disc: a chance pair seldom has
  // agreeing edges, and its unsupported weight (0.15 to 0.3 by type) takes
  // back most of what the larger discs (about three times the root's) add.
  const double chance = probeCount * referenceCount * kChancePairing / area;
  const double disc = p::kPairDistance + p::kPairDistanceGrowth * Sqrt(area * kHalfOverPi);
  // Where both fingers' ridges run alike, far more than the uniform share
  // of directions agree: given the neighbours that do (agreeing >= 0), the
  // chance pairs are counted from them (each pairing disc over the ring they
  // were counted in), by the mean count weights of the overlap's minutiae.
  const double ring = p::kChanceNeighbourhood * p::kChanceNeighbourhood - p::kPairDistance * p::kPairDistance;
  const double meanWeights = probeInside / std::max(probeCount, 1) * (referenceInside / std::max(referenceCount, 1));
  const double chanceWeight =
      agreeing >= 0 ? agreeing * (disc * disc) / ring * meanWeights
                    : probeInside * referenceInside * kChancePairing * (disc * disc) / (p::kPairDistance * p::kPairDistance) / area;
  const double floor = p::kMinOverlapCount;
  const double a = std::max(pairedWeight, DensityCount(std::max(probeInside * areaScale, floor)));
  const double b = std::max(pairedWeight, DensityCount(std::max(referenceInside * areaScale, floor)));
  return std::min(1.0, std::max(0.0, weighted - chance) * std::max(0.0, pairedWeight - chanceWeight) / (a * b));
}

// The raw pairing fraction of w's pairs under t (w.mx, w.my: the probe
// mapped by t); leaves the overlap in w.overlap.
double OverlapScore(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, Pairing& w) {
  CountOverlap(probe, reference, t, w);
  return PairingFraction(probe, reference, w);
}

// Pairs under t and returns the raw pairing fraction; without overlap, a value
// that only ranks alignments (weighted pairs x pairs, the pairs weighted by
// their edges alone: ranking pairs often, descriptors are compared only for
// the pairings that are scored). Fewer than 2 pairs: 0.
double PairAndScore(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                    const Transform& t, Pairing& w, bool overlap) {
  Pair(probe, reference, votes, t, w, overlap);
  const int paired = static_cast<int>(w.pairs.size());
  if (paired < 2) return 0;
  return overlap ? OverlapScore(probe, reference, t, w) : w.weighted * paired;
}

}  // namespace kova::engine::matching
