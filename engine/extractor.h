// Feature extraction: a grayscale image in, minutiae out.
#pragma once

#include "engine/features.h"
#include "engine/image.h"

namespace kova::engine {

// Images from 32 x 32 up to 2048 x 2048 pixels at 500 dpi; anything else, or
// an image without foreground, gives features without minutiae.
Features Extract(const GrayImage& image);

// The image statistic: median ridge period over measured foreground blocks,
// in 1/16 px above 3 px, clamped to a byte.
uint8_t RidgePeriodByte(double periodPixels);

}  // namespace kova::engine
