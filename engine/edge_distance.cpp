/*
 * Answers distance queries in two stages: the constructor marks which 16-pixel cells have a pixel
 * outside the mask, and At uses those marks to skip rings before it tests single pixels. The mask
 * is kept by reference, so it must outlive the object and stay unchanged, or the marks go stale.
 */
#include "engine/edge_distance.h"

#include <algorithm>

namespace kova::engine {

EdgeDistances::EdgeDistances(const Grid<uint8_t>& mask)
    : mask_(mask), whole_((mask.width + kCell - 1) / kCell, (mask.height + kCell - 1) / kCell, 1) {
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (!mask.at(x, y)) whole_.at(x / kCell, y / kCell) = 0;
}

int EdgeDistances::At(int x, int y, int limit) const {
  const int w = mask_.width, h = mask_.height;
  // No ring nearer than `start` reaches a pixel outside the image or a cell
  // with a hole, so none of them holds a pixel outside the mask.
  int start = 1;
  if (mask_.inside(x, y)) {
    start = std::min({x + 1, y + 1, w - x, h - y});
    const int x0 = std::max(0, (x - limit) / kCell), x1 = std::min(whole_.width - 1, (x + limit) / kCell);
    const int y0 = std::max(0, (y - limit) / kCell), y1 = std::min(whole_.height - 1, (y + limit) / kCell);
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx) {
        if (whole_.at(cx, cy)) continue;
        // Rings needed to reach the cell, zero within it: from x = 10 the cell at 16..31 is 6
        // columns away.
        const int dx = std::max({0, cx * kCell - x, x - (cx * kCell + kCell - 1)});
        const int dy = std::max({0, cy * kCell - y, y - (cy * kCell + kCell - 1)});
        start = std::min(start, std::max(dx, dy));
      }
    // A holed cell around (x, y) gives 0, but rings count from 1.
    start = std::max(start, 1);
  }
  for (int r = start; r <= limit; ++r) {
    for (int k = -r; k <= r; ++k) {
      const int xs[4] = {x + k, x + k, x - r, x + r}, ys[4] = {y - r, y + r, y + k, y + k};
      for (int i = 0; i < 4; ++i)
        if (!mask_.inside(xs[i], ys[i]) || !mask_.at(xs[i], ys[i])) return r;
    }
  }
  return limit + 1;
}

}  // namespace kova::engine
