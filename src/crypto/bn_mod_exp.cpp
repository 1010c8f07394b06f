// Modular multiplication and exponentiation: a full product followed by a
// long division, no Montgomery or Barrett reduction.
#include "crypto/bn.h"
#include "crypto/bn_internal.h"

namespace kova::crypto {
namespace bn_internal {

void ModMultPrepared(BnDigit* remainder, const BnDigit* a, const BnDigit* b, int n,
                     const Divisor& divisor) {
  BnDigit product[kBnMaxDoubleDigits];
  const int an = BnDigits(a, n);
  const int bn = BnDigits(b, n);
  MultDigits(product, a, an, b, bn);
  // Only the digits the product can occupy take part in the division.
  DivPrepared(nullptr, remainder, n, product, an == 0 || bn == 0 ? 0 : an + bn, divisor);
}

void ModSquarePrepared(BnDigit* remainder, const BnDigit* a, int n, const Divisor& divisor) {
  BnDigit product[kBnMaxDoubleDigits];
  const int an = BnDigits(a, n);
  SquareDigits(product, a, an);
  DivPrepared(nullptr, remainder, n, product, 2 * an, divisor);
}

}  // namespace bn_internal

void BnModMult(BnDigit* result, const BnDigit* a, const BnDigit* b, const BnDigit* modulus, int digits) {
  if (digits <= 0 || digits > kBnMaxDigits) return;
  bn_internal::Divisor prepared;
  if (!bn_internal::PrepareDivisor(&prepared, modulus, digits)) return;
  bn_internal::ModMultPrepared(result, a, b, digits, prepared);
}

// Left to right with a fixed window of two exponent bits: two squarings per
// window, then one multiplication by base^1, base^2 or base^3 unless the
// window is 0. The modulus is normalised once for all the divisions.
//
// Not constant-time: the multiplications follow the exponent's bits.
void BnModExp(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
              const BnDigit* modulus, int modulusDigits) {
  using namespace bn_internal;
  const int n = modulusDigits;
  if (n <= 0 || n > kBnMaxDigits) return;
  Divisor prepared;
  if (!PrepareDivisor(&prepared, modulus, n)) return;
  // Odd moduli (all of RSA's) go without a division per step.
  if (BnDigits(exponent, exponentDigits) != 0 &&
      ModExpMontgomery(result, base, exponent, exponentDigits, modulus, n, prepared)) {
    return;
  }

  BnDigit powers[3][kBnMaxDigits];  // base^1, base^2, base^3 mod modulus
  DivPrepared(nullptr, powers[0], n, base, n, prepared);
  ModSquarePrepared(powers[1], powers[0], n, prepared);
  ModMultPrepared(powers[2], powers[1], powers[0], n, prepared);

  BnDigit accumulator[kBnMaxDigits];
  BnAssignDigit(accumulator, 1, n);

  const int m = BnDigits(exponent, exponentDigits);
  for (int i = m - 1; i >= 0; --i) {
    BnDigit digit = exponent[i];
    int bits = kDigitBits;
    if (i == m - 1) {
      // The top digit starts at its first non-zero pair of bits.
      while ((digit >> 30) == 0) {
        digit <<= 2;
        bits -= 2;
      }
    }
    for (; bits > 0; bits -= 2, digit <<= 2) {
      ModSquarePrepared(accumulator, accumulator, n, prepared);
      ModSquarePrepared(accumulator, accumulator, n, prepared);
      const BnDigit window = digit >> 30;
      if (window != 0) ModMultPrepared(accumulator, accumulator, powers[window - 1], n, prepared);
    }
  }
  BnAssign(result, accumulator, n);
}

}  // namespace kova::crypto
