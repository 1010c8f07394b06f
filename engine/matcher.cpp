#include "engine/matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/calibration.h"
#include "engine/descriptor.h"
#include "engine/fixed_math.h"
#include "engine/parameters.h"
#include "engine/transparency.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kLengthBins = p::kMaxEdgeLength / p::kEdgeLengthBin + 1;
constexpr int kAngleBins = (256 + p::kEdgeAngleBin - 1) / p::kEdgeAngleBin;
constexpr int kBuckets = kLengthBins * kAngleBins * kAngleBins;

constexpr int kColumnWidth = 8;

// The first position in the sector's points whose x is not below x (as a
// binary search would find it), from the column table and a short walk.
size_t FirstAtOrRight(const MatchTemplate& t, int sector, double x) {
  const size_t begin = t.sectorStart[sector], end = t.sectorStart[sector + 1];
  if (!(x > t.minX)) return begin;  // also when x is not a number
  if (x > t.maxX) return end;
  const MatchTemplate::Point* const points = t.sectorPoints.data();
  size_t k = t.sectorColumns[static_cast<size_t>(sector) * t.columnCount + static_cast<size_t>(static_cast<int>(x - t.minX) / kColumnWidth)];
  while (k < end && points[k].x < x) ++k;
  return k;
}

int BucketOf(int lengthBin, int towardsBin, int neighbourBin) {
  return (lengthBin * kAngleBins + towardsBin) * kAngleBins + neighbourBin;
}

// Every bin that a value within the tolerance may fall in (at most 4).
int Bins(int value, int tolerance, int bin, int count, bool wrap, int (&out)[4]) {
  int n = 0;
  int last = -1;
  for (int v = value - tolerance; v <= value + tolerance && n < 4; ++v) {
    int b = wrap ? (((v % 256) + 256) % 256) / bin : std::clamp(v, 0, count * bin - 1) / bin;
    if (b == last) continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || out[k] == b;
    if (!seen) out[n++] = b;
    last = b;
  }
  return n;
}

// |a - b| <= tolerance for ISO angles, as one unsigned comparison (the same
// test as AbsIsoDifference(a, b) <= tolerance, for tolerances below 128).
inline bool WithinIso(int a, int b, int tolerance) {
  return static_cast<uint8_t>(a - b + tolerance) <= 2 * tolerance;
}

constexpr int kVoteLanes = 8;

// Adds one vote to row[owner] for each filed edge in [begin, end) that agrees
// with the probe edge (length, towards, neighbourAngle) within the edge
// tolerances; the filed edges are read kVoteLanes at a time.
void Vote(const MatchTemplate& reference, uint32_t begin, uint32_t end, int length, int towards, int neighbourAngle, uint8_t* row) {
  static_assert(p::kEdgeAngleTolerance < 128 && p::kMaxEdgeLength + p::kEdgeLengthTolerance < 32768);
  const uint16_t* const owner = reference.bucketOwner.data();
#if defined(__SSE2__)
  // Per 16-bit lane: the length test as an unsigned saturating subtraction,
  // each angle test as one in its byte (uint8_t(a - b + t) <= 2t is
  // |a - b| <= t modulo 256); a lane agrees when all three leave zero.
  const __m128i length16 = _mm_set1_epi16(static_cast<int16_t>(length + p::kEdgeLengthTolerance));
  const __m128i lengthSpan = _mm_set1_epi16(2 * p::kEdgeLengthTolerance);
  const __m128i angles = _mm_set1_epi16(static_cast<int16_t>(((towards + p::kEdgeAngleTolerance) & 255) |
                                                             ((neighbourAngle + p::kEdgeAngleTolerance) & 255) << 8));
  const __m128i angleSpan = _mm_set1_epi8(2 * p::kEdgeAngleTolerance);
  const __m128i zero = _mm_setzero_si128();
  const __m128i laneIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  for (uint32_t k = begin; k < end; k += kVoteLanes) {
    const __m128i filedLength = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference.bucketLength.data() + k));
    const __m128i filedAngles = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference.bucketAngles.data() + k));
    const __m128i lengthMiss = _mm_subs_epu16(_mm_sub_epi16(length16, filedLength), lengthSpan);
    const __m128i angleMiss = _mm_subs_epu8(_mm_sub_epi8(angles, filedAngles), angleSpan);
    const __m128i agree = _mm_cmpeq_epi16(_mm_or_si128(lengthMiss, angleMiss), zero);
    // Lanes past the range (the next bucket's edges, or padding: owners that
    // exist) add zero, so all eight are added without a branch.
    const __m128i inRange = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(end - k, kVoteLanes))), laneIndex);
    alignas(16) uint16_t lanes[kVoteLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_srli_epi16(_mm_and_si128(agree, inRange), 15));
    for (int j = 0; j < kVoteLanes; ++j) row[owner[k + j]] += static_cast<uint8_t>(lanes[j]);
  }
