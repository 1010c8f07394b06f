// Copying and setting digit arrays.
#include "crypto/bn.h"

#include <cstring>

namespace kova::crypto {

void BnAssign(BnDigit* result, const BnDigit* source, int digits) {
  // memmove allows the two ranges to overlap; a count of zero or less copies nothing.
  if (digits > 0 && result != source) std::memmove(result, source, sizeof(BnDigit) * digits);
}

void BnAssignZero(BnDigit* result, int digits) {
  if (digits > 0) std::memset(result, 0, sizeof(BnDigit) * digits);
}

void BnAssignDigit(BnDigit* result, BnDigit value, int digits) {
  if (digits <= 0) return;
  BnAssignZero(result, digits);
  result[0] = value;
}

void BnAssign2Exp(BnDigit* result, unsigned bit, int digits) {
  BnAssignZero(result, digits);
  // A bit beyond the top digit leaves the result zero. With two digits, bit 37 sets result[1] to 1
  // << 5, or 32.
  if (digits > 0 && bit < static_cast<unsigned>(digits) * 32) result[bit / 32] = BnDigit{1} << (bit % 32);
}

}  // namespace kova::crypto
