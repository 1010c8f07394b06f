// The full matcher's parts (matcher.h) and the scratch they share: the
// local votes and the roots they rank (match_roots.cpp), the rigid pairing
// under one transform (match_pairing.cpp), the pairing that follows the
// skin's bending (match_bending.cpp) and the pairing fraction over the
// overlap (match_score.cpp). Match (matcher.cpp) runs them in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/features.h"
#include "engine/matcher.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

inline constexpr int kColumnWidth = 8;  // of MatchTemplate::sectorColumns
inline constexpr int kVoteLanes = 8;    // filed edges read at once; as many of padding follow them

// The walks along x end at a sector's last point, whose x is not a number
// (MatchTemplate::sectorPoints): every comparison with it must be false.
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "the matcher's sector walks need comparisons with a NaN (no -ffinite-math-only, no -ffast-math)"
#endif

// The end of the sector's points: the position of the point whose x is not a
// number, which ends every walk along x.
inline size_t SectorEnd(const MatchTemplate& t, int sector) { return t.sectorStart[sector + 1] - 1; }

// The first position in the sector's points whose x is not below x (as a
// binary search would find it), from the column table and a short walk; the
// sector's end when x lies beyond its last point.
inline size_t FirstAtOrRight(const MatchTemplate& t, int sector, double x) {
  if (!(x > t.columnMinX)) return t.sectorStart[sector];  // also when x is not a number
  if (x > t.columnMaxX) return SectorEnd(t, sector);
  const MatchTemplate::Point* const points = t.sectorPoints.data();
  // x - minX is positive here: its column by an unsigned division.
  const unsigned column = static_cast<unsigned>(static_cast<int>(x - t.columnMinX)) / kColumnWidth;
  size_t k = t.sectorColumns[static_cast<size_t>(sector) * t.columnCount + column];
  while (points[k].x < x) ++k;  // the sector's last point (x not a number) ends the walk
  return k;
}

// |a - b| <= tolerance for ISO angles, as one unsigned comparison (the same
// test as AbsIsoDifference(a, b) <= tolerance, for tolerances below 128).
inline bool WithinIso(int a, int b, int tolerance) {
  return static_cast<uint8_t>(a - b + tolerance) <= 2 * tolerance;
}

// A pairing candidate as one sortable key; costs are 0..2048.
inline uint64_t CandidateKey(int cost, int probe, int reference) {
  return static_cast<uint64_t>(cost) << 32 | static_cast<uint64_t>(probe) << 16 | static_cast<uint64_t>(reference);
}

// A candidate pair's cost: its squared distance over the squared tolerance,
// then its direction difference, each on a scale of 1024.
inline int PairCost(double d2, double tolerance2, int da) {
  return static_cast<int>(1024.0 * d2 / tolerance2) + 1024 * da / parameters::kPairAngle;
}

// PairCost's direction term for the difference a - b of two ISO angles,
// by that difference modulo 256: 1024 AbsIsoDifference(a, b) / kPairAngle.
struct DirectionCosts {
  int cost[256];
  constexpr DirectionCosts() : cost() {
    for (int d = 0; d < 256; ++d) cost[d] = 1024 * (d < 128 ? d : 256 - d) / parameters::kPairAngle;
  }
};
inline constexpr DirectionCosts kDirectionCost;

// The foreground reached within kOverlapMargin along x or y.
inline bool InsideForeground(const ForegroundCells& fg, int ix, int iy) {
  const int m = parameters::kOverlapMargin;
  return fg.Inside(ix, iy) || fg.Inside(ix - m, iy) || fg.Inside(ix + m, iy) || fg.Inside(ix, iy - m) || fg.Inside(ix, iy + m);
}

// Whether (x, y) lies in t's foreground or within kOverlapMargin of it.
inline bool InsideRegion(const MatchTemplate& t, double x, double y) {
  const int ix = static_cast<int>(x + 10000.0) - 10000, iy = static_cast<int>(y + 10000.0) - 10000;
  if (!t.region.empty()) {
    // One lookup in the table of margin-sized squares (see Prepare).
    const unsigned hx = static_cast<unsigned>(ix + parameters::kOverlapMargin) / parameters::kOverlapMargin;
    const unsigned hy = static_cast<unsigned>(iy + parameters::kOverlapMargin) / parameters::kOverlapMargin;
    return hx < static_cast<unsigned>(t.regionWidth) && hy < static_cast<unsigned>(t.regionHeight) &&
           t.region[static_cast<size_t>(hy) * t.regionWidth + hx] != 0;
  }
  const ForegroundCells& fg = t.features.foreground;
  if (!fg.cells.empty()) return InsideForeground(fg, ix, iy);
  // Without a stored foreground, the minutiae's bounding box stands in.
  const int m = parameters::kOverlapMargin * 2;
  return ix >= t.minX - m && ix <= t.maxX + m && iy >= t.minY - m && iy <= t.maxY + m;
}

