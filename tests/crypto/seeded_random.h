// A deterministic random byte source for tests: every key generated under it
// replays from its seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/random_byte_source.h"

namespace kova::testing {

// splitmix64, one byte per step; hands its bytes to key generation too.
class SeededBytes final : public crypto::RandomByteSource {
 public:
  explicit SeededBytes(uint64_t seed) : state_(seed) {}
  uint8_t NextByte() override { return (*this)(); }
  uint8_t operator()() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint8_t>(z ^ (z >> 31));
  }

 private:
  uint64_t state_;
};

inline std::string Hex(const uint8_t* bytes, size_t length) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

}  // namespace kova::testing
