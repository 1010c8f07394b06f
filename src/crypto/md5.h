// MD5 (RFC 1321). Used only by the deterministic key-generation generator.
#pragma once

#include <cstdint>

namespace kova::crypto {

struct Md5Context {
  uint32_t state[4];  // chaining value A, B, C, D
  uint32_t count[2];  // bits absorbed, low word first
  uint8_t buffer[64]; // partial input block
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const uint8_t* data, uint32_t length);
// Writes the 16-byte digest, then overwrites the whole context with zeros.
void Md5Final(Md5Context* context, uint8_t digest[16]);

}  // namespace kova::crypto
