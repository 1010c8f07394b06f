#include "engine/quality.h"

#include <algorithm>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine {

namespace p = parameters;

int QualityFromBlocks(const BlockMap& blocks) {
  const int total = blocks.width() * blocks.height();
  if (total == 0) return 0;
  int foreground = 0, good = 0, withPeriod = 0;
  double coherenceSum = 0;
  double stdSum = 0;
  for (int i = 0; i < total; ++i) {
    stdSum += blocks.stdDev.cells[i];
    if (!blocks.foreground.cells[i]) continue;
    ++foreground;
    coherenceSum += blocks.coherence.cells[i];
    withPeriod += blocks.periodValid.cells[i];
    if (blocks.coherence.cells[i] > p::kQualityGoodCoherence && blocks.contrast.cells[i] > p::kQualityGoodContrast &&
        blocks.periodValid.cells[i])
      ++good;
  }
  if (foreground == 0 || stdSum / total < p::kQualityBlankStdDev / 2) return 0;
  const double area = std::min(1.0, good / (p::kQualityReferenceArea * total));
  const double coherence = std::clamp((coherenceSum / foreground - p::kQualityCoherenceFloor) / 0.5, 0.0, 1.0);
  const double periods = static_cast<double>(withPeriod) / foreground;
  const double q = 100.0 * area * Sqrt(coherence) * periods;
  return std::clamp(static_cast<int>(q + 0.5), 0, 100);
}

int ImageQuality(const uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width < 32 || height < 32 || width > 4096 || height > 4096) return 0;
  GrayImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  return QualityFromBlocks(AnalyseBlocks(image));
}

}  // namespace kova::engine
