// The byte order of the digests and AES: the loads and stores of
// common/byte_order.h, and the word rotations.
#pragma once

#include <cstdint>

#include "common/byte_order.h"

namespace kova::crypto {

using kova::LoadBe32;
using kova::LoadLe32;
using kova::StoreBe32;
using kova::StoreLe32;

inline constexpr uint32_t RotateLeft(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }
inline constexpr uint32_t RotateRight(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

}  // namespace kova::crypto
