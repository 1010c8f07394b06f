// Addition and subtraction over a digit count, wrapping at the top.
#include "crypto/bn.h"

#include "crypto/bn_internal.h"

namespace kova::crypto {

using bn_internal::BnDouble;

// Both digits are read before result[i] is written, so result may be a or b itself.
BnDigit BnAdd(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits) {
  BnDouble carry = 0;
  for (int i = 0; i < digits; ++i) {
    carry += static_cast<BnDouble>(a[i]) + b[i];
    result[i] = static_cast<BnDigit>(carry);
    carry >>= 32;
  }
  return static_cast<BnDigit>(carry);
}

BnDigit BnSub(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits) {
  BnDigit borrow = 0;
  for (int i = 0; i < digits; ++i) {
    BnDouble difference = static_cast<BnDouble>(a[i]) - b[i] - borrow;
    result[i] = static_cast<BnDigit>(difference);
    // A negative difference wraps in 64 bits and sets bit 63: 0 - 1 stores 0xFFFFFFFF and borrows
    // 1 from the next digit.
    borrow = static_cast<BnDigit>(difference >> 63);
  }
  return borrow;
}

}  // namespace kova::crypto
