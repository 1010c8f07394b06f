// Normalised long division.
//
// The divisor is shifted until its top bit is set and the dividend by the
// same amount; each quotient digit is estimated from the top two working
// digits divided by (top divisor digit + 1), which never overestimates, and
// raised by one while the working digits still hold the divisor.
#include <algorithm>

#include "crypto/bn.h"
#include "crypto/bn_internal.h"

namespace kova::crypto {
namespace bn_internal {
namespace {

// x[0..n] -= q * d[0..n-1], given as the complement ~d: x - q*d equals
// x + q*~d + q - q*B^n, which turns the subtraction into a multiply-add whose
// carry chain is one addition per digit. The caller guarantees q*d <= x.
void SubtractMultiple(BnDigit* x, BnDigit q, const BnDigit* complement, int n) {
  BnDouble carry = q;
  for (int j = 0; j < n; ++j) {
    carry += static_cast<BnDouble>(q) * complement[j] + x[j];
    x[j] = static_cast<BnDigit>(carry);
    carry >>= 32;
  }
  x[n] += static_cast<BnDigit>(carry) - q;
}

// x[0..n] -= d[0..n-1]; the caller guarantees d <= x.
void SubtractOnce(BnDigit* x, const BnDigit* d, int n) {
  BnDigit borrow = 0;
  for (int j = 0; j < n; ++j) {
    BnDouble difference = static_cast<BnDouble>(x[j]) - d[j] - borrow;
    x[j] = static_cast<BnDigit>(difference);
    borrow = static_cast<BnDigit>(difference >> 63);
  }
  x[n] -= borrow;
}

// True while x[0..n] (n + 1 digits) is at least d[0..n-1].
bool HoldsDivisor(const BnDigit* x, const BnDigit* d, int n) {
  return x[n] != 0 || BnCmp(x, d, n) >= 0;
}

}  // namespace

bool PrepareDivisor(Divisor* divisor, const BnDigit* d, int dDigits) {
  const int n = BnDigits(d, dDigits);
  if (n == 0 || n > kBnMaxDigits) return false;
  divisor->digits = n;
  divisor->shift = kDigitBits - BnDigitBits(d[n - 1]);
  BnLShift(divisor->normalised, d, divisor->shift, n);
  for (int j = 0; j < n; ++j) divisor->complement[j] = ~divisor->normalised[j];
  return true;
}

void DivPrepared(BnDigit* quotient, BnDigit* remainder, int remainderDigits, const BnDigit* c,
                 int cDigits, const Divisor& divisor) {
  const int n = divisor.digits;
  const BnDigit* d = divisor.normalised;
  const BnDigit top = d[n - 1];

  // One digit more than the dividend for the bits shifted out, and at least
  // the divisor's length: a dividend shorter than the divisor is then its own
  // remainder, read back from cleared digits.
  BnDigit work[kBnMaxDoubleDigits + 1];
  BnAssignZero(work, std::max(cDigits + 1, n));
  work[cDigits] = BnLShift(work, c, divisor.shift, cDigits);

  if (quotient != nullptr) BnAssignZero(quotient, cDigits);
  for (int i = cDigits - n; i >= 0; --i) {
    BnDigit* window = work + i;
    BnDigit estimate = top == kDigitMax ? window[n] : BnDigitDiv(window + n - 1, top + 1);
    SubtractMultiple(window, estimate, divisor.complement, n);
    while (HoldsDivisor(window, d, n)) {
      ++estimate;
      SubtractOnce(window, d, n);
    }
    if (quotient != nullptr) quotient[i] = estimate;
  }

  BnAssignZero(remainder, remainderDigits);
  BnRShift(remainder, work, divisor.shift, n);
}

}  // namespace bn_internal

void BnDiv(BnDigit* quotient, BnDigit* remainder, const BnDigit* dividend, int dividendDigits,
           const BnDigit* divisor, int divisorDigits) {
  if (dividendDigits < 0 || dividendDigits > kBnMaxDoubleDigits) return;
  bn_internal::Divisor prepared;
  if (!bn_internal::PrepareDivisor(&prepared, divisor, divisorDigits)) return;
  bn_internal::DivPrepared(quotient, remainder, divisorDigits, dividend, dividendDigits, prepared);
}

void BnMod(BnDigit* remainder, const BnDigit* dividend, int dividendDigits, const BnDigit* divisor,
           int divisorDigits) {
  if (dividendDigits < 0 || dividendDigits > kBnMaxDoubleDigits) return;
  bn_internal::Divisor prepared;
  if (!bn_internal::PrepareDivisor(&prepared, divisor, divisorDigits)) return;
  bn_internal::DivPrepared(nullptr, remainder, divisorDigits, dividend, dividendDigits, prepared);
}

}  // namespace kova::crypto
