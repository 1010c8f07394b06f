// The distance map must answer what the ring search it replaces answers, at
// every point: inside the mask, on masked-out pixels, outside the image, for
// limits below and beyond the true distance, on masks made of blocks (as the
// extractor's are) and on ragged ones.
#include "engine/edge_distance.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kova::engine {
namespace {

// The ring search: the first ring around (x, y) holding a pixel outside the
// mask or the image.
int Reference(const Grid<uint8_t>& mask, int x, int y, int limit) {
  for (int r = 1; r <= limit; ++r)
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        if (dx != -r && dx != r && dy != -r && dy != r) continue;
        if (!mask.inside(x + dx, y + dy) || !mask.at(x + dx, y + dy)) return r;
      }
  return limit + 1;
}

struct MaskCase {
  const char* name;
  int width, height, block;  // block 1: pixel by pixel
  int holePercent;
};

TEST(EdgeDistances, AgreeWithTheRingSearchEverywhere) {
  const MaskCase cases[] = {
      {"blocks, mostly foreground", 97, 83, 16, 15},
      {"blocks, sparse", 70, 90, 8, 60},
      {"ragged pixels", 61, 47, 1, 8},
      {"all foreground", 40, 30, 1, 0},
  };
  uint32_t state = 16;
  auto next = [&]() { return (state = state * 1664525u + 1013904223u) >> 8; };
  for (const MaskCase& c : cases) {
    Grid<uint8_t> mask(c.width, c.height);
    for (int by = 0; by * c.block < c.height; ++by)
      for (int bx = 0; bx * c.block < c.width; ++bx) {
        const uint8_t on = static_cast<int>(next() % 100) >= c.holePercent;
        for (int y = by * c.block; y < std::min(c.height, (by + 1) * c.block); ++y)
          for (int x = bx * c.block; x < std::min(c.width, (bx + 1) * c.block); ++x) mask.at(x, y) = on;
      }
    const EdgeDistances distances(mask);
    for (int limit : {1, 5, 32, 40})
      for (int y = -2; y < c.height + 2; ++y)
        for (int x = -2; x < c.width + 2; ++x)
          ASSERT_EQ(distances.At(x, y, limit), Reference(mask, x, y, limit))
              << c.name << " at " << x << "," << y << " limit " << limit;
  }
}

}  // namespace
}  // namespace kova::engine