#else
  for (uint32_t k = begin; k < end; ++k) {
    const int filedAngles = reference.bucketAngles[k];
    row[owner[k]] += (static_cast<unsigned>(length - reference.bucketLength[k] + p::kEdgeLengthTolerance) <= 2u * p::kEdgeLengthTolerance) &
                     WithinIso(towards, filedAngles & 255, p::kEdgeAngleTolerance) &
                     WithinIso(neighbourAngle, filedAngles >> 8, p::kEdgeAngleTolerance);
  }
#endif
}

// The foreground reached within kOverlapMargin along x or y.
bool InsideForeground(const ForegroundCells& fg, int ix, int iy) {
  const int m = p::kOverlapMargin;
  return fg.Inside(ix, iy) || fg.Inside(ix - m, iy) || fg.Inside(ix + m, iy) || fg.Inside(ix, iy - m) || fg.Inside(ix, iy + m);
}

inline bool InsideRegion(const MatchTemplate& t, double x, double y) {
  const int ix = static_cast<int>(x + 10000.0) - 10000, iy = static_cast<int>(y + 10000.0) - 10000;
  if (!t.region.empty()) {
    // One lookup in the table of margin-sized squares (see Prepare).
    const unsigned hx = static_cast<unsigned>(ix + p::kOverlapMargin) / p::kOverlapMargin;
    const unsigned hy = static_cast<unsigned>(iy + p::kOverlapMargin) / p::kOverlapMargin;
    return hx < static_cast<unsigned>(t.regionWidth) && hy < static_cast<unsigned>(t.regionHeight) &&
           t.region[static_cast<size_t>(hy) * t.regionWidth + hx] != 0;
  }
  const ForegroundCells& fg = t.features.foreground;
  if (!fg.cells.empty()) return InsideForeground(fg, ix, iy);
  // Without a stored foreground, the minutiae's bounding box stands in.
  const int m = p::kOverlapMargin * 2;
  return ix >= t.minX - m && ix <= t.maxX + m && iy >= t.minY - m && iy <= t.maxY + m;
}

// Probe point p maps to (p.x c + p.y s + tx, -p.x s + p.y c + ty).
struct Transform {
  uint8_t rotation = 0;
  double c = 1, s = 0, tx = 0, ty = 0;
  double centreX = 0, centreY = 0;  // tolerances grow with the distance from here
  int stride = 1;  // only every stride-th probe minutia is paired
};

// Chance that one minutia finds a random one of the other side within the
// pairing disc and angle tolerance, times the area (px^2).
constexpr double kChancePairing =
    3.14159265358979 * p::kPairDistance * p::kPairDistance * (2 * p::kPairAngle + 1) / 256.0;

