// Reproducible random inputs for the cross-checks against OpenSSL: a fixed
// seed (or KOVA_TEST_SEED from the environment) that every failure prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "crypto/bn.h"

namespace kova::crypto::test {

inline uint64_t TestSeed() {
  const char* text = std::getenv("KOVA_TEST_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 0) : 0x4b4f5641ull;
}

class RandomInputs {
 public:
  RandomInputs() : seed_(TestSeed()), engine_(seed_) {}
  uint64_t seed() const { return seed_; }

  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }
  uint32_t Digit() { return static_cast<uint32_t>(engine_()); }
  std::vector<uint8_t> Bytes(size_t length) {
    std::vector<uint8_t> out(length);
    for (auto& b : out) b = static_cast<uint8_t>(engine_());
    return out;
  }
  // Digits that stress carries and estimates: mostly random, some all zero
  // bits, some all ones.
  uint32_t EdgyDigit() {
    switch (Below(8)) {
      case 0: return 0;
      case 1: return 0xFFFFFFFF;
      case 2: return 1u << Below(32);
      default: return Digit();
    }
  }
  // A number of exactly `digits` significant digits (top digit non-zero).
  void Number(BnDigit* out, int digits, int capacity) {
    for (int i = 0; i < capacity; ++i) out[i] = i < digits ? EdgyDigit() : 0;
    if (digits > 0) {
      while (out[digits - 1] == 0) out[digits - 1] = EdgyDigit();
    }
  }

 private:
  uint64_t seed_;
  std::mt19937_64 engine_;
};

#define KOVA_TRACE_RANDOM(inputs, iteration) \
  SCOPED_TRACE("seed " + std::to_string((inputs).seed()) + " iteration " + std::to_string(iteration))

}  // namespace kova::crypto::test
