// SHA-256 (FIPS 180-4).
#pragma once

#include <cstdint>

namespace kova::crypto {

struct Sha256Context {
  uint32_t total[2];   // bytes absorbed, low word first
  uint32_t state[8];   // H0..H7
  uint8_t buffer[64];  // partial input block
};

void Sha256Init(Sha256Context* context);
// A length of 0 changes nothing.
void Sha256Update(Sha256Context* context, const uint8_t* data, uint32_t length);
// Writes the 32-byte digest. The context is not cleared.
void Sha256Final(Sha256Context* context, uint8_t digest[32]);

// One-shot convenience over the three calls above.
void Sha256(const uint8_t* data, uint32_t length, uint8_t digest[32]);

}  // namespace kova::crypto
