// Shifts by fewer than 32 bits.
#include "crypto/bn.h"

namespace kova::crypto {

BnDigit BnLShift(BnDigit* result, const BnDigit* a, unsigned shift, int digits) {
  if (shift >= 32) return 0;
  // Handled apart because back would be 32, an undefined shift for a 32-bit digit.
  if (shift == 0) {
    BnAssign(result, a, digits);
    return 0;
  }
  const unsigned back = 32 - shift;
  BnDigit carry = 0;
  for (int i = 0; i < digits; ++i) {
    // Read before result[i] is written, so the loop also works in place.
    BnDigit digit = a[i];
    result[i] = digit << shift | carry;
    carry = digit >> back;
  }
  return carry;
}

BnDigit BnRShift(BnDigit* result, const BnDigit* a, unsigned shift, int digits) {
  if (shift >= 32) return 0;
  if (shift == 0) {
    BnAssign(result, a, digits);
    return 0;
  }
  const unsigned back = 32 - shift;
  BnDigit carry = 0;
  // Top digit first, as the bits shifted out enter the digit below.
  for (int i = digits - 1; i >= 0; --i) {
    BnDigit digit = a[i];
    result[i] = digit >> shift | carry;
    carry = digit << back;
  }
  // The lost bits are left-aligned: 5 shifted by 1 returns 0x80000000.
  return carry;
}

}  // namespace kova::crypto
