// Enhancement and binarisation: each foreground pixel is filtered with the
// even Gabor kernel tuned to its block's ridge orientation and period; the
// sign of the response separates ridges from valleys.
#pragma once

#include "engine/blocks.h"
#include "engine/image.h"

namespace kova::engine {

// Pixel mask of the usable area (block foreground, one block eroded).
Grid<uint8_t> PixelMask(const BlockMap& blocks, int width, int height, int erodeBlocks);

// 1 = ridge, 0 = valley or background.
Grid<uint8_t> EnhanceAndBinarise(const GrayImage& image, const BlockMap& blocks, const Grid<uint8_t>& mask);

// Filters the pixels of the flagged blocks again with kernels wider across
// the ridges (kGaborWideMaxSigma) and writes them into `binary`: for noisy
// regions, where the narrow bank's output breaks into spurious forks and
// endings.
void EnhanceWider(const GrayImage& image, const BlockMap& blocks, const Grid<uint8_t>& mask,
                  const Grid<uint8_t>& wideBlocks, Grid<uint8_t>& binary);

}  // namespace kova::engine
