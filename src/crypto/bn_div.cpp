// Normalised long division.
//
// The divisor is shifted until its top bit is set and the dividend by the
// same amount; each quotient digit is estimated from the top two working
// digits divided by (top divisor digit + 1), which never overestimates, and
// raised by one while the working digits still hold the divisor.
//
// Two things keep this fast without changing a result: the estimate divides
// by a reciprocal of (top digit + 1) computed once per division instead of
// with a hardware division per digit, and before the full-length subtraction
// it is raised while the top three working digits still hold the estimate
// plus one times (top two divisor digits + 1). That keeps it an
// underestimate and makes it exact except with a chance of about 2^-31, so
// the full-length raising step almost never runs.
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
#pragma GCC unroll 4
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

// Division of a two-digit value by a fixed normalised divisor u (top bit
// set) through its reciprocal (Moeller and Granlund, "Improved division by
// invariant integers", 2011): the exact floor quotient, as BnDigitDiv gives.
struct Reciprocal {
  BnDigit divisor;
  BnDigit inverse;  // floor((B^2 - 1) / divisor) - B

  explicit Reciprocal(BnDigit u)
      : divisor(u), inverse(static_cast<BnDigit>((static_cast<BnDouble>(~u) << 32 | kDigitMax) / u)) {}

  // high < divisor.
  BnDigit Quotient(BnDigit high, BnDigit low) const {
    BnDouble estimate = static_cast<BnDouble>(inverse) * high + (static_cast<BnDouble>(high) << 32 | low);
    BnDigit quotient = static_cast<BnDigit>(estimate >> 32) + 1;
    BnDigit remainder = low - quotient * divisor;
    if (remainder > static_cast<BnDigit>(estimate)) {
      --quotient;
      remainder += divisor;
    }
    if (remainder >= divisor) ++quotient;
    return quotient;
  }
};

// Raises the estimate q while (q + 1) * (top + 1) <= x, with top the top two
// divisor digits (t1:t0) and x the top three working digits (x2:x1:x0).
BnDigit RaiseOnTopDigits(BnDigit q, BnDigit t1, BnDigit t0, BnDigit x2, BnDigit x1, BnDigit x0) {
  while (q != kDigitMax) {
    const BnDigit next = q + 1;
    const BnDouble low = static_cast<BnDouble>(next) * t0 + next;  // next * (t0 + 1), below B^2
    const BnDouble high = static_cast<BnDouble>(next) * t1 + (low >> 32);
    const BnDigit p2 = static_cast<BnDigit>(high >> 32), p1 = static_cast<BnDigit>(high),
                  p0 = static_cast<BnDigit>(low);
    const bool fits = p2 != x2 ? p2 < x2 : p1 != x1 ? p1 < x1 : p0 <= x0;
    if (!fits) break;
    q = next;
  }
  return q;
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
  const Reciprocal reciprocal(top == kDigitMax ? kDigitMax : top + 1);
  for (int i = cDigits - n; i >= 0; --i) {
    BnDigit* window = work + i;
    BnDigit estimate = top == kDigitMax ? window[n] : reciprocal.Quotient(window[n], window[n - 1]);
    if (n >= 2) estimate = RaiseOnTopDigits(estimate, top, d[n - 2], window[n], window[n - 1], window[n - 2]);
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
