#include "engine/edge_distance.h"

#include <algorithm>

namespace kova::engine {
namespace {

// The ring search itself, for the points the map does not hold.
int RingSearch(const Grid<uint8_t>& mask, int x, int y, int limit) {
  for (int r = 1; r <= limit; ++r) {
    for (int k = -r; k <= r; ++k) {
      const int xs[4] = {x + k, x + k, x - r, x + r}, ys[4] = {y - r, y + r, y + k, y + k};
      for (int i = 0; i < 4; ++i)
        if (!mask.inside(xs[i], ys[i]) || !mask.at(xs[i], ys[i])) return r;
    }
  }
  return limit + 1;
}

}  // namespace

EdgeDistances::EdgeDistances(const Grid<uint8_t>& mask) : mask_(mask), distance_(mask.width, mask.height) {
  const int w = mask.width, h = mask.height;
  // The Chebyshev distance transform: a pixel outside the mask (or the image)
  // is 0, one inside 1 + the least of its 8 neighbours; the four neighbours
  // before a pixel in scan order, then the four after it in reverse order.
  auto get = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0 : static_cast<int>(distance_.at(x, y)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!mask.at(x, y)) continue;
      const int d = std::min({get(x - 1, y), get(x - 1, y - 1), get(x, y - 1), get(x + 1, y - 1)}) + 1;
      distance_.at(x, y) = static_cast<uint8_t>(std::min(d, kCap));
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      if (!mask.at(x, y)) continue;
      const int d = std::min({get(x + 1, y), get(x + 1, y + 1), get(x, y + 1), get(x - 1, y + 1)}) + 1;
      distance_.at(x, y) = static_cast<uint8_t>(std::min({d, kCap, static_cast<int>(distance_.at(x, y))}));
    }
}

int EdgeDistances::At(int x, int y, int limit) const {
  // A point outside the mask is not in the map (its own pixel is not read).
  if (!mask_.inside(x, y) || !mask_.at(x, y) || limit >= kCap) return RingSearch(mask_, x, y, limit);
  return std::min(static_cast<int>(distance_.at(x, y)), limit + 1);
}

}  // namespace kova::engine
