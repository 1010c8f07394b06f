// The compact matcher: two blocks of at most 20 minutiae with positions
// relative to their centroid and angles in 255 steps per turn (degrees x
// 255 / 360), so angle differences are taken modulo 255.
//
// Each minutia's three nearest neighbours, in the minutia's own frame, give
// a rotation-invariant signature; the pairs whose signatures agree best
// propose alignments, and under each the minutiae are paired greedily.
// Integer arithmetic throughout.
#pragma once

#include <cstdint>

#include "engine/features.h"

namespace kova::engine {

inline constexpr int kCompactCapacity = 20;
inline constexpr int kCompactAnglePeriod = 255;

struct CompactPoint {
  int16_t x;
  int16_t y;
  uint8_t angle;    // 0..254
  uint8_t quality;  // 0..100
};
struct CompactBlock {
  uint8_t count;
  uint8_t unused;
  CompactPoint points[kCompactCapacity];
};
static_assert(sizeof(CompactPoint) == 6);
static_assert(sizeof(CompactBlock) == 122);

// Similarity x 100, 0..255 (calibrated); -1 when a block is malformed
// (count above maxMinutiae or 20, angle byte 255).
int CompactMatch(const CompactBlock& a, const CompactBlock& b, int maxMinutiae);
// Raw pairing fraction x 1000, before calibration; -1 as above.
int CompactMatchRaw(const CompactBlock& a, const CompactBlock& b, int maxMinutiae);

// Signed difference of two angle bytes modulo 255, -127..127.
int CompactAngleDifference(int a, int b);

// The block the library builds from features of at most 20 minutiae (the
// first 20 otherwise): centroid-relative positions (truncated means), angle
// byte = degrees * 255 / 360, truncated.
CompactBlock MakeCompactBlock(const Features& features);

}  // namespace kova::engine
