// The deterministic generator of key generation: 256 seed bytes are folded
// into a 128-bit counter with MD5, and output blocks are the MD5 digests of
// successive counter values.
//
// The counter's stepping is peculiar and is kept as stored keys were made
// with it: byte 15 gets 1 added, and the addition moves on towards byte 0
// only past bytes that were 0 before their own addition (0x00 -> 0x01
// carries, 0xFF -> 0x00 does not).
#pragma once

#include <cstdint>

#include "common/codes.h"

namespace kova::crypto {

inline constexpr uint32_t kRandomSeedBytes = 256;

struct RandomState {
  uint32_t bytesNeeded;      // seed bytes still required before output is allowed
  uint8_t state[16];         // 128-bit counter, byte 0 most significant
  uint32_t outputAvailable;  // bytes at the end of output not yet handed out (0..16)
  uint8_t output[16];        // the last MD5 output block
};

// bytesNeeded = 256, counter zero, no output pending.
void RandomInit(RandomState* state);
// Adds MD5(seed) to the counter (big-endian, final carry dropped) and lowers
// bytesNeeded by length, stopping at 0. Always succeeds.
void RandomUpdate(RandomState* state, const uint8_t* seed, uint32_t length);
// Fills output, or returns kErrNeedRandom and writes nothing while seed
// bytes are still needed.
RsaCode RandomGenerateBytes(uint8_t* output, uint32_t length, RandomState* state);
// One step of the counter as described above.
void RandomStepState(uint8_t state[16]);

}  // namespace kova::crypto
