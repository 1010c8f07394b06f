// The compact minutiae block: at most 20 minutiae, positions relative to
// their centroid, 122 bytes, stored as is. Declared once, by the engine's
// compact matcher; the fingerprint layer names it here.
//
//   offset   size  content
//   0        1     n, number of minutiae, 0..20
//   1        1     not used
//   2 + 6i   2     x of minutia i minus the mean x (i16)
//   4 + 6i   2     y minus the mean y (i16)
//   6 + 6i   1     angle byte: degrees * 255 / 360, truncated (period 255)
//   7 + 6i   1     minutia quality 0..100
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/compact_matcher.h"

namespace kova::fingerprint {

inline constexpr int kCompactMaxMinutiae = engine::kCompactCapacity;

using CompactMinutia = engine::CompactPoint;
using CompactMinutiae = engine::CompactBlock;

// The stored layout above.
static_assert(kCompactMaxMinutiae == 20);
static_assert(sizeof(CompactMinutia) == 6);
static_assert(sizeof(CompactMinutiae) == 122);
static_assert(offsetof(CompactMinutiae, count) == 0);
static_assert(offsetof(CompactMinutiae, points) == 2);
static_assert(offsetof(CompactMinutia, y) == 2);
static_assert(offsetof(CompactMinutia, angle) == 4);
static_assert(offsetof(CompactMinutia, quality) == 5);

}  // namespace kova::fingerprint
