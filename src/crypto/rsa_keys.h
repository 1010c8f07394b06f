// RSA-1024 key structures and key generation.
//
// Every field is big-endian and right-aligned in its fixed width. The 704
// bytes of RsaPrivateKey after `bits` are, field for field, the raw private
// key blob that account key pairs store:
//
//   offset  size  field
//   0       128   modulus n
//   128     128   public exponent e
//   256     128   private exponent d
//   384     64    prime p            (p > q)
//   448     64    prime q
//   512     64    d mod (p - 1)
//   576     64    d mod (q - 1)
//   640     64    coefficient q^-1 mod p
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/codes.h"
#include "crypto/bn.h"
#include "crypto/random_state.h"

namespace kova::crypto {

inline constexpr uint32_t kRsaModulusBits = 1024;
inline constexpr int kRsaModulusBytes = 128;
inline constexpr int kRsaPrimeBytes = 64;
inline constexpr int kRsaBlobLength = 704;
inline constexpr uint32_t kRsaExponentF4 = 65537;

struct RsaKeyParams {
  uint32_t bits;         // modulus length asked for; only 1024 is made
  int32_t useExponentF4; // non-zero: e = 65537; zero: e = 3
};

struct RsaPublicKey {
  uint32_t bits;
  uint8_t modulus[kRsaModulusBytes];
  uint8_t exponent[kRsaModulusBytes];
};

struct RsaPrivateKey {
  uint32_t bits;
  uint8_t modulus[kRsaModulusBytes];
  uint8_t publicExponent[kRsaModulusBytes];
  uint8_t exponent[kRsaModulusBytes];
  uint8_t prime[2][kRsaPrimeBytes];
  uint8_t primeExponent[2][kRsaPrimeBytes];
  uint8_t coefficient[kRsaPrimeBytes];
};

static_assert(sizeof(RsaPublicKey) == 260);
static_assert(sizeof(RsaPrivateKey) == 4 + kRsaBlobLength);
static_assert(offsetof(RsaPrivateKey, modulus) == 4);
static_assert(offsetof(RsaPrivateKey, publicExponent) == 4 + 128);
static_assert(offsetof(RsaPrivateKey, exponent) == 4 + 256);
static_assert(offsetof(RsaPrivateKey, prime) == 4 + 384);
static_assert(offsetof(RsaPrivateKey, primeExponent) == 4 + 512);
static_assert(offsetof(RsaPrivateKey, coefficient) == 4 + 640);

// Prime tests and search (variable-time: candidates are secret, but only
// their final value matters and nothing else is observable here).
//
// Sieve by 3, 5, 7 and 11, then one base-2 Fermat test.
bool ProbablePrime(const BnDigit* candidate, int digits);
// A probable prime p with low <= p <= high and p = 1 mod step, drawn from
// state; kErrData when the search runs past high, or the generator's error.
RsaCode GeneratePrime(BnDigit* result, const BnDigit* low, const BnDigit* high, const BnDigit* step,
                      int digits, RandomState* state);
// gcd(prime - 1, e) == 1.
bool PrimeSuitsExponent(const BnDigit* prime, int digits, BnDigit publicExponent);

// A 1024-bit key from a seeded generator: kOk, kErrModulusLen (any other
// length, nothing drawn), kErrNeedRandom or kErrData. The outputs are
// written only on success.
RsaCode RsaGenerateKeys(RsaPublicKey* publicKey, RsaPrivateKey* privateKey, const RsaKeyParams& params,
                        RandomState* state);

// The raw private key blob. FromBlob accepts exactly kRsaBlobLength bytes
// (shorter blobs would leave fields without a defined value, longer ones
// are not ours); 0 or -1. ToBlob writes 704 bytes.
[[nodiscard]] int PrivateKeyFromBlob(RsaPrivateKey* key, const uint8_t* blob, uint32_t length);
void PrivateKeyToBlob(const RsaPrivateKey& key, uint8_t blob[kRsaBlobLength]);

}  // namespace kova::crypto
