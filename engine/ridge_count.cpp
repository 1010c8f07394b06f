/*
 * Counts the ridges between neighbouring minutiae by sampling straight pixel lines on the binary
 * image. CountRidges asks NearestNeighbours for each minutia's partners, and RidgesBetween takes
 * the median of three parallel lines read by RidgesAlong. The result is a list sorted with
 * PairBefore, an order that RidgeCountOf needs for its binary search and RemapRidgeCounts restores
 * after renumbering. kUnknownRidgeCount marks a failed count throughout and is never stored by
 * CountRidges.
 */
#include "engine/ridge_count.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;

// Indices a count can name; minutiae past them get no counts.
constexpr int kIndexRange = std::numeric_limits<decltype(RidgeCount::a)>::max() + 1;

// Ridges crossed along one segment from (ax, ay) to (bx, by); see RidgesBetween.
int RidgesAlong(const Grid<uint8_t>& binary, const Grid<uint8_t>& mask, int ax, int ay, int bx, int by) {
  const int dx = bx - ax, dy = by - ay;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps < 2) return 0;
  // One pixel per step along the longer axis, rounded in integers (half
  // away from zero) so both targets read the same pixels.
  static thread_local std::vector<uint8_t> line;
  // The buffer is reused by later calls on the same thread; entries 0 to steps are all rewritten
  // below before they are read.
  line.resize(static_cast<size_t>(steps) + 1);
  int on = 0;
  for (int k = 0; k <= steps; ++k) {
    // The added half takes the sign of the difference because integer division truncates towards
    // zero: over 4 steps, a difference of 2 moves by 1 at k = 1, and -2 moves by -1.
    const int x = ax + (2 * dx * k + (dx >= 0 ? steps : -steps)) / (2 * steps);
    const int y = ay + (2 * dy * k + (dy >= 0 ? steps : -steps)) / (2 * steps);
    if (!mask.inside(x, y) || !mask.at(x, y)) return kUnknownRidgeCount;
    line[k] = binary.at(x, y) != 0;
    on += line[k];
  }
  // Divided by 4 * (steps + 1), this reads |on / (steps + 1) - 1/2| > kRidgeCountBalance, the
  // ridge share's distance from one half. Segments under 8 steps are exempt.
  if (2 * std::abs(2 * on - (steps + 1)) > 4 * p::kRidgeCountBalance * (steps + 1) && steps >= 8) return kUnknownRidgeCount;
  // A run of one pixel (a speck, a pinhole, a ridge grazed at its side)
  // takes its neighbours' value; then each ridge run that starts after the
  // first kRidgeCountTrim px and ends before the last counts.
  int count = 0, start = 0;
  bool inRidge = line[0] != 0, started = false;
  for (int k = 1; k <= steps; ++k) {
    // Neighbours are read from the raw line, so one smoothed pixel does not affect the next. The
    // two end pixels have a single neighbour and keep their own value.
    const bool v = k < steps && line[k - 1] == line[k + 1] ? line[k - 1] != 0 : line[k] != 0;
    if (v && !inRidge) started = true, start = k;
    if (!v && inRidge && started) {
      // Here start is the run's first pixel and k the first one past it. A run already open at
      // line[0] has started false, and one still open at the end never gets here, so neither
      // counts.
      count += start > p::kRidgeCountTrim && k <= steps - p::kRidgeCountTrim;
      started = false;
    }
    inRidge = v;
  }
  // Capped so that a real count cannot be mistaken for the unknown mark.
  return std::min(count, kUnknownRidgeCount - 1);
}

}  // namespace

void NearestNeighbours(const std::vector<Minutia>& m, int i, std::vector<std::pair<int, int>>& out) {
  out.clear();
  const int n = static_cast<int>(m.size());
  for (int j = 0; j < n; ++j) {
    if (j == i) continue;
    const int dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
    const int d2 = dx * dx + dy * dy;
    // Only i itself is skipped, so another minutia at the same position enters with distance 0.
    if (d2 <= p::kMaxEdgeLength * p::kMaxEdgeLength) out.push_back({d2, j});
  }
  const size_t k = std::min<size_t>(out.size(), p::kNeighbours);
  // Pairs compare by squared distance and then by index, which makes the choice among ties
  // repeatable.
  std::partial_sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k), out.end());
  out.resize(k);
}

