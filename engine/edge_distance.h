// Distance from a pixel to the nearest pixel outside a mask (or outside the
// image), in rings: the Chebyshev distance, as a ring search from the pixel
// outward finds it. Made once per mask by two passes over it, since the
// minutia filters ask it for hundreds of points up to 40 px in.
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
  const Grid<uint8_t>& mask_;
  Grid<uint8_t> distance_;  // for pixels in the mask, capped at kCap
  static constexpr int kCap = 255;
};

}  // namespace kova::engine
