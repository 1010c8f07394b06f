// The two compression functions behind crypto/sha256.h; internal to
// sha256*.cpp and the tests that compare them.
//
// The portable one is the reference. The instruction path (the SHA
// extensions) may be called only when ProcessorFeatures() reports SHA, SSSE3
// and SSE4.1. Both absorb `blocks` whole 64-byte blocks into the state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova::crypto::sha256_internal {

void CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks);
void CompressInstructions(uint32_t state[8], const uint8_t* data, size_t blocks);

}  // namespace kova::crypto::sha256_internal
