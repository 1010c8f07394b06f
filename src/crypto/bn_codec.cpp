// Big-endian byte strings to and from digit arrays.
#include "crypto/bn.h"

namespace kova::crypto {

void BnDecode(BnDigit* result, int digits, const uint8_t* bytes, int byteCount) {
  int i = 0;
  int j = byteCount - 1;
  // From the least significant (last) byte upwards; leading bytes beyond the
  // capacity are ignored.
  for (; i < digits && j >= 0; ++i) {
    BnDigit digit = 0;
    for (unsigned bit = 0; j >= 0 && bit < 32; --j, bit += 8) digit |= static_cast<BnDigit>(bytes[j]) << bit;
    result[i] = digit;
  }
  for (; i < digits; ++i) result[i] = 0;
}

void BnEncode(uint8_t* bytes, int byteCount, const BnDigit* number, int digits) {
  int i = 0;
  int j = byteCount - 1;
  for (; i < digits && j >= 0; ++i) {
    BnDigit digit = number[i];
    for (unsigned bit = 0; j >= 0 && bit < 32; --j, bit += 8) bytes[j] = static_cast<uint8_t>(digit >> bit);
  }
  for (; j >= 0; --j) bytes[j] = 0;
}

}  // namespace kova::crypto
