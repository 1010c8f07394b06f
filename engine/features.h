// Minutiae and the feature set that extraction produces, records carry and
// matchers compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova::engine {

enum class MinutiaType : uint8_t { kOther = 0, kEnding = 1, kBifurcation = 2 };

struct Minutia {
  int16_t x = 0;        // pixels, origin top-left
  int16_t y = 0;
  uint8_t angle = 0;    // ISO units: 256 per turn, counter-clockwise as seen
  MinutiaType type = MinutiaType::kEnding;
  uint8_t quality = 0;  // 0..100
  uint8_t weight = 1;   // confidence gathered by adaptation, 1..kMaxWeight
};

// The foreground as a coarse bit grid: which 16 x 16 cells hold the finger.
struct ForegroundCells {
  int cellSize = 16;
  int width = 0;   // cells
  int height = 0;
  std::vector<uint8_t> cells;  // 1 foreground
  bool Inside(int x, int y) const {
    if (cells.empty() || x < 0 || y < 0) return cells.empty();
    const int cx = x / cellSize, cy = y / cellSize;
    return cx < width && cy < height && cells[static_cast<size_t>(cy) * width + cx] != 0;
  }
};

// Ridges crossed between minutiae a and b (indices, a < b) of one template.
struct RidgeCount {
  uint8_t a = 0, b = 0;
  uint8_t count = 0;
  friend bool operator==(const RidgeCount&, const RidgeCount&) = default;
};
inline constexpr int kUnknownRidgeCount = 255;
// The order counts are kept in: by (a, b).
inline bool PairBefore(const RidgeCount& x, const RidgeCount& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }

struct Features {
  int width = 0;   // image size in pixels
  int height = 0;
  uint8_t quality = 0;       // image quality 0..100
  uint8_t ridgePeriod = 0;   // median ridge period in 1/16 px above 3 px (the image statistic)
  std::vector<Minutia> minutiae;
  ForegroundCells foreground;  // empty when the record carried none
  std::vector<RidgeCount> ridgeCounts;  // sorted by (a, b); empty when the record carried none
};

}  // namespace kova::engine
