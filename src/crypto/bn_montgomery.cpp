// Modular exponentiation for odd moduli in Montgomery form.
//
// Same powers as the division-based exponentiation (base^exponent mod
// modulus is unique), found without a long division per step: operands are
// kept as a*R mod m with R = 2^(32n), and each product is reduced by adding
// the multiple of m that clears its low digits. One division remains per
// exponentiation, for R^2 mod m. The exponent is read in the same 2-bit
// windows as there. RSA moduli, primes and prime candidates are
// all odd, so every exponentiation of key generation, signing and
// verification takes this path.
//
// Not constant-time: the window multiplications follow the exponent's bits,
// and the final subtraction depends on the data.
#include "crypto/bn.h"
#include "crypto/bn_internal.h"

namespace kova::crypto::bn_internal {
namespace {

// The largest modulus for which R^2 (2n + 1 digits) still fits a dividend.
constexpr int kMaxMontgomeryDigits = (kBnMaxDoubleDigits - 1) / 2;

struct Montgomery {
  const BnDigit* m;
  int n;
  BnDigit m0inv;  // -m^-1 mod 2^32
};

// -m0^-1 mod 2^32 for odd m0, by Newton's iteration (each step doubles the
// correct low bits: 1 -> 2 -> 4 -> 8 -> 16 -> 32... starting from 3 bits).
BnDigit NegativeInverse(BnDigit m0) {
  BnDigit inverse = m0;  // correct to 3 bits for odd m0
  for (int i = 0; i < 4; ++i) inverse *= 2 - m0 * inverse;
  return 0u - inverse;
}

// Three-digit column accumulator: a column sums at most 2 * 32 products of
// two digits each, which overflow the two-digit low part into `high`.
struct Accumulator {
  BnDouble low = 0;
  BnDigit high = 0;

  void Add(BnDouble product) {
    low += product;
    high += low < product;
  }
  void AddTwice(const Accumulator& other) {
    const BnDouble doubled = other.low << 1;
    low += doubled;
    high += (low < doubled) + (other.high << 1) + static_cast<BnDigit>(other.low >> 63);
  }
  BnDigit Shift() {
    const BnDigit digit = static_cast<BnDigit>(low);
    low = (low >> 32) | static_cast<BnDouble>(high) << 32;
    high = 0;
    return digit;
  }
};

// t (n + 1 digits, below 2m) into result, less m when it is not below m.
void FinalSubtract(BnDigit* result, BnDigit* t, const Montgomery& mont) {
  if (t[mont.n] != 0 || BnCmp(t, mont.m, mont.n) >= 0) BnSub(t, t, mont.m, mont.n);
  BnAssign(result, t, mont.n);
}

// result = a * b / R mod m, with a, b < m; result may alias either input.
//
// Product scanning (column by column, the products a[i]*b[j] and the
// reduction products q[i]*m[j] of each column summed together): the digits
// q of the reduction multiple are found column by column so that every low
// column becomes 0, and the columns from n upwards are the result. Summing
// columns keeps the carry chain to one addition per product.
void MontMult(BnDigit* result, const BnDigit* a, const BnDigit* b, const Montgomery& mont) {
  const int n = mont.n;
  const BnDigit* m = mont.m;
  BnDigit q[kMaxMontgomeryDigits];
  BnDigit t[kMaxMontgomeryDigits + 1];
  Accumulator column;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < k; ++i) {
      column.Add(static_cast<BnDouble>(a[i]) * b[k - i]);
      column.Add(static_cast<BnDouble>(q[i]) * m[k - i]);
    }
    column.Add(static_cast<BnDouble>(a[k]) * b[0]);
    q[k] = static_cast<BnDigit>(column.low) * mont.m0inv;
    column.Add(static_cast<BnDouble>(q[k]) * m[0]);
    column.Shift();  // 0 by the choice of q[k]
  }
  for (int k = n; k < 2 * n - 1; ++k) {
    for (int i = k - n + 1; i < n; ++i) {
      column.Add(static_cast<BnDouble>(a[i]) * b[k - i]);
      column.Add(static_cast<BnDouble>(q[i]) * m[k - i]);
    }
    t[k - n] = column.Shift();
  }
  t[n - 1] = column.Shift();
  t[n] = static_cast<BnDigit>(column.low);
  FinalSubtract(result, t, mont);
}