// The overlap of both foregrounds in px^2 (at least one cell): the
// reference's foreground cells whose centre falls inside the probe's region.
// Without a stored foreground, cells over the minutiae's bounding box.
double OverlapArea(const MatchTemplate& probe, const MatchTemplate& reference, const Transform& t) {
  const ForegroundCells& fg = reference.features.foreground;
  const int size = fg.cellSize > 0 ? fg.cellSize : 16;
  int count = 0;
  auto visit = [&](int cellX, int cellY) {
    const double x = cellX + size / 2 - t.tx, y = cellY + size / 2 - t.ty;
    count += InsideRegion(probe, x * t.c - y * t.s, x * t.s + y * t.c);
  };
  if (!fg.cells.empty()) {
    for (int cy = 0; cy < fg.height; ++cy)
      for (int cx = 0; cx < fg.width; ++cx)
        if (fg.cells[static_cast<size_t>(cy) * fg.width + cx]) visit(cx * size, cy * size);
  } else {
    const int m = p::kOverlapMargin * 2;
    for (int y = reference.minY - m; y <= reference.maxY + m; y += size)
      for (int x = reference.minX - m; x <= reference.maxX + m; x += size) visit(x, y);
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

double QualityWeight(int quality) { return p::kQualityWeightFloor + (1.0 - p::kQualityWeightFloor) * quality / 100.0; }

// A pairing candidate as one sortable key; costs are 0..2048.
uint64_t CandidateKey(int cost, int probe, int reference) {
  return static_cast<uint64_t>(cost) << 32 | static_cast<uint64_t>(probe) << 16 | static_cast<uint64_t>(reference);
}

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
  // The pairs of the best-ranked root so far, so its pairing is not redone.
  std::vector<std::pair<int, int>> bestPairs;
};

// Sorts candidate keys: keys order as (cost, probe, reference), the same
// order as comparing the fields. A counting pass on the top bits of the cost
// leaves short runs that an insertion pass finishes; the few dozen keys of a
// pairing sort faster so than by comparisons alone.
// Same result as std::sort (the keys are distinct). Sorts the n keys in
// place or into scratch, and returns where the sorted keys are.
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

// Maps every stride-th probe minutia (those that pairing under t reads).
void MapProbe(const std::vector<Minutia>& pm, const Transform& t, Pairing& w) {
  for (size_t i = 0; i < pm.size(); i += static_cast<size_t>(t.stride)) {
    w.mx[i] = pm[i].x * t.c + pm[i].y * t.s + t.tx;
    w.my[i] = -pm[i].x * t.s + pm[i].y * t.c + t.ty;
  }
}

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

// Greedy pairing under t, nearest first, into w.pairs and w.weighted (pair
// weights confirmed by the descriptors or not, see PairWeight).
void Pair(const MatchTemplate& probe, const MatchTemplate& reference, const std::vector<uint8_t>& votes,
          const Transform& t, Pairing& w, bool confirm) {
  const auto& pm = probe.features.minutiae;
  const int np = static_cast<int>(pm.size());
  MapProbe(pm, t, w);
  // The candidates go into w.found (grown, never shrunk) without a branch
  // on the tests: whether a point passes is close to a coin toss.
  size_t found = 0;
  const MatchTemplate::Point* const points = reference.sectorPoints.data();
  for (int i = 0; i < np; i += t.stride) {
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
    const size_t end = reference.sectorStart[sector + 1];
    size_t k = FirstAtOrRight(reference, sector, lowX);
    if (found + (end - k) > w.found.size()) w.found.resize(std::max(2 * w.found.size(), found + (end - k)));
    uint64_t* const out = w.found.data();
    for (; k < end && points[k].x <= highX; ++k) {
      const MatchTemplate::Point& q = points[k];
      const double dx = x - q.x, dy = y - q.y;
      const double d2 = dx * dx + dy * dy;
      const bool pass = WithinIso(mapped, q.angle, p::kPairAngle) & (d2 <= tolerance2);
      const int da = AbsIsoDifference(mapped, q.angle);
      const int cost = static_cast<int>(1024.0 * (pass ? d2 : 0.0) / tolerance2) + 1024 * da / p::kPairAngle;
      out[found] = CandidateKey(cost, i, q.index);
      found += pass;
    }
  }
  const uint64_t* const sorted = SortKeys(w.found.data(), found, w.sorted);
  std::fill(w.usedProbe.begin(), w.usedProbe.end(), 0);
  std::fill(w.usedReference.begin(), w.usedReference.end(), 0);
  w.pairs.clear();
  double weighted = 0;
  for (size_t q = 0; q < found; ++q) {
    const uint64_t key = sorted[q];
    const int kp = static_cast<int>(key >> 16 & 0xffff), kr = static_cast<int>(key & 0xffff);
    if (w.usedProbe[kp] || w.usedReference[kr]) continue;
    w.usedProbe[kp] = w.usedReference[kr] = 1;
    w.pairs.push_back({kp, kr});
    weighted += PairWeight(probe, reference, votes, kp, kr, confirm);
  }
  w.weighted = weighted;
}

// Skin bends, so one rigid transform lays only the region around its centre
// well. Region growing after the rigid pairing: each unpaired probe minutia
// is moved by the mean residual (reference minus mapped probe position) of
// its nearest paired neighbours and paired within a tolerance that grows
// with the distance to them rather than to the centre; each pass leads on
// from the pairs the one before added. Adds to w.pairs and w.weighted; w.mx,
// w.my stay the rigid mapping, which the overlap counts use.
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
      const size_t end = reference.sectorStart[sector + 1];
      // Most unpaired minutiae have no free reference minutia of a direction
      // that may agree within reach, and need no neighbours.
      bool reachable = false;
      for (size_t k = FirstAtOrRight(reference, sector, x - reach); k < end && points[k].x <= x + reach && !reachable; ++k) {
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
      for (size_t k = FirstAtOrRight(reference, sector, lx - tolerance); k < end && points[k].x <= lx + tolerance; ++k) {
        if (w.usedReference[points[k].index] || !WithinIso(mapped, points[k].angle, p::kPairAngle)) continue;
        const double dx = lx - points[k].x, dy = ly - points[k].y;
        const double e2 = dx * dx + dy * dy;
        if (e2 > tolerance2) continue;
        const int da = AbsIsoDifference(mapped, points[k].angle);
        const int cost = static_cast<int>(1024.0 * e2 / tolerance2) + 1024 * da / p::kPairAngle;
        w.candidates.push_back(CandidateKey(cost, i, points[k].index));
      }
    }
    if (w.candidates.empty()) return;
    const uint64_t* const sorted = SortKeys(w.candidates.data(), w.candidates.size(), w.sorted);
    for (size_t q = 0; q < w.candidates.size(); ++q) {
      const uint64_t key = sorted[q];
      const int kp = static_cast<int>(key >> 16 & 0xffff), kr = static_cast<int>(key & 0xffff);
      if (w.usedProbe[kp] || w.usedReference[kr]) continue;
      w.usedProbe[kp] = w.usedReference[kr] = 1;
      w.pairs.push_back({kp, kr});
      w.weighted += PairWeight(probe, reference, votes, kp, kr, true);
    }
  }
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
    const double x = rm[j].x - t.tx, y = rm[j].y - t.ty;
    if (InsideRegion(probe, x * t.c - y * t.s, x * t.s + y * t.c)) o.referenceInside += reference.countWeight[j], ++o.referenceCount;
  }
  o.area = OverlapArea(probe, reference, t);
}

