// Ridges crossed between neighbouring minutiae: on the binarised ridges,
// along the straight segment between a minutia and each of the neighbours
// the full matcher builds its edges to. The count stays the same under
// rotation, translation and the skin's stretch, so two edges that agree in
// length and angles by chance mostly disagree in it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/features.h"
#include "engine/image.h"

namespace kova::engine {

// The nearest neighbours of minutia i within kMaxEdgeLength, at most
// kNeighbours, nearest first (ties by index), as (squared distance, index):
// the edges of the prepared template and the ridge counts follow them both.
void NearestNeighbours(const std::vector<Minutia>& minutiae, int i, std::vector<std::pair<int, int>>& out);

// Ridges crossed on the way from a to b (ridge pixels non-zero in binary),
// not counting those the two minutiae lie on; runs of one pixel are noise.
// kUnknownRidgeCount when the segment leaves the mask or its ridges and
// valleys are out of balance (parameters.h, kRidgeCount...).
int RidgesBetween(const Grid<uint8_t>& binary, const Grid<uint8_t>& mask, const Minutia& a, const Minutia& b);

// One entry per unordered pair of minutiae that an edge joins and whose
// count is known.
std::vector<RidgeCount> CountRidges(const std::vector<Minutia>& minutiae, const Grid<uint8_t>& binary,
                                    const Grid<uint8_t>& mask);

// The count for the pair (a, b) in either order, or kUnknownRidgeCount; counts
// sorted by (a, b) with a < b, as CountRidges gives them.
int RidgeCountOf(const std::vector<RidgeCount>& counts, int a, int b);

// The counts whose two minutiae are both kept, renumbered: newIndex[old] is
// a minutia's new index, or -1 when it is gone.
std::vector<RidgeCount> RemapRidgeCounts(const std::vector<RidgeCount>& counts, const std::vector<int>& newIndex);

}  // namespace kova::engine