// Probe point p maps to (p.x xx + p.y xy + tx, p.x yx + p.y yy + ty); probe
// directions gain rotation, whose cosine and sine are c and s. A rigid
// transform has xx = yy = c, xy = s, yx = -s (see SetRotation); a refit that
// lets the scale follow the skin's stretch keeps the rotation and changes
// the linear part. Reference points map back by the inverse (ixx ... iyy).
struct Transform {
  uint8_t rotation = 0;
  double c = 1, s = 0, tx = 0, ty = 0;
  double xx = 1, xy = 0, yx = 0, yy = 1;
  double ixx = 1, ixy = 0, iyx = 0, iyy = 1;
  double centreX = 0, centreY = 0;  // tolerances grow with the distance from here
  int stride = 1;  // only every stride-th probe minutia is paired
};

// Sets t's translation so that its linear part takes the probe point
// (px, py) onto the reference point (qx, qy).
inline void PlaceAt(Transform& t, double px, double py, double qx, double qy) {
  t.tx = qx - (px * t.xx + py * t.xy);
  t.ty = qy - (px * t.yx + py * t.yy);
}

// Whether the reference point (x, y), mapped back by t, lies in the probe's
// region.
inline bool InsideProbeRegion(const MatchTemplate& probe, const Transform& t, double x, double y) {
  const double u = x - t.tx, v = y - t.ty;
  return InsideRegion(probe, u * t.ixx + v * t.ixy, u * t.iyx + v * t.iyy);
}

// A rigid transform's rotation and linear parts (the translation stays).
void SetRotation(Transform& t, uint8_t rotation);
// The same from an image-space clockwise angle in radians, rounded to ISO
// units (which run the other way).
void SetRotationClockwise(Transform& t, double clockwise);

// The centroids of the paired minutiae on each side.
struct PairCentroids {
  double px = 0, py = 0, rx = 0, ry = 0;
};
PairCentroids CentroidsOf(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm,
                          const std::vector<std::pair<int, int>>& pairs);

// Each side's minutiae inside the other's area (weighted and plainly) and
// the overlap's area in px^2.
struct Overlap {
  double probeInside = 0, referenceInside = 0;
  int probeCount = 0, referenceCount = 0;
  double area = 0;
};

// Scratch of one comparison, kept per thread so a comparison allocates
// nothing once the buffers have grown.
struct Pairing {
  void Reset(int np, int nr) {
    mx.resize(np), my.resize(np), usedProbe.resize(np), usedReference.resize(nr);
  }
  std::vector<double> mx, my;
  std::vector<uint8_t> usedProbe, usedReference;
  std::vector<uint64_t> candidates;  // CandidateKey, of GrowPairs
  std::vector<uint64_t> found;       // CandidateKey, of Pair (its size is room, not a count)
  std::vector<uint64_t> sorted;      // scratch of SortKeys
  std::vector<std::pair<int, int>> pairs;
  double weighted = 0;  // of pairs: by neighbourhood support, type and adaptation weight
  Overlap overlap;      // of the last transform scored with its overlap
  std::vector<double> anchorX, anchorY, residualX, residualY;  // of GrowPairs
  std::vector<double> anchorDistance;                          // of GrowPairs
  std::vector<double> columnXY;                                // of OverlapArea
  // The pairs of the best-ranked root so far, so its pairing is not redone.
  std::vector<std::pair<int, int>> bestPairs;
};

// Local votes (match_roots.cpp): agreeing edges per (probe, reference)
// minutia pair, at probe * reference count + reference (kVoteLanes spare
// bytes follow the table).
void CountVotes(const MatchTemplate& probe, const MatchTemplate& reference, std::vector<uint8_t>& votes);

// The roots to pair from, best first, into roots (room for
// parameters::kRootCandidates) as keys whose low 32 bits are the vote table
// index; returns how many (at most parameters::kMaxRoots: those of the
// kMaxRoots best whose minutiae turn by at most parameters::kMaxRootTurn).
size_t RankRoots(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes, uint64_t* roots);

// The rigid pairing (match_pairing.cpp).
// Sorts candidate keys: keys order as (cost, probe, reference), the same
// order as comparing the fields. A counting pass on the top bits of the cost
// leaves short runs that an insertion pass finishes; the few dozen keys of a
// pairing sort faster so than by comparisons alone.
// Same result as std::sort (the keys are distinct). Sorts the n keys in
// place or into scratch, and returns where the sorted keys are.
const uint64_t* SortKeys(uint64_t* keys, size_t n, std::vector<uint64_t>& scratch);