// The raw pairing fraction of w's pairs over the overlap w.overlap.
double PairingFraction(const MatchTemplate& probe, const MatchTemplate& reference, const Pairing& w) {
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
  // disc and angle tolerance. Dense templates earn no credit for them.
  const double chance = probeCount * referenceCount * kChancePairing / area;
  const double floor = p::kMinOverlapCount;
  const double a = std::max(pairedWeight, DensityCount(std::max(probeInside * areaScale, floor)));
  const double b = std::max(pairedWeight, DensityCount(std::max(referenceInside * areaScale, floor)));
  return std::min(1.0, std::max(0.0, weighted - chance) * std::max(0.0, pairedWeight - chance) / (a * b));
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

// Least-squares rotation and translation over the pairs.
Transform Refit(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const std::vector<std::pair<int, int>>& pairs) {
  double pxm = 0, pym = 0, rxm = 0, rym = 0;
  for (const auto& [i, j] : pairs) pxm += pm[i].x, pym += pm[i].y, rxm += rm[j].x, rym += rm[j].y;
  const double n = static_cast<double>(pairs.size());
  pxm /= n, pym /= n, rxm /= n, rym /= n;
  double dot = 0, cross = 0;
  for (const auto& [i, j] : pairs) {
    const double ax = pm[i].x - pxm, ay = pm[i].y - pym, bx = rm[j].x - rxm, by = rm[j].y - rym;
    dot += ax * bx + ay * by;
    cross += ax * by - ay * bx;
  }
  // Image-space clockwise angle of the best rotation; ISO angles run the other way.
  const double clockwise = Atan2(cross, dot);
  Transform t;
  int units = static_cast<int>(-clockwise * 256.0 / kTwoPi + (clockwise <= 0 ? 0.5 : -0.5));
  t.rotation = static_cast<uint8_t>(units & 255);
  t.c = CosIso(t.rotation);
  t.s = SinIso(t.rotation);
  t.tx = rxm - (pxm * t.c + pym * t.s);
  t.ty = rym - (-pxm * t.s + pym * t.c);
  t.centreX = rxm;
  t.centreY = rym;
  return t;
}


// The `capacity` smallest root keys ((255 - votes) << 32 | vote table index)
// of the counts of at least kMinRootVotes, in order: what sorting every such
// key would put first. The table is read in index order, so once `capacity`
// keys are held a count enters only when it beats the last one kept (an
// equal count has the larger index); most counts stay below that bar and
// are passed over sixteen at a time. Keys gather in a pool of twice the
// capacity that is cut back to the best `capacity` whenever it fills, so a
// wide capacity costs no insertion sort.
size_t BestRoots(const std::vector<uint8_t>& votes, uint64_t* roots, size_t capacity) {
  static_assert(p::kNeighbours * p::kNeighbours < 128, "counts compare as signed bytes");
  const uint8_t* const data = votes.data();
  const size_t count = votes.size();
  static thread_local std::vector<uint64_t> pool;
  pool.resize(2 * capacity);
  size_t kept = 0;
  int bar = p::kMinRootVotes;  // the least count that may still enter
  auto cut = [&] {
    std::nth_element(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(capacity - 1), pool.begin() + static_cast<std::ptrdiff_t>(kept));
    kept = capacity;
    bar = 255 - static_cast<int>(pool[capacity - 1] >> 32) + 1;
  };
  auto offer = [&](size_t k) {
    const int v = data[k];
    if (v < bar) return;
    pool[kept++] = static_cast<uint64_t>(255 - v) << 32 | k;
    if (kept == pool.size()) cut();
  };
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= count; k += 16) {
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(counts, _mm_set1_epi8(static_cast<char>(bar - 1)))));
    for (; mask != 0; mask &= mask - 1) offer(k + static_cast<size_t>(__builtin_ctz(mask)));
  }
