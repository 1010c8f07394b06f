/*
 * Trims a minutiae list by ranking indices instead of moving elements, then copies the survivors
 * in their old order. The same step yields an old-to-new index map, which the Features overload
 * hands to RemapRidgeCounts so that the ridge counts still name the same minutiae. A separate
 * helper turns angles of 256 steps per turn into degrees.
 */
#include "engine/reduction.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "engine/ridge_count.h"

namespace kova::engine {

namespace {

// The minutiae kept by ReduceMinutiae, by their old indices' new ones (-1
// for those left out); empty when all stay.
std::vector<int> Reduce(std::vector<Minutia>& minutiae, int n) {
  if (n < 0) n = 0;
  if (minutiae.size() <= static_cast<size_t>(n)) return {};
  int64_t sx = 0, sy = 0;
  for (const Minutia& m : minutiae) sx += m.x, sy += m.y;
  // Centroid in 1/size units: compare size * position against the sums.
  const int64_t count = static_cast<int64_t>(minutiae.size());
  // For x of 0, 0 and 3 the offsets are -3, -3 and 6, three times the true ones, so distances
  // compare exactly without division.
  auto distance2 = [&](const Minutia& m) {
    const int64_t dx = m.x * count - sx, dy = m.y * count - sy;
    return dx * dx + dy * dy;
  };
  std::vector<size_t> order(minutiae.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so full ties keep the lower index first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (minutiae[a].quality != minutiae[b].quality) return minutiae[a].quality > minutiae[b].quality;
    return distance2(minutiae[a]) < distance2(minutiae[b]);
  });
  std::vector<uint8_t> keep(minutiae.size(), 0);
  for (int i = 0; i < n; ++i) keep[order[i]] = 1;
  std::vector<Minutia> kept;
  std::vector<int> newIndex(minutiae.size(), -1);
  for (size_t i = 0; i < minutiae.size(); ++i)
    if (keep[i]) newIndex[i] = static_cast<int>(kept.size()), kept.push_back(minutiae[i]);
  minutiae = std::move(kept);
  return newIndex;
}

}  // namespace

void ReduceMinutiae(std::vector<Minutia>& minutiae, int n) { (void)Reduce(minutiae, n); }

void ReduceMinutiae(Features& features, int n) {
  const std::vector<int> newIndex = Reduce(features.minutiae, n);
  // An empty map means that nothing was dropped; with n of 0 it holds -1 for each old minutia.
  if (!newIndex.empty()) features.ridgeCounts = RemapRidgeCounts(features.ridgeCounts, newIndex);
}

// Adding 128 rounds to nearest: 2 gives 848 / 256 = 3, for an exact 2.81.
int DegreesOf(uint8_t isoAngle) { return (isoAngle * 360 + 128) / 256 % 360; }

}  // namespace kova::engine
