// Distance from a pixel to the nearest pixel outside a mask (or outside the
// image), in rings: the first ring of a search from the pixel outward that
// holds one. The minutia filters ask it for hundreds of points up to 40 px
// in; most rings of such a search lie where the mask is whole (the
// extractor's masks are made of blocks), so the search starts at the ring
// that first reaches a cell of the mask with a hole.
#pragma once

#include <cstdint>

#include "engine/image.h"

namespace kova::engine {

class EdgeDistances {
 public:
  explicit EdgeDistances(const Grid<uint8_t>& mask);

  // The first ring around (x, y), 1..limit, that holds a pixel outside the
  // mask or the image; limit + 1 when none does. (x, y) itself is not read.
  int At(int x, int y, int limit) const;

 private:
  static constexpr int kCell = 16;
  const Grid<uint8_t>& mask_;
  Grid<uint8_t> whole_;  // 1: every pixel of the kCell x kCell cell is in the mask
};

}  // namespace kova::engine
