// Minutiae at random for the matcher tests: positions, directions, types
// and qualities from a fixed generator, so that every target reads the same.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/features.h"

namespace kova::engine::testing {

// count minutiae at random over a size x size contact (16 px from its
// edges), foreground everywhere.
inline Features Scattered(uint32_t seed, int count, int size) {
  Features f;
  f.width = f.height = size;
  f.foreground.width = f.foreground.height = (size + 15) / 16;
  f.foreground.cells.assign(static_cast<size_t>(f.foreground.width) * f.foreground.height, 1);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&](int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < count; ++i) {
    Minutia m;
    m.x = static_cast<int16_t>(16 + next(size - 32));
    m.y = static_cast<int16_t>(16 + next(size - 32));
    m.angle = static_cast<uint8_t>(next(256));
    m.type = next(2) ? MinutiaType::kEnding : MinutiaType::kBifurcation;
    m.quality = static_cast<uint8_t>(40 + next(60));
    f.minutiae.push_back(m);
  }
  return f;
}

// A reference of 60 scattered minutiae and a probe that shares its first
// `shared` of them among others, those right of x = 200 moved by `shift` px
// along x (skin pressed sideways), both carrying a ridge count: the rigid
// fit over the shared ones leaves the moved ones near their tolerance.
inline std::pair<Features, Features> PartlyShifted(uint32_t seed, int shift, int shared) {
  Features reference = Scattered(seed, 60, 320);
  reference.ridgeCounts = {{0, 1, 3}};
  Features probe = reference;
  probe.minutiae.resize(static_cast<size_t>(shared));
  for (Minutia& m : probe.minutiae)
    if (m.x > 200) m.x = static_cast<int16_t>(m.x + shift);
  for (const Minutia& m : Scattered(seed + 500, 60 - shared, 320).minutiae) probe.minutiae.push_back(m);
  return {probe, reference};
}

}  // namespace kova::engine::testing