#endif
  for (; k < count; ++k) offer(k);
  if (kept > capacity) cut();
  std::sort(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(kept));
  std::copy(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(kept), roots);
  return kept;
}

}  // namespace

MatchTemplate Prepare(const Features& features) {
  MatchTemplate t;
  t.features = features;
  const auto& m = t.features.minutiae;
  const int n = static_cast<int>(m.size());
  t.edgeStart.assign(n + 1, 0);
  if (n) {
    t.minX = t.maxX = m[0].x;
    t.minY = t.maxY = m[0].y;
  }
  std::vector<std::pair<int, int>> near;
  for (int i = 0; i < n; ++i) {
    t.minX = std::min<int>(t.minX, m[i].x), t.maxX = std::max<int>(t.maxX, m[i].x);
    t.minY = std::min<int>(t.minY, m[i].y), t.maxY = std::max<int>(t.maxY, m[i].y);
    near.clear();
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const int dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
      const int d2 = dx * dx + dy * dy;
      if (d2 <= p::kMaxEdgeLength * p::kMaxEdgeLength) near.push_back({d2, j});
    }
    const size_t k = std::min<size_t>(near.size(), p::kNeighbours);
    std::partial_sort(near.begin(), near.begin() + k, near.end());
    t.edgeStart[i] = static_cast<uint16_t>(t.edges.size());
    for (size_t e = 0; e < k; ++e) {
      const int j = near[e].second;
      Edge edge;
      edge.length = static_cast<int16_t>(Sqrt(near[e].first) + 0.5);
      edge.towards = static_cast<uint8_t>(IsoAngleOf(m[j].x - m[i].x, m[j].y - m[i].y) - m[i].angle);
      edge.neighbourAngle = static_cast<uint8_t>(m[j].angle - m[i].angle);
      edge.neighbour = static_cast<uint16_t>(j);
      t.edges.push_back(edge);
    }
  }
  t.edgeStart[n] = static_cast<uint16_t>(t.edges.size());
  t.descriptors = Describe(t.features);
  // Minutiae crowded by others (broken ridges, ladders, noise) count less
  // in the overlap: a noisy patch does not swell the counts that the pairs
  // are measured against.
  t.countWeight.resize(n);
  for (int i = 0; i < n; ++i) {
    int crowd = 0;
    for (int j = 0; j < n; ++j) {
      const int dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
      crowd += j != i && dx * dx + dy * dy <= p::kCrowdRadius * p::kCrowdRadius;
    }
    t.countWeight[i] = QualityWeight(m[i].quality) / (1.0 + p::kCrowdWeight * crowd);
  }
  t.edgeOwner.resize(t.edges.size());
  for (int i = 0; i < n; ++i)
    for (int e = t.edgeStart[i]; e < t.edgeStart[i + 1]; ++e) t.edgeOwner[e] = static_cast<uint16_t>(i);
  static_assert(kBuckets <= 65536);
  for (const Edge& edge : t.edges)
    t.edgeBucket.push_back(static_cast<uint16_t>(BucketOf(std::min(edge.length / p::kEdgeLengthBin, kLengthBins - 1),
                                                          edge.towards / p::kEdgeAngleBin, edge.neighbourAngle / p::kEdgeAngleBin)));
  for (int i = 0; i < n; ++i) t.byX.push_back(static_cast<uint16_t>(i));
  std::stable_sort(t.byX.begin(), t.byX.end(), [&](uint16_t a, uint16_t b) { return m[a].x < m[b].x; });
  constexpr int kSectorWidth = 256 / MatchTemplate::kPairSectors;
  static_assert(kSectorWidth * MatchTemplate::kPairSectors == 256);
  if (n) t.columnCount = (t.maxX - t.minX) / kColumnWidth + 2;
  for (int sector = 0; sector < MatchTemplate::kPairSectors; ++sector) {
    const size_t begin = t.sectorPoints.size();
    t.sectorStart[sector] = static_cast<uint32_t>(begin);
    for (uint16_t i : t.byX) {
      bool reachable = false;
      for (int a = sector * kSectorWidth; a < (sector + 1) * kSectorWidth; ++a) reachable = reachable || WithinIso(a, m[i].angle, p::kPairAngle);
      if (reachable) t.sectorPoints.push_back({static_cast<double>(m[i].x), static_cast<double>(m[i].y), m[i].angle, i});
    }
    size_t k = begin;
    for (int c = 0; c < t.columnCount; ++c) {
      while (k < t.sectorPoints.size() && t.sectorPoints[k].x < t.minX + c * kColumnWidth) ++k;
      t.sectorColumns.push_back(static_cast<uint16_t>(k));
    }
  }
  t.sectorStart[MatchTemplate::kPairSectors] = static_cast<uint32_t>(t.sectorPoints.size());
  // With cells twice the margin, whether a point is in the region stays the
  // same over each margin-sized square aligned with the cells (each of the
  // five cell lookups does), so one table answers it exactly.
  const ForegroundCells& fg = t.features.foreground;
  if (!fg.cells.empty() && fg.cellSize == 2 * p::kOverlapMargin) {
    const int m = p::kOverlapMargin;
    t.regionWidth = 2 * fg.width + 3;
    t.regionHeight = 2 * fg.height + 3;
    t.region.resize(static_cast<size_t>(t.regionWidth) * t.regionHeight);
    for (int hy = 0; hy < t.regionHeight; ++hy)
      for (int hx = 0; hx < t.regionWidth; ++hx)
        t.region[static_cast<size_t>(hy) * t.regionWidth + hx] = InsideForeground(fg, hx * m - m, hy * m - m);
  }
  // Hash: every edge goes into each bin its tolerance reaches.
  std::vector<std::pair<uint32_t, uint32_t>> keyed;
  for (int i = 0; i < n; ++i)
    for (int e = t.edgeStart[i]; e < t.edgeStart[i + 1]; ++e) {
      const Edge& edge = t.edges[e];
      int lb[4], tb[4], nb[4];
      const int nl = Bins(edge.length, p::kEdgeLengthTolerance, p::kEdgeLengthBin, kLengthBins, false, lb);
      const int nt = Bins(edge.towards, p::kEdgeAngleTolerance, p::kEdgeAngleBin, kAngleBins, true, tb);
      const int nn = Bins(edge.neighbourAngle, p::kEdgeAngleTolerance, p::kEdgeAngleBin, kAngleBins, true, nb);
      for (int a = 0; a < nl; ++a)
        for (int b = 0; b < nt; ++b)
          for (int c = 0; c < nn; ++c) keyed.push_back({static_cast<uint32_t>(BucketOf(lb[a], tb[b], nb[c])), static_cast<uint32_t>(e)});
    }
  std::sort(keyed.begin(), keyed.end());
  t.bucketStart.assign(kBuckets + 1, 0);
  for (const auto& k : keyed) ++t.bucketStart[k.first + 1];
  for (int b = 0; b < kBuckets; ++b) t.bucketStart[b + 1] += t.bucketStart[b];
  for (const auto& k : keyed) {
    const Edge& edge = t.edges[k.second];
    t.bucketLength.push_back(edge.length);
    t.bucketAngles.push_back(static_cast<uint16_t>(edge.towards | edge.neighbourAngle << 8));
    t.bucketOwner.push_back(t.edgeOwner[k.second]);
  }
  // Padding for the last reads of eight (never counted).
  t.bucketLength.resize(keyed.size() + kVoteLanes, 0);
  t.bucketAngles.resize(keyed.size() + kVoteLanes, 0);
  t.bucketOwner.resize(keyed.size() + kVoteLanes, 0);
  return t;
}

