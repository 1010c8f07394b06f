// Reduction of a minutiae set to at most N.
#pragma once

#include <vector>

#include "engine/features.h"

namespace kova::engine {

// Keeps at most n minutiae: the lowest quality go first; among equal
// quality, the farthest from the centroid of all minutiae go first. The kept
// minutiae stay in their original order. n < 0 counts as 0.
void ReduceMinutiae(std::vector<Minutia>& minutiae, int n);
// The same on features; the ridge counts between kept minutiae stay.
void ReduceMinutiae(Features& features, int n);

// Degrees 0..359 of an ISO angle, as the engine interface reports them.
int DegreesOf(uint8_t isoAngle);

}  // namespace kova::engine
