// Images and per-block maps used through the pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova::engine {

// An 8-bit grayscale image at 500 dpi, rows top to bottom, dark ridges.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A dense map of T over a width x height grid (pixels or blocks).
template <typename T>
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<T> cells;
  Grid() = default;
  Grid(int w, int h, T fill = T{}) : width(w), height(h), cells(static_cast<size_t>(w) * h, fill) {}
  T& at(int x, int y) { return cells[static_cast<size_t>(y) * width + x]; }
  const T& at(int x, int y) const { return cells[static_cast<size_t>(y) * width + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

}  // namespace kova::engine
