// Block analysis: the first steps of every extraction and of the quality
// measure. Per 16 x 16 block: contrast, ridge orientation with its
// coherence, ridge period, and the foreground mask.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/image.h"

namespace kova::engine {

struct BlockMap {
  int blockSize = 16;
  Grid<float> stdDev;         // grey-level standard deviation
  Grid<uint8_t> contrast;     // 90th minus 10th percentile
  Grid<float> orientation;    // ridge direction, radians 0..pi, image axes (y down)
  Grid<float> coherence;      // 0 (no flow) .. 1 (parallel ridges)
  Grid<float> period;         // ridge period in px (filled where not measured)
  Grid<uint8_t> periodValid;  // 1 where the period was measured
  Grid<uint8_t> foreground;   // 1 foreground block
  int width() const { return stdDev.width; }
  int height() const { return stdDev.height; }
};

BlockMap AnalyseBlocks(const GrayImage& image);

// Median of a block grid over the foreground blocks (and only where `valid`
// is set, when given); 0 when there are none.
template <typename T>
T ForegroundMedian(const BlockMap& blocks, const Grid<T>& grid, const Grid<uint8_t>* valid = nullptr) {
  std::vector<T> values;
  for (size_t i = 0; i < grid.cells.size(); ++i)
    if (blocks.foreground.cells[i] && (valid == nullptr || valid->cells[i])) values.push_back(grid.cells[i]);
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Ridge orientation and period at a pixel, from the nearest block.
float OrientationAt(const BlockMap& blocks, int x, int y);

}  // namespace kova::engine
