/*
 * Turns one print's features into the flat tables that pairing and voting read, so that the work
 * on a single print is done once, ahead of any comparison. Edges from each minutia to its near
 * neighbours come first; the owner, lookup, bucket and hash tables are all derived from them and
 * share their index. Minutiae are also weighted by quality and crowding and sorted into direction
 * sectors, and the foreground becomes a lookup table and row runs. Later steps read earlier
 * tables, so their order matters.
 */
#include <algorithm>
#include <limits>

#include "engine/descriptor.h"
#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "engine/ridge_count.h"

namespace kova::engine {
namespace {

namespace p = parameters;
using matching::InsideForeground;
using matching::kColumnWidth;
using matching::kVoteLanes;
using matching::WithinIso;

// The extra bin takes a length of exactly kMaxEdgeLength, which the division alone would put one
// past the end.
constexpr int kLengthBins = p::kMaxEdgeLength / p::kEdgeLengthBin + 1;
// Rounded up, so that a bin width that does not divide 256 still leaves the highest angles a bin
// of their own.
constexpr int kAngleBins = (256 + p::kEdgeAngleBin - 1) / p::kEdgeAngleBin;
constexpr int kBuckets = kLengthBins * kAngleBins * kAngleBins;

// Mixed-radix index with the length bin most significant; it stays below kBuckets only while each
// bin is within its own count.
int BucketOf(int lengthBin, int towardsBin, int neighbourBin) {
  return (lengthBin * kAngleBins + towardsBin) * kAngleBins + neighbourBin;
}

// Every bin that a value within the tolerance may fall in (at most 4).
int Bins(int value, int tolerance, int bin, int count, bool wrap, int (&out)[4]) {
  int n = 0;
  int last = -1;
  for (int v = value - tolerance; v <= value + tolerance && n < 4; ++v) {
    // Angles wrap round the circle (-3 becomes 253), while lengths outside the table are held in
    // its first or last bin.
    int b = wrap ? (((v % 256) + 256) % 256) / bin : std::clamp(v, 0, count * bin - 1) / bin;
    if (b == last) continue;
    // Comparing with the last bin catches only direct repeats; this scan catches a bin met again
    // after wrapping, which would enter an edge twice in one bucket.
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || out[k] == b;
    if (!seen) out[n++] = b;
    last = b;
  }
  return n;
}

// Linear from the floor at quality 0 to 1 at quality 100, so even the poorest minutia keeps the
// floor's share.
double QualityWeight(int quality) { return p::kQualityWeightFloor + (1.0 - p::kQualityWeightFloor) * quality / 100.0; }

}  // namespace

MatchTemplate Prepare(const Features& features) {
  MatchTemplate t;
  t.features = features;
  const auto& m = t.features.minutiae;
  const int n = static_cast<int>(m.size());
  // One entry more than there are minutiae, so that the edges of i are edgeStart[i] up to
  // edgeStart[i + 1] for the last one too. Offsets are 16 bits wide, which bounds the total number
  // of edges.
  t.edgeStart.assign(n + 1, 0);
  if (n) {
    t.minX = t.maxX = m[0].x;
    t.minY = t.maxY = m[0].y;
  }
  std::vector<std::pair<int, int>> near;
  for (int i = 0; i < n; ++i) {
    t.minX = std::min<int>(t.minX, m[i].x), t.maxX = std::max<int>(t.maxX, m[i].x);
    t.minY = std::min<int>(t.minY, m[i].y), t.maxY = std::max<int>(t.maxY, m[i].y);
    NearestNeighbours(m, i, near);
    t.edgeStart[i] = static_cast<uint16_t>(t.edges.size());
    for (size_t e = 0; e < near.size(); ++e) {
      const int j = near[e].second;
      Edge edge;
      // The neighbour list carries squared distances; adding a half rounds the root to the nearest
      // pixel.
      edge.length = static_cast<int16_t>(Sqrt(near[e].first) + 0.5);
      // Both angles are taken relative to the minutia's own direction, so turning the whole print
      // leaves them unchanged up to rounding. The cast wraps modulo 256: 10 - 250 = -240 becomes
      // 16.
      edge.towards = static_cast<uint8_t>(IsoAngleOf(m[j].x - m[i].x, m[j].y - m[i].y) - m[i].angle);
      edge.neighbourAngle = static_cast<uint8_t>(m[j].angle - m[i].angle);
      edge.neighbour = static_cast<uint16_t>(j);
      edge.ridges = static_cast<uint8_t>(RidgeCountOf(t.features.ridgeCounts, i, j));
      t.edges.push_back(edge);
    }
  }
  t.edgeStart[n] = static_cast<uint16_t>(t.edges.size());
  t.descriptors = Describe(t.features);
  // Minutiae crowded by others (broken ridges, ladders, noise) count less
  // in the overlap, the more so the lower their quality: a noisy patch does
  // not swell the counts that the pairs are measured against, and close
  // minutiae that are read well keep most of their weight.
  t.countWeight.resize(n);
  for (int i = 0; i < n; ++i) t.pointX.push_back(m[i].x), t.pointY.push_back(m[i].y);
  for (int i = 0; i < n; ++i) {
    int crowd = 0;
    for (int j = 0; j < n; ++j) {
      const int dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
      crowd += j != i && dx * dx + dy * dy <= p::kCrowdRadius * p::kCrowdRadius;
    }
    // At quality 100 each crowding neighbour adds kCrowdWeight alone to the divisor, at quality 0
    // kCrowdDoubtWeight as well; without neighbours the quality weight stays whole.
    const double perNeighbour = p::kCrowdWeight + p::kCrowdDoubtWeight * (1.0 - m[i].quality / 100.0);
    t.countWeight[i] = QualityWeight(m[i].quality) / (1.0 + perNeighbour * crowd);
  }
  if (!t.features.ridgeCounts.empty()) {
    // An n x n table, row i and column neighbour. It need not be symmetric: j can be among the
    // nearest of i without the reverse, and pairs without an edge stay unknown.
    t.edgeRidges.assign(static_cast<size_t>(n) * n, static_cast<uint8_t>(kUnknownRidgeCount));
    for (int i = 0; i < n; ++i)
      for (int e = t.edgeStart[i]; e < t.edgeStart[i + 1]; ++e) t.edgeRidges[static_cast<size_t>(i) * n + t.edges[e].neighbour] = t.edges[e].ridges;
  }
  t.edgeOwner.resize(t.edges.size());
  for (int i = 0; i < n; ++i)
    for (int e = t.edgeStart[i]; e < t.edgeStart[i + 1]; ++e) t.edgeOwner[e] = static_cast<uint16_t>(i);
  // Bucket numbers are stored in 16 bits below.
  static_assert(kBuckets <= 65536);
  // Packs the lower ends of the tolerance windows: length in the low 16 bits, then one byte for
  // each angle. The masks let a value below zero wrap; with a tolerance of 10, an angle of 3 is
  // stored as 249.
  for (const Edge& edge : t.edges)
    t.edgeLookup.push_back(static_cast<uint32_t>((edge.length - p::kEdgeLengthTolerance) & 0xffff) |
                           static_cast<uint32_t>((edge.towards - p::kEdgeAngleTolerance) & 255) << 16 |
                           static_cast<uint32_t>((edge.neighbourAngle - p::kEdgeAngleTolerance) & 255) << 24);
  // The edge's own bucket, without tolerance: the hash below already spreads its entries over the
  // tolerance, so one bucket suffices for a lookup. Overlong edges go to the last length bin, as
  // in Bins.
  for (const Edge& edge : t.edges)
    t.edgeBucket.push_back(static_cast<uint16_t>(BucketOf(std::min(edge.length / p::kEdgeLengthBin, kLengthBins - 1),
                                                          edge.towards / p::kEdgeAngleBin, edge.neighbourAngle / p::kEdgeAngleBin)));
  for (int i = 0; i < n; ++i) t.byX.push_back(static_cast<uint16_t>(i));
  // Stable, so minutiae with equal x keep their index order and the tables come out the same each
  // time.
  std::stable_sort(t.byX.begin(), t.byX.end(), [&](uint16_t a, uint16_t b) { return m[a].x < m[b].x; });
  constexpr int kSectorWidth = 256 / MatchTemplate::kPairSectors;
  static_assert(kSectorWidth * MatchTemplate::kPairSectors == 256);
  // The second extra column starts beyond maxX, so its entry is the sector's end. With a range of
  // 100 and a width of 32 there would be 5 columns, the last starting at minX + 128.
  if (n) t.columnCount = (t.maxX - t.minX) / kColumnWidth + 2;
  for (int sector = 0; sector < MatchTemplate::kPairSectors; ++sector) {
    const size_t begin = t.sectorPoints.size();
    t.sectorStart[sector] = static_cast<uint32_t>(begin);
    for (uint16_t i : t.byX) {
      bool reachable = false;
      // A minutia enters every sector holding at least one angle within kPairAngle of its own, so
      // it can appear in several sectors.
      for (int a = sector * kSectorWidth; a < (sector + 1) * kSectorWidth; ++a) reachable = reachable || WithinIso(a, m[i].angle, p::kPairAngle);
      if (reachable) t.sectorPoints.push_back({static_cast<double>(m[i].x), static_cast<double>(m[i].y), m[i].angle, i});
    }
    const size_t end = t.sectorPoints.size();
    size_t k = begin;
    // Points and column edges both ascend in x, so k never moves back; each entry is the absolute
    // index of the first point at or right of the column's left edge.
    for (int c = 0; c < t.columnCount; ++c) {
      while (k < end && t.sectorPoints[k].x < t.minX + c * kColumnWidth) ++k;
      t.sectorColumns.push_back(static_cast<uint16_t>(k));
    }
    t.maxSectorPoints = std::max(t.maxSectorPoints, end - begin);
    // Ordered comparisons with NaN are false, so this closing point can never pass a distance or
    // range test. It lies inside the sector's range but is not counted in maxSectorPoints.
    t.sectorPoints.push_back({std::numeric_limits<double>::quiet_NaN(), 0.0, 0, 0});
  }
  t.sectorStart[MatchTemplate::kPairSectors] = static_cast<uint32_t>(t.sectorPoints.size());
  t.columnMinX = t.minX, t.columnMaxX = t.maxX;
  // With cells twice the margin, whether a point is in the region stays the
  // same over each margin-sized square aligned with the cells (each of the
  // five cell lookups does), so one table answers it exactly.
  const ForegroundCells& fg = t.features.foreground;
  // For other cell sizes the table stays empty, which OverlapArea tests before its direct lookup.
  if (!fg.cells.empty() && fg.cellSize == 2 * p::kOverlapMargin) {
    const int m = p::kOverlapMargin;
    // The squares start one margin before the foreground and end two past it: 10 cells of 16 px
    // give 23 squares of 8 px, from -8 to 176.
    t.regionWidth = 2 * fg.width + 3;
    t.regionHeight = 2 * fg.height + 3;
    t.region.resize(static_cast<size_t>(t.regionWidth) * t.regionHeight);
    for (int hy = 0; hy < t.regionHeight; ++hy)
      for (int hx = 0; hx < t.regionWidth; ++hx)
        t.region[static_cast<size_t>(hy) * t.regionWidth + hx] = InsideForeground(fg, hx * m - m, hy * m - m);
  }
  for (int cy = 0; cy < fg.height && !fg.cells.empty(); ++cy) {
    const uint8_t* const row = fg.cells.data() + static_cast<size_t>(cy) * fg.width;
    for (int cx = 0; cx < fg.width;) {
      if (!row[cx]) {
        ++cx;
        continue;
      }
      const int first = cx;
      while (cx < fg.width && row[cx]) ++cx;
      // Runs are half-open, first to past, and as long as possible, so empty cells are skipped
      // without testing them again.
      t.foregroundRuns.push_back({static_cast<uint16_t>(cy), static_cast<uint16_t>(first), static_cast<uint16_t>(cx)});
    }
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
  // Orders by bucket, then by edge index, which makes each bucket contiguous.
  std::sort(keyed.begin(), keyed.end());
  t.bucketStart.assign(kBuckets + 1, 0);
  // Counts go one place up so that the running sum turns them into starts: bucket sizes 2, 0, 3
  // give 0, 2, 2, 5, and an empty bucket has equal start and end.
  for (const auto& k : keyed) ++t.bucketStart[k.first + 1];
  for (int b = 0; b < kBuckets; ++b) t.bucketStart[b + 1] += t.bucketStart[b];
  for (const auto& k : keyed) {
    const Edge& edge = t.edges[k.second];
    t.bucketLength.push_back(edge.length);
    // The low byte holds towards, the high byte neighbourAngle.
    t.bucketAngles.push_back(static_cast<uint16_t>(edge.towards | edge.neighbourAngle << 8));
    t.bucketOwner.push_back(t.edgeOwner[k.second]);
  }
  // Padding for the last reads of eight (never counted).
  t.bucketLength.resize(keyed.size() + kVoteLanes, 0);
  t.bucketAngles.resize(keyed.size() + kVoteLanes, 0);
  t.bucketOwner.resize(keyed.size() + kVoteLanes, 0);
  return t;
}

}  // namespace kova::engine
