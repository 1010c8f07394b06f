// RSA-1024 key generation from a seeded RandomState: two 512-bit primes in
// [3 * 2^510, 2^512 - 1] (so n has exactly 1024 bits), p > q, e = 65537 (or
// 3), private key with its CRT values.
#include <cstring>

#include "crypto/bn.h"
#include "crypto/rsa_keys.h"
#include "crypto/secure_wipe.h"

namespace kova::crypto {
namespace {

// Digits are 32 bits wide, so 32 of them hold the modulus and 16 hold one prime.
constexpr int kModulusDigits = 32;
constexpr int kPrimeDigits = 16;

// Draws primes of `bits` bits until one has gcd(p - 1, e) = 1.
RsaCode DrawPrime(BnDigit* prime, unsigned bits, BnDigit publicExponent, RandomState* state) {
  BnDigit low[kBnMaxDigits] = {};
  BnDigit high[kBnMaxDigits] = {};
  BnDigit step[kBnMaxDigits] = {};
  BnDigit term[kBnMaxDigits] = {};
  // low = 2^511 + 2^510. Two primes of at least this size multiply to 9 * 2^1020 or more, which is
  // above 2^1023, so the top bit of n is set.
  BnAssign2Exp(low, bits - 1, kPrimeDigits);
  BnAssign2Exp(term, bits - 2, kPrimeDigits);
  BnAdd(low, low, term, kPrimeDigits);
  // 2^bits - 1 as 0 - 1: bits is the full width of the prime's digits.
  BnAssignDigit(term, 1, kPrimeDigits);
  BnSub(high, high, term, kPrimeDigits);
  // GeneratePrime keeps p = 1 mod step, so a step of 2 limits the search to odd numbers.
  BnAssignDigit(step, 2, kPrimeDigits);

  for (;;) {
    const RsaCode code = GeneratePrime(prime, low, high, step, kPrimeDigits, state);
    if (code != RsaCode::kOk) return code;
    // A rejected prime is dropped and the next draw goes on from the advanced state. For e = 3, a
    // prime such as 7 fails because 6 shares the factor 3, and e would then have no inverse modulo
    // phi.
    if (PrimeSuitsExponent(prime, kPrimeDigits, publicExponent)) return RsaCode::kOk;
  }
}

}  // namespace

// Both primes come from the same state, p first, so the order of the draws is part of what a given
// seed produces. The state must already be fully seeded.
RsaCode RsaGenerateKeys(RsaPublicKey* publicKey, RsaPrivateKey* privateKey, const RsaKeyParams& params,
                        RandomState* state) {
  if (params.bits != kRsaModulusBits) return RsaCode::kErrModulusLen;
  const unsigned pBits = (params.bits + 1) / 2;
  const unsigned qBits = params.bits - pBits;
  const BnDigit publicExponent = params.useExponentF4 != 0 ? kRsaExponentF4 : 3;

  BnDigit p[kBnMaxDigits] = {};
  BnDigit q[kBnMaxDigits] = {};
  RsaCode code = DrawPrime(p, pBits, publicExponent, state);
  if (code == RsaCode::kOk) code = DrawPrime(q, qBits, publicExponent, state);
  if (code != RsaCode::kOk) {
    SecureWipeObject(p);
    SecureWipeObject(q);
    return code;
  }
  // The order must be settled before anything is derived, because the coefficient is q^-1 mod p
  // and not the reverse. RsaPrivateBlock also relies on p > q: its mQ - mP then stays below p, so
  // p - (mQ - mP) cannot go negative.
  if (BnCmp(p, q, kPrimeDigits) < 0) {
    BnDigit swap[kBnMaxDigits];
    BnAssign(swap, p, kPrimeDigits);
    BnAssign(p, q, kPrimeDigits);
    BnAssign(q, swap, kPrimeDigits);
    SecureWipeObject(swap);
  }

  BnDigit n[kBnMaxDoubleDigits] = {};
  BnDigit coefficient[kBnMaxDigits] = {};
  BnDigit one[kBnMaxDigits] = {};
  BnDigit pMinusOne[kBnMaxDigits] = {};
  BnDigit qMinusOne[kBnMaxDigits] = {};
  BnDigit phi[kBnMaxDoubleDigits] = {};
  BnDigit e[kBnMaxDigits] = {};
  BnDigit d[kBnMaxDigits] = {};
  BnDigit dP[kBnMaxDigits] = {};
  BnDigit dQ[kBnMaxDigits] = {};

  BnMult(n, p, q, kPrimeDigits);
  BnModInv(coefficient, q, p, kPrimeDigits);
  BnAssignDigit(one, 1, kPrimeDigits);
  BnSub(pMinusOne, p, one, kPrimeDigits);
  BnSub(qMinusOne, q, one, kPrimeDigits);
  BnMult(phi, pMinusOne, qMinusOne, kPrimeDigits);
  BnAssignDigit(e, publicExponent, kModulusDigits);
  // The inverse exists because DrawPrime accepted only primes whose p - 1 shares no factor with e.
  // In small numbers, p = 11, q = 5 and e = 3 give phi = 40, d = 27, dP = 7, dQ = 3 and
  // coefficient 9.
  BnModInv(d, e, phi, kModulusDigits);
  BnMod(dP, d, kModulusDigits, pMinusOne, kPrimeDigits);
  BnMod(dQ, d, kModulusDigits, qMinusOne, kPrimeDigits);

  publicKey->bits = kRsaModulusBits;
  BnEncode(publicKey->modulus, kRsaModulusBytes, n, kModulusDigits);
  // One digit is enough for 3 or 65537; the field is still filled to its full 128 bytes.
  BnEncode(publicKey->exponent, kRsaModulusBytes, e, 1);

  privateKey->bits = kRsaModulusBits;
  std::memcpy(privateKey->modulus, publicKey->modulus, kRsaModulusBytes);
  std::memcpy(privateKey->publicExponent, publicKey->exponent, kRsaModulusBytes);
  BnEncode(privateKey->exponent, kRsaModulusBytes, d, kModulusDigits);
  BnEncode(privateKey->prime[0], kRsaPrimeBytes, p, kPrimeDigits);
  BnEncode(privateKey->prime[1], kRsaPrimeBytes, q, kPrimeDigits);
  BnEncode(privateKey->primeExponent[0], kRsaPrimeBytes, dP, kPrimeDigits);
  BnEncode(privateKey->primeExponent[1], kRsaPrimeBytes, dQ, kPrimeDigits);
  BnEncode(privateKey->coefficient, kRsaPrimeBytes, coefficient, kPrimeDigits);

  // Wiping has to follow the encoding above. n and e are public and one is a constant, so they are
  // left as they are.
  SecureWipeObject(p);
  SecureWipeObject(q);
  SecureWipeObject(coefficient);
  SecureWipeObject(pMinusOne);
  SecureWipeObject(qMinusOne);
  SecureWipeObject(phi);
  SecureWipeObject(d);
  SecureWipeObject(dP);
  SecureWipeObject(dQ);
  return RsaCode::kOk;
}

}  // namespace kova::crypto