// Maps every stride-th probe minutia (those that pairing under t reads).
void MapProbe(const MatchTemplate& probe, const Transform& t, Pairing& w);

// Takes the sorted candidate keys cheapest first, each minutia at most once,
// into w.pairs; returns weighted plus the weights of the pairs taken.
double TakeCheapestFirst(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                         const uint64_t* sorted, size_t n, bool confirm, Pairing& w, double weighted);

// The weights of w's pairs, confirmed by the descriptors.
double WeighPairs(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                  const Pairing& w);

// Greedy pairing under t, nearest first, into w.pairs and w.weighted (pair
// weights confirmed by the descriptors or not, see PairWeight).
void Pair(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
          const Transform& t, Pairing& w, bool confirm);

// Least-squares rotation and translation over the pairs.
Transform Refit(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const std::vector<std::pair<int, int>>& pairs);

// The rigid transform t turned by turn ISO units about the image of the
// probe point (px, py), which it then moves by (dx, dy) px: a placement
// next to t's, for a search around a fit whose rotation was rounded to
// whole units.
Transform Nudged(const Transform& t, double px, double py, int turn, double dx, double dy);

// Least-squares linear map and translation over the pairs, its principal
// scales held within kMinStretch..kMaxStretch (match_stretch.cpp); shown is
// how far the fitted scales lie from 1 before they are held (the larger
// |scale - 1|; 0 where the pairs leave the scale unknown and the rigid
// refit stands in).
Transform StretchRefit(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const std::vector<std::pair<int, int>>& pairs,
                       double& shown);

// The pairing that follows the skin (match_bending.cpp). Skin bends, so one rigid transform lays only the region around its centre
// well. Region growing after the rigid pairing: each unpaired probe minutia
// is moved by the mean residual (reference minus mapped probe position) of
// its nearest paired neighbours and paired within a tolerance that grows
// with the distance to them rather than to the centre; each pass leads on
// from the pairs the one before added. Adds to w.pairs and w.weighted; w.mx,
// w.my stay the rigid mapping, which the overlap counts use.
void GrowPairs(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
               const Transform& t, Pairing& w);

// The score (match_score.cpp).
// The raw pairing fraction of w's pairs over the overlap w.overlap.
// With agreeing >= 0 (AgreeingNeighbours of w's transform), the paired
// weight's chance is counted from those neighbours instead of from minutiae
// scattered with uniform directions.
double PairingFraction(const MatchTemplate& probe, const MatchTemplate& reference, const Pairing& w, double agreeing = -1);

// Cross pairs (probe mapped by t in w.mx, w.my) that lie beyond the root's
// pairing disc and within kChanceNeighbourhood and agree in direction
// within the pairing angle: the background that chance pairs are drawn
// from where both fingers' ridges run alike. Counted on a sample of about
// kRankMinutiae probe minutiae and scaled to all of them.
double AgreeingNeighbours(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, const Pairing& w);

// The raw pairing fraction of w's pairs under t (w.mx, w.my: the probe
// mapped by t); leaves the overlap in w.overlap.
double OverlapScore(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t, Pairing& w);

// Pairs under t and returns the raw pairing fraction; without overlap, a value
// that only ranks alignments (weighted pairs x pairs, the pairs weighted by
// their edges alone: ranking pairs often, descriptors are compared only for
// the pairings that are scored). Fewer than 2 pairs: 0.
double PairAndScore(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
                    const Transform& t, Pairing& w, bool overlap);

// The ridge counts (match_ridges.cpp). Whether both templates carry them:
// comparisons without are scored as before counts were read, with their own
// table.
bool ComparesRidgeCounts(const MatchTemplate& probe, const MatchTemplate& reference);

// The factor on the raw value of a pairing by how well the ridge counts of
// its paired edges agree (parameters.h, kRidgeAgreement...): 1 when no
// paired edge has counts on both sides.
double RidgeCountFactor(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<std::pair<int, int>>& pairs);

// How the pairing lies (match_placement.cpp).
// The factor on the raw value of an alignment by its turn: two placements of
// one finger on a sensor differ by a moderate turn, chance alignments of
// other fingers by any (parameters.h, kPlacementTurn...).
double RotationFactor(uint8_t rotation);

// How widely w's pairs spread over the overlap under t: the root mean square
// distance of the paired reference minutiae from their centroid over that of
// all reference minutiae inside the probe's region (1 when the overlap holds
// no spread to compare with).
double PairSpread(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t,
                  const std::vector<std::pair<int, int>>& pairs);

// The factor on the raw value by that spread (parameters.h, kPairSpreadFloor).
double SpreadFactor(double spread);

}  // namespace kova::engine::matching
