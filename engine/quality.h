// Image quality on 0..100: the capture gate of the scanner driver and of the
// engine. 0 for a blank or unusable image; 100 for a clean, well-placed
// finger of good contrast, so that a gate of 100 is one a good capture meets.
//
// Per 16 x 16 foreground block: coherence of the ridge flow, contrast (90th
// minus 10th percentile) and whether a ridge period of 5..15 px was measured.
// A block is good when its ridges flow (coherence above 0.4), it has contrast
// (above 25 grey levels) and its period was measured. Blocks on the image
// border are never measured (the period window does not fit); they are good
// on flow and contrast alone and do not count in the period fraction.
//   Q = 100 * area * flow * periods, each factor 0..1:
//   area    = min(1, good blocks / 40% of the image's blocks)
//   flow    = clamp((mean coherence - 0.30) / (0.65 - 0.30), 0, 1)
//   periods = min(1, measured fraction of the measurable foreground / 0.85)
// A good block population reaches 1 in every factor; a small contact area,
// low contrast, smeared or incoherent ridges and broken periods lower one.
#pragma once

#include <cstdint>

#include "engine/blocks.h"

namespace kova::engine {

// The factors of the measure, for tools and tests.
struct QualityFactors {
  double area = 0;
  double flow = 0;
  double periods = 0;
  int quality = 0;  // 0..100
};

// pixels: width x height bytes, rows top to bottom, 500 dpi, dark ridges.
// Returns 0 for null pixels or a size below 32 x 32.
int ImageQuality(const uint8_t* pixels, int width, int height);

// The same measure from an existing block analysis.
int QualityFromBlocks(const BlockMap& blocks);
QualityFactors QualityFactorsFromBlocks(const BlockMap& blocks);

}  // namespace kova::engine
