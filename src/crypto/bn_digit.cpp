// Single-digit product and quotient, with uint64_t as the double-width type
// (the same results as the half-digit method, in one instruction each).
#include "crypto/bn.h"

#include "crypto/bn_internal.h"

namespace kova::crypto {

using bn_internal::BnDouble;

void BnDigitMult(BnDigit product[2], BnDigit a, BnDigit b) {
  BnDouble full = static_cast<BnDouble>(a) * b;
  product[0] = static_cast<BnDigit>(full);
  product[1] = static_cast<BnDigit>(full >> 32);
}

BnDigit BnDigitDiv(const BnDigit dividend[2], BnDigit divisor) {
  // With the high digit below the divisor the quotient fits in one digit. A
  // broken precondition saturates instead of dividing by zero or truncating.
  if (dividend[1] >= divisor) return bn_internal::kDigitMax;
  BnDouble value = static_cast<BnDouble>(dividend[1]) << 32 | dividend[0];
  return static_cast<BnDigit>(value / divisor);
}

}  // namespace kova::crypto
