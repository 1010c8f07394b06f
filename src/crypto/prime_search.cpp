// Prime test and prime search of key generation. The test is deliberately
// small (a sieve by four primes and one base-2 Fermat test) and the search a
// plain walk upwards from a random start: keys already issued were made this
// way, and the same seed must keep giving the same key.

#include "crypto/bn.h"
#include "crypto/rsa_keys.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {

bool ProbablePrime(const BnDigit* candidate, int digits) {
  static constexpr BnDigit kSmallPrimes[] = {3, 5, 7, 11};
  for (BnDigit smallPrime : kSmallPrimes) {
    if (digits == 1 && candidate[0] == smallPrime) break;  // a small prime itself
    BnDigit remainder[1] = {0};
    BnMod(remainder, candidate, digits, &smallPrime, 1);
    if (remainder[0] == 0) return false;
  }

  // Fermat: 2^candidate mod candidate == 2.
  BnDigit two[kBnMaxDigits] = {};
  BnDigit power[kBnMaxDigits] = {};
  BnAssignDigit(two, 2, digits);
  BnModExp(power, two, candidate, digits, candidate, digits);
  const bool passes = BnCmp(power, two, digits) == 0;
  SecureWipeObject(power);
  return passes;
}

RsaCode GeneratePrime(BnDigit* result, const BnDigit* low, const BnDigit* high, const BnDigit* step,
                      int digits, RandomState* state) {
  uint8_t bytes[4 * kBnMaxDigits];
  const RsaCode drawn = RandomGenerateBytes(bytes, static_cast<uint32_t>(4 * digits), state);
  if (drawn != RsaCode::kOk) return drawn;

  BnDigit a[kBnMaxDigits] = {};
  BnDigit one[kBnMaxDigits] = {};
  BnDigit span[kBnMaxDigits] = {};
  BnDigit remainder[kBnMaxDigits] = {};
  BnDecode(a, digits, bytes, 4 * digits);
  SecureWipeObject(bytes);
  BnAssignDigit(one, 1, digits);

  // Into [low, high]: a = (a mod (high - low + 1)) + low.
  BnSub(span, high, low, digits);
  BnAdd(span, span, one, digits);
  BnMod(remainder, a, digits, span, digits);
  BnAdd(a, remainder, low, digits);

  // Onto 1 mod step, pulled back into the range.
  BnMod(remainder, a, digits, step, digits);
  BnSub(a, a, remainder, digits);
  BnAdd(a, a, one, digits);
  if (BnCmp(a, low, digits) < 0) BnAdd(a, a, step, digits);
  if (BnCmp(a, high, digits) > 0) BnSub(a, a, step, digits);

  BnDigit limit[kBnMaxDigits] = {};
  BnSub(limit, high, step, digits);
  RsaCode code = RsaCode::kOk;
  while (!ProbablePrime(a, digits)) {
    if (BnCmp(a, limit, digits) > 0) {
      code = RsaCode::kErrData;
      break;
    }
    BnAdd(a, a, step, digits);
  }
  if (code == RsaCode::kOk) BnAssign(result, a, digits);
  SecureWipeObject(a);
  SecureWipeObject(remainder);
  return code;
}

bool PrimeSuitsExponent(const BnDigit* prime, int digits, BnDigit publicExponent) {
  BnDigit primeMinusOne[kBnMaxDigits] = {};
  BnDigit exponent[kBnMaxDigits] = {};
  BnDigit divisor[kBnMaxDigits] = {};
  BnAssignDigit(divisor, 1, digits);
  BnSub(primeMinusOne, prime, divisor, digits);
  BnAssignDigit(exponent, publicExponent, digits);
  BnGcd(divisor, primeMinusOne, exponent, digits);
  BnDigit one[kBnMaxDigits] = {};
  BnAssignDigit(one, 1, digits);
  const bool suits = BnCmp(divisor, one, digits) == 0;
  SecureWipeObject(primeMinusOne);
  return suits;
}

}  // namespace kova::crypto