int RidgesBetween(const Grid<uint8_t>& binary, const Grid<uint8_t>& mask, const Minutia& a, const Minutia& b) {
  const int centre = RidgesAlong(binary, mask, a.x, a.y, b.x, b.y);
  if (centre == kUnknownRidgeCount) return centre;
  // The segments beside it, moved across its longer axis.
  const bool wide = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
  const int ox = wide ? 0 : p::kRidgeCountBeside, oy = wide ? p::kRidgeCountBeside : 0;
  const int one = RidgesAlong(binary, mask, a.x + ox, a.y + oy, b.x + ox, b.y + oy);
  const int other = RidgesAlong(binary, mask, a.x - ox, a.y - oy, b.x - ox, b.y - oy);
  // The side lines only correct a known centre count; if either fails, for instance by leaving the
  // mask, the centre stands alone.
  if (one == kUnknownRidgeCount || other == kUnknownRidgeCount) return centre;
  // With centre 3, one 5 and other 4 this is max(3, min(5, 4)) = 4.
  return std::max(std::min(centre, one), std::min(std::max(centre, one), other));  // the median
}

std::vector<RidgeCount> CountRidges(const std::vector<Minutia>& m, const Grid<uint8_t>& binary, const Grid<uint8_t>& mask) {
  std::vector<RidgeCount> out;
  std::vector<std::pair<int, int>> near;
  const int n = std::min<int>(static_cast<int>(m.size()), kIndexRange);
  // An n by n table of pairs, used at (smaller, larger), since two minutiae can each list the
  // other as neighbour.
  std::vector<uint8_t> tried(static_cast<size_t>(n) * n, 0);
  for (int i = 0; i < n; ++i) {
    NearestNeighbours(m, i, near);
    for (const auto& neighbour : near) {
      const int a = std::min(i, neighbour.second), b = std::max(i, neighbour.second);
      // NearestNeighbours searches all of m, so it can return an index past n, which would overrun
      // the table.
      if (b >= n || tried[static_cast<size_t>(a) * n + b]) continue;
      tried[static_cast<size_t>(a) * n + b] = 1;
      const int count = RidgesBetween(binary, mask, m[a], m[b]);
      if (count == kUnknownRidgeCount) continue;
      RidgeCount rc;
      rc.a = static_cast<uint8_t>(a), rc.b = static_cast<uint8_t>(b), rc.count = static_cast<uint8_t>(count);
      out.push_back(rc);
    }
  }
  std::sort(out.begin(), out.end(), PairBefore);
  return out;
}

int RidgeCountOf(const std::vector<RidgeCount>& counts, int a, int b) {
  if (a > b) std::swap(a, b);
  // After the swap, a is the smaller, so these two tests bound both. Without them the casts below
  // would wrap and could match another pair.
  if (a < 0 || b >= kIndexRange) return kUnknownRidgeCount;
  RidgeCount key;
  key.a = static_cast<uint8_t>(a), key.b = static_cast<uint8_t>(b);
  const auto it = std::lower_bound(counts.begin(), counts.end(), key, PairBefore);
  // lower_bound gives the first entry not before the key, which may belong to a different pair.
  return it != counts.end() && it->a == a && it->b == b ? it->count : kUnknownRidgeCount;
}

std::vector<RidgeCount> RemapRidgeCounts(const std::vector<RidgeCount>& counts, const std::vector<int>& newIndex) {
  std::vector<RidgeCount> out;
  for (const RidgeCount& rc : counts) {
    const int a = rc.a < newIndex.size() ? newIndex[rc.a] : -1, b = rc.b < newIndex.size() ? newIndex[rc.b] : -1;
    // Two old minutiae mapped to one new index leave no pair to count.
    if (a < 0 || b < 0 || a == b || a >= kIndexRange || b >= kIndexRange) continue;
    RidgeCount moved;
    // A map may reverse the two indices, so the smaller is put first again, as RidgeCountOf looks
    // them up.
    moved.a = static_cast<uint8_t>(std::min(a, b)), moved.b = static_cast<uint8_t>(std::max(a, b)), moved.count = rc.count;
    out.push_back(moved);
  }
  std::sort(out.begin(), out.end(), PairBefore);
  return out;
}

}  // namespace kova::engine
