// Minutiae at random for the matcher tests: positions, directions, types
// and qualities from a fixed generator, so that every target reads the same.
#pragma once

#include <cstdint>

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

}  // namespace kova::engine::testing
