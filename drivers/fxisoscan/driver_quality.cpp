// A cheap capture gate: the share of the window covered by blocks that show
// clear, consistently oriented ridges, weighted by how consistent they are.
// Blank, flat or pure-noise images score 0; a well-placed clear finger scores
// 70 to 100.
#include <algorithm>
#include <cmath>

#include "drivers/fxisoscan/driver_quality.h"

namespace fxisoscan {
namespace {
constexpr int kBlock = 16;
constexpr double kMinContrast = 12.0;     // grey-level standard deviation of a ridge block
constexpr double kMinCoherence = 0.45;
constexpr double kReferenceArea = 0.45;   // good blocks covering this share give full marks
}  // namespace

int32_t MeasureQuality(const uint8_t* pixels, int32_t width, int32_t height) {
  if (pixels == nullptr || width < 3 * kBlock || height < 3 * kBlock) return 0;
  int blocks = 0, good = 0;
  double coherenceSum = 0;
  for (int by = 1; by + 1 < height / kBlock; ++by) {
    for (int bx = 1; bx + 1 < width / kBlock; ++bx) {
      ++blocks;
      double sum = 0, sumSq = 0, gxx = 0, gyy = 0, gxy = 0;
      for (int y = by * kBlock; y < (by + 1) * kBlock; ++y) {
        for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
          const uint8_t* p = pixels + static_cast<size_t>(y) * width + x;
          sum += *p, sumSq += static_cast<double>(*p) * *p;
          const double dx = (p[1] - p[-1]) / 2.0, dy = (p[width] - p[-width]) / 2.0;
          gxx += dx * dx, gyy += dy * dy, gxy += dx * dy;
        }
      }
      const double n = kBlock * kBlock;
      const double deviation = std::sqrt(std::max(0.0, sumSq / n - (sum / n) * (sum / n)));
      const double energy = gxx + gyy;
      const double coherence = energy > 0 ? std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / energy : 0;
      if (deviation >= kMinContrast && coherence >= kMinCoherence) {
        ++good;
        coherenceSum += coherence;
      }
    }
  }
  if (blocks == 0 || good == 0) return 0;
  const double area = std::min(1.0, good / (kReferenceArea * blocks));
  const double clarity = std::clamp((coherenceSum / good - 0.3) / 0.45, 0.0, 1.0);
  return static_cast<int32_t>(std::lround(100.0 * area * std::sqrt(clarity)));
}

}  // namespace fxisoscan