MatchResult Match(const MatchTemplate& probe, const MatchTemplate& reference) {
  MatchResult best;
  const auto& pm = probe.features.minutiae;
  const auto& rm = reference.features.minutiae;
  const int np = static_cast<int>(pm.size()), nr = static_cast<int>(rm.size());
  if (np < 3 || nr < 3 || reference.bucketStart.empty()) return best;

  // Local votes: agreeing edges per (probe, reference) minutia pair. An edge
  // is filed at most once per bucket, so a pair gathers at most one vote per
  // pair of their edges: the byte counts cannot overflow.
  static_assert(p::kNeighbours * p::kNeighbours <= 255);
  static thread_local std::vector<uint8_t> votes;
  votes.assign(static_cast<size_t>(np) * nr, 0);
  const uint32_t* const bucketStart = reference.bucketStart.data();
  const Edge* const probeEdges = probe.edges.data();
  // The bucket bounds first, in a pass of independent loads (the bucket
  // table is larger than the first-level cache), then the edges they hold.
  const size_t probeEdgeCount = probe.edges.size();
  static thread_local std::vector<std::pair<uint32_t, uint32_t>> ranges;
  ranges.resize(probeEdgeCount);
  for (size_t e = 0; e < probeEdgeCount; ++e) {
    const int bucket = probe.edgeBucket[e];
    ranges[e] = {bucketStart[bucket], bucketStart[bucket + 1]};
  }
  for (int i = 0; i < np; ++i) {
    uint8_t* const row = votes.data() + static_cast<size_t>(i) * nr;
    const int edgeEnd = probe.edgeStart[i + 1];
    for (int e = probe.edgeStart[i]; e < edgeEnd; ++e) {
      const int length = probeEdges[e].length, towards = probeEdges[e].towards, neighbourAngle = probeEdges[e].neighbourAngle;
      // Without a branch on the tests: whether an edge agrees is close to a coin toss.
      Vote(reference, ranges[e].first, ranges[e].second, length, towards, neighbourAngle, row);
    }
  }
  // Roots as sortable keys: fewest votes missing, then the vote table index
  // (probe * nr + reference), the order of (votes, probe, reference).
  // Of the candidates with the most votes, those whose descriptors agree
  // best too: a distorted genuine pair has many roots with as many votes,
  // and the wider neighbourhood tells the one that lies among true pairs.
  uint64_t roots[p::kRootCandidates];
  const size_t candidateCount = BestRoots(votes, roots, p::kRootCandidates);
  for (size_t r = 0; r < candidateCount; ++r) {
    const uint32_t index = static_cast<uint32_t>(roots[r]);
    const int v = 255 - static_cast<int>(roots[r] >> 32);
    const int similarity = DescriptorSimilarity(probe.descriptors[index / nr], reference.descriptors[index % nr]);
    const int rank = v * p::kRootSimilarityPerVote + std::max(0, similarity);
    roots[r] = static_cast<uint64_t>(65535 - rank) << 32 | index;
  }
  const size_t rootCount = std::min<size_t>(candidateCount, p::kMaxRoots);
  std::partial_sort(roots, roots + rootCount, roots + candidateCount);

  static thread_local Pairing work;
  work.Reset(np, nr);
  Transform bestTransform;
  double bestRank = 0;
  for (size_t r = 0; r < rootCount; ++r) {
    const uint32_t index = static_cast<uint32_t>(roots[r]);
    const int ri = static_cast<int>(index / nr), rj = static_cast<int>(index % nr);
    Transform t;
    t.rotation = static_cast<uint8_t>(rm[rj].angle - pm[ri].angle);
    t.c = CosIso(t.rotation);
    t.s = SinIso(t.rotation);
    t.tx = rm[rj].x - (pm[ri].x * t.c + pm[ri].y * t.s);
    t.ty = rm[rj].y - (-pm[ri].x * t.s + pm[ri].y * t.c);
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
    MapProbe(pm, bestTransform, work);
    work.pairs.swap(work.bestPairs);
    work.weighted = 0;
    for (const auto& [i, j] : work.pairs) work.weighted += PairWeight(probe, reference, votes, i, j, true);
    best.raw = OverlapScore(probe, reference, bestTransform, work);
    best.pairs = work.pairs;
  }
  // Refine the best alignment over all its pairs and pair again.
  Overlap bestOverlap = work.overlap;
  bool workIsBest = true;
  for (int round = 0; round < p::kRefinements && best.pairs.size() >= 3; ++round) {
    Transform t = Refit(pm, rm, best.pairs);
    const double raw = PairAndScore(probe, reference, votes, t, work, true);
    workIsBest = raw > best.raw;
    if (!workIsBest) break;
    best.raw = raw;
    best.pairs = work.pairs;
    bestOverlap = work.overlap;
    bestTransform = t;
  }
  // Then follow the skin's bending away from the alignment's centre.
  if (best.raw >= p::kLocalMinRaw && best.pairs.size() >= static_cast<size_t>(p::kLocalAnchors)) {
    if (!workIsBest) {
      MapProbe(pm, bestTransform, work);
      work.pairs = best.pairs;
      work.weighted = 0;
      for (const auto& [i, j] : work.pairs) work.weighted += PairWeight(probe, reference, votes, i, j, true);
    }
    const size_t rigid = work.pairs.size();
    GrowPairs(probe, reference, votes, bestTransform, work);
    if (work.pairs.size() > rigid) {
      work.overlap = bestOverlap;
      best.raw = PairingFraction(probe, reference, work);
      best.pairs = work.pairs;
    }
  }
  best.rotation = bestTransform.rotation;
  best.cosine = bestTransform.c;
  best.sine = bestTransform.s;
  best.dx = bestTransform.tx;
  best.dy = bestTransform.ty;
  best.score = CalibrateFull(best.raw);
  if (TransparencySink* sink = CurrentTransparencySink()) {
    sink->Pairing("pairing", best.pairs);
    sink->Value("score.raw", best.raw);
    sink->Value("score", best.score);
  }
  return best;
}

}  // namespace kova::engine
