// Thinning of the binary ridge image to a one-pixel, 8-connected skeleton,
// and walking along it.
#pragma once

#include "engine/image.h"

namespace kova::engine {

// Zhang-Suen thinning; the input's 1 pixels are ridges. Border pixels are cleared.
Grid<uint8_t> Thin(Grid<uint8_t> binary);

// The blocks within `reach` blocks (across or diagonally) of one set in `set`.
Grid<uint8_t> DilateBlocks(const Grid<uint8_t>& set, int reach);

// Brings `skeleton` (Thin of an earlier binary image) up to date with
// `binary`, which differs from that image only inside the blocks set in
// `changed` (blockSize px each) and a pixel around them: thins again around
// them only.
void ThinAgain(const Grid<uint8_t>& binary, const Grid<uint8_t>& changed, int blockSize, Grid<uint8_t>& skeleton);

// Crossing number of a skeleton pixel: 1 ending, 2 ridge, 3+ fork.
int CrossingNumber(const Grid<uint8_t>& skeleton, int x, int y);

struct TraceResult {
  int x = 0, y = 0;    // where the walk stopped
  int length = 0;      // steps taken
  bool reachedFork = false;
  bool reachedEnd = false;
};

// Walks up to maxSteps along the skeleton from (x, y) through its neighbour
// (firstX, firstY), never back, stopping at forks and ends.
TraceResult Trace(const Grid<uint8_t>& skeleton, int x, int y, int firstX, int firstY, int maxSteps);

// The neighbours that start a branch of (x, y): one per run of skeleton
// pixels in its 8-ring. Returns the count (<= 4).
int BranchStarts(const Grid<uint8_t>& skeleton, int x, int y, int (&xs)[4], int (&ys)[4]);

}  // namespace kova::engine
