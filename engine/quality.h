// Image quality on 0..100: the capture gate of the scanner driver and of the
// engine. 0 for a blank or unusable image; around 50 and above for a
// well-placed finger of good contrast.
//
// Per 16 x 16 foreground block: a block is good when its ridges flow
// (coherence above 0.4), it has contrast (90th minus 10th percentile above
// 25 grey levels) and a ridge period of 5..15 px was measured.
//   Q = 100 * min(1, good area / 45% of the image)
//           * sqrt(clamp((mean coherence - 0.25) / 0.5, 0, 1))
//           * fraction of foreground blocks with a measured period
#pragma once

#include <cstdint>

#include "engine/blocks.h"

namespace kova::engine {

// pixels: width x height bytes, rows top to bottom, 500 dpi, dark ridges.
// Returns 0 for null pixels or a size below 32 x 32.
int ImageQuality(const uint8_t* pixels, int width, int height);

// The same measure from an existing block analysis.
int QualityFromBlocks(const BlockMap& blocks);

}  // namespace kova::engine