// result = a * a / R mod m: as MontMult, with each cross product a[i]*a[j]
// (i < j) formed once and doubled, which saves a quarter of the products.
void MontSquare(BnDigit* result, const BnDigit* a, const Montgomery& mont) {
  const int n = mont.n;
  const BnDigit* m = mont.m;
  BnDigit q[kMaxMontgomeryDigits];
  BnDigit t[kMaxMontgomeryDigits + 1];
  Accumulator column;
  for (int k = 0; k < 2 * n - 1; ++k) {
    const int first = k < n ? 0 : k - n + 1;
    Accumulator cross;
    for (int i = first, j = k - first; i < j; ++i, --j) cross.Add(static_cast<BnDouble>(a[i]) * a[j]);
    column.AddTwice(cross);
    if ((k & 1) == 0) column.Add(static_cast<BnDouble>(a[k / 2]) * a[k / 2]);
    const int last = k < n ? k : n;
    for (int i = first; i < last; ++i) column.Add(static_cast<BnDouble>(q[i]) * m[k - i]);
    if (k < n) {
      q[k] = static_cast<BnDigit>(column.low) * mont.m0inv;
      column.Add(static_cast<BnDouble>(q[k]) * m[0]);
      column.Shift();  // 0 by the choice of q[k]
    } else {
      t[k - n] = column.Shift();
    }
  }
  t[n - 1] = column.Shift();
  t[n] = static_cast<BnDigit>(column.low);
  FinalSubtract(result, t, mont);
}

}  // namespace

bool ModExpMontgomery(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
                      const BnDigit* modulus, int n, const Divisor& divisor) {
  if (n > kMaxMontgomeryDigits || (modulus[0] & 1u) == 0) return false;
  const Montgomery mont{modulus, n, NegativeInverse(modulus[0])};

  // The exponent as 2-bit windows from the top, starting at the first
  // non-zero pair of the top digit (as the division-based exponentiation).
  const int top = BnDigits(exponent, exponentDigits);
  if (top == 0 || top > kBnMaxDigits) return false;
  uint8_t windows[kBnMaxDigits * kDigitBits / 2];
  int windowCount = 0;
  bool needed[3] = {false, false, false};
  for (int i = top - 1; i >= 0; --i) {
    BnDigit digit = exponent[i];
    int bits = kDigitBits;
    if (i == top - 1) {
      while ((digit >> 30) == 0) {
        digit <<= 2;
        bits -= 2;
      }
    }
    for (; bits > 0; bits -= 2, digit <<= 2) {
      const uint8_t window = static_cast<uint8_t>(digit >> 30);
      windows[windowCount++] = window;
      if (window != 0) needed[window - 1] = true;
    }
  }

  // R^2 mod m by one division, then base*R and the other powers needed.
  BnDigit rr[kBnMaxDigits];
  {
    BnDigit power[kBnMaxDoubleDigits] = {};
    power[2 * n] = 1;
    DivPrepared(nullptr, rr, n, power, 2 * n + 1, divisor);
  }
  BnDigit powers[3][kBnMaxDigits];
  DivPrepared(nullptr, powers[0], n, base, n, divisor);
  MontMult(powers[0], powers[0], rr, mont);
  if (needed[1] || needed[2]) MontSquare(powers[1], powers[0], mont);
  if (needed[2]) MontMult(powers[2], powers[1], powers[0], mont);

  // The first window is never 0: the accumulator starts as its power
  // instead of squaring 1.
  BnDigit accumulator[kBnMaxDigits];
  BnAssign(accumulator, powers[windows[0] - 1], n);
  for (int w = 1; w < windowCount; ++w) {
    MontSquare(accumulator, accumulator, mont);
    MontSquare(accumulator, accumulator, mont);
    if (windows[w] != 0) MontMult(accumulator, accumulator, powers[windows[w] - 1], mont);
  }
  BnDigit one[kBnMaxDigits];
  BnAssignDigit(one, 1, n);
  MontMult(result, accumulator, one, mont);  // out of Montgomery form
  return true;
}

}  // namespace kova::crypto::bn_internal
