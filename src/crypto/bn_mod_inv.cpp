// Modular inverse (extended Euclid) and greatest common divisor (Euclid).
#include "crypto/bn.h"

namespace kova::crypto {

// The extended Euclid coefficients are kept non-negative; their sign
// alternates from step to step, so only the final one is tracked.
void BnModInv(BnDigit* result, const BnDigit* value, const BnDigit* modulus, int digits) {
  if (digits <= 0 || digits > kBnMaxDigits) return;
  BnDigit x[kBnMaxDigits], xNext[kBnMaxDigits], xNew[kBnMaxDigits];
  BnDigit r[kBnMaxDigits], rNext[kBnMaxDigits], rNew[kBnMaxDigits];
  BnDigit q[kBnMaxDigits], product[kBnMaxDoubleDigits];

  BnAssignDigit(x, 1, digits);
  BnAssignZero(xNext, digits);
  BnAssign(r, value, digits);
  BnAssign(rNext, modulus, digits);
  bool negative = false;

  while (!BnIsZero(rNext, digits)) {
    BnDiv(q, rNew, r, digits, rNext, digits);
    BnMult(product, q, xNext, digits);
    BnAdd(xNew, x, product, digits);
    BnAssign(x, xNext, digits);
    BnAssign(xNext, xNew, digits);
    BnAssign(r, rNext, digits);
    BnAssign(rNext, rNew, digits);
    negative = !negative;
  }

  if (negative)
    BnSub(result, modulus, x, digits);
  else
    BnAssign(result, x, digits);
}

void BnGcd(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits) {
  if (digits <= 0 || digits > kBnMaxDigits) return;
  BnDigit t[kBnMaxDigits], u[kBnMaxDigits], v[kBnMaxDigits];
  BnAssign(t, a, digits);
  BnAssign(u, b, digits);
  while (!BnIsZero(u, digits)) {
    BnMod(v, t, digits, u, digits);
    BnAssign(t, u, digits);
    BnAssign(u, v, digits);
  }
  BnAssign(result, t, digits);
}

}  // namespace kova::crypto
