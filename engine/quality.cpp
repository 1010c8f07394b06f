/*
 * Turns per-block measurements into three factors from 0 to 1 and multiplies them into one score.
 * Raw pixels are size-checked, copied into a GrayImage and passed through AnalyseBlocks; a caller
 * that already holds a BlockMap enters after that step, so both routes share one formula. Nothing
 * is kept between calls.
 */
#include "engine/quality.h"

#include <algorithm>

#include "engine/parameters.h"

namespace kova::engine {

namespace p = parameters;

QualityFactors QualityFactorsFromBlocks(const BlockMap& blocks) {
  QualityFactors f;
  const int bw = blocks.width(), bh = blocks.height();
  const int total = bw * bh;
  if (total == 0) return f;
  int foreground = 0, good = 0, measurable = 0, measured = 0;
  double coherenceSum = 0, stdSum = 0;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      // Background blocks are summed here too, so the blank test below averages over the entire
      // image.
      stdSum += blocks.stdDev.at(bx, by);
      if (!blocks.foreground.at(bx, by)) continue;
      ++foreground;
      const double coherence = blocks.coherence.at(bx, by);
      coherenceSum += coherence;
      const bool onBorder = bx == 0 || by == 0 || bx == bw - 1 || by == bh - 1;
      const bool valid = blocks.periodValid.at(bx, by) != 0;
      if (!onBorder) {
        ++measurable;
        measured += valid;
      }
      if (coherence > p::kQualityGoodCoherence && blocks.contrast.at(bx, by) > p::kQualityGoodContrast &&
          (valid || onBorder))
        ++good;
    }
  }
  // Returning here also keeps the flow division from meeting a foreground of zero; all factors are
  // still 0.
  if (foreground == 0 || stdSum / total < p::kQualityBlankStdDev / 2) return f;
  f.area = std::min(1.0, good / (p::kQualityReferenceArea * total));
  // A mean coherence of 0.475 lies halfway from 0.30 to 0.65 and gives 0.5.
  f.flow = std::clamp((coherenceSum / foreground - p::kQualityCoherenceFloor) /
                          (p::kQualityFullCoherence - p::kQualityCoherenceFloor),
                      0.0, 1.0);
  // A finger that fills the window up to its border has no measurable
  // block; its periods then count through the good area alone.
  f.periods = measurable == 0 ? 1.0
                              : std::min(1.0, static_cast<double>(measured) / measurable / p::kQualityFullPeriodFraction);
  // One factor at 0 makes the score 0. Area 0.5, flow 0.8 and periods 1 give 40; adding 0.5 before
  // the cast rounds to nearest.
  f.quality = std::clamp(static_cast<int>(100.0 * f.area * f.flow * f.periods + 0.5), 0, 100);
  return f;
}

int QualityFromBlocks(const BlockMap& blocks) { return QualityFactorsFromBlocks(blocks).quality; }

int ImageQuality(const uint8_t* pixels, int width, int height) {
  // A side above 4096 also gives 0.
  if (pixels == nullptr || width < 32 || height < 32 || width > 4096 || height > 4096) return 0;
  GrayImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  return QualityFromBlocks(AnalyseBlocks(image));
}

}  // namespace kova::engine
