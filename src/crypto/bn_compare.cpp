// Comparisons and sizes of digit arrays and digits.
#include "crypto/bn.h"

namespace kova::crypto {

int BnCmp(const BnDigit* a, const BnDigit* b, int digits) {
  // The highest differing digit decides, so the scan runs from the top down.
  for (int i = digits - 1; i >= 0; --i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

bool BnIsZero(const BnDigit* a, int digits) {
  for (int i = 0; i < digits; ++i)
    if (a[i] != 0) return false;
  return true;
}

int BnDigits(const BnDigit* a, int digits) {
  int i = digits - 1;
  while (i >= 0 && a[i] == 0) --i;
  // An all-zero number ends with i at -1 and gives 0; {5, 0, 0} gives 1.
  return i + 1;
}

unsigned BnDigitBits(BnDigit digit) {
  unsigned bits = 0;
  // 5 takes three shifts to reach zero, giving 3.
  while (digit != 0) {
    digit >>= 1;
    ++bits;
  }
  return bits;
}

}  // namespace kova::crypto
