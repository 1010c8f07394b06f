// The exponent of a modular exponentiation read in sliding windows, shared
// by the Montgomery paths of every digit width; internal to bn_montgomery*.
//
// Runs of zero bits cost one squaring each; each window of up to `width`
// bits that starts and ends with a one costs its squarings and one
// multiplication by an odd power of the base from a table made once.
//
// Not constant-time: which steps run, and which table entry each
// multiplication reads, follow the bits of the (secret) exponent.
#pragma once

#include "crypto/bn_internal.h"

namespace kova::crypto::bn_internal {

struct ExponentBits {
  const BnDigit* digits;
  int top;  // index of the highest set bit
  bool operator[](int i) const { return ((digits[i / kDigitBits] >> (i % kDigitBits)) & 1u) != 0; }
};

// Wider windows need fewer multiplications but a larger table; these
// thresholds minimise squarings plus multiplications plus table entries.
inline int WindowWidth(int exponentBits) {
  if (exponentBits > 239) return 5;
  if (exponentBits > 79) return 4;
  if (exponentBits > 23) return 3;
  return 1;
}

// Calls start(w) for the top window, then square() for every further bit
// and multiply(w) after the squarings of every further window, w being the
// window's odd value (the table entry w >> 1).
template <typename Start, typename Square, typename Multiply>
void ForEachWindow(const ExponentBits& exponent, int width, Start start, Square square, Multiply multiply) {
  bool started = false;
  for (int i = exponent.top; i >= 0;) {
    if (!exponent[i]) {
      square();  // the top bit is set: started
      --i;
      continue;
    }
    int low = i - width + 1 < 0 ? 0 : i - width + 1;
    while (!exponent[low]) ++low;
    unsigned window = 0;
    for (int k = i; k >= low; --k) window = window << 1 | (exponent[k] ? 1u : 0u);
    if (!started) {
      // The accumulator starts as the top window's power instead of squaring 1.
      start(window);
      started = true;
    } else {
      for (int k = i; k >= low; --k) square();
      multiply(window);
    }
    i = low - 1;
  }
}

// base^exponent mod modulus (n digits, prepared as divisor, odd) on 28-bit
// digits in AVX2 (avx2 true) or SSE2 registers (bn_montgomery_vector.cpp);
// call only where the processor has them. False, with nothing written, for
// moduli of more than 32 digits or even ones.
bool ModExpMontgomeryVector(BnDigit* result, const BnDigit* base, const ExponentBits& exponent,
                            const BnDigit* modulus, int n, const Divisor& divisor, bool avx2);

}  // namespace kova::crypto::bn_internal
