/*
 * Turns seed bytes into a repeatable byte stream. A caller runs RandomInit, then RandomUpdate
 * until enough seed is counted, then RandomGenerateBytes. Everything lives in the caller's
 * RandomState, including the unused bytes of the last block, so splitting one request into several
 * yields the same bytes.
 */
#include "crypto/random_state.h"

#include <cstring>

#include "crypto/md5.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {
namespace {

void Md5Of(const uint8_t* data, uint32_t length, uint8_t digest[16]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Md5Final(&context, digest);  // also clears the context
}

}  // namespace

void RandomInit(RandomState* state) {
  state->bytesNeeded = kRandomSeedBytes;
  std::memset(state->state, 0, sizeof(state->state));
  state->outputAvailable = 0;
  std::memset(state->output, 0, sizeof(state->output));
}

void RandomUpdate(RandomState* state, const uint8_t* seed, uint32_t length) {
  uint8_t digest[16];
  Md5Of(seed, length, digest);

  // state += digest as 128-bit big-endian numbers; the final carry is lost.
  unsigned carry = 0;
  for (int i = 15; i >= 0; --i) {
    const unsigned sum = static_cast<unsigned>(state->state[i]) + digest[i] + carry;
    state->state[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  SecureWipeObject(digest);

  // Comparing first keeps the unsigned subtraction from wrapping: 100 needed and 128 given leaves
  // 0.
  state->bytesNeeded = length < state->bytesNeeded ? state->bytesNeeded - length : 0;
}

void RandomStepState(uint8_t state[16]) {
  for (int i = 15; i >= 0; --i) {
    const uint8_t before = state[i];
    state[i] = static_cast<uint8_t>(before + 1);
    // An all-zero counter thus becomes sixteen 0x01 bytes, and the next step changes only byte 15,
    // to 0x02.
    if (before != 0) break;  // only a byte that was 0 passes the step on
  }
}

RsaCode RandomGenerateBytes(uint8_t* output, uint32_t length, RandomState* state) {
  if (state->bytesNeeded != 0) return RsaCode::kErrNeedRandom;

  // With 5 bytes pending, a request for 20 takes output[11..15], makes a new block, takes 15 from
  // its start and leaves 1 pending.
  while (length > state->outputAvailable) {
    const uint32_t available = state->outputAvailable;
    if (available != 0) std::memcpy(output, state->output + 16 - available, available);
    output += available;
    length -= available;
    Md5Of(state->state, sizeof(state->state), state->output);
    RandomStepState(state->state);
    state->outputAvailable = 16;
  }
  if (length != 0) std::memcpy(output, state->output + 16 - state->outputAvailable, length);
  state->outputAvailable -= length;
  return RsaCode::kOk;
}

}  // namespace kova::crypto
