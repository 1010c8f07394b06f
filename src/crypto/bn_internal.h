// Building blocks shared by the big-number operations; not for other callers.
//
// Digit products and quotients use uint64_t as the double-width type instead
// of 16-bit half digits: the results are the same and the compilers turn a
// 32 x 32 -> 64 product into one instruction.
#pragma once

#include "crypto/bn.h"

namespace kova::crypto::bn_internal {

inline constexpr BnDigit kDigitMax = 0xFFFFFFFFu;
inline constexpr int kDigitBits = 32;

using BnDouble = uint64_t;

// result[0..an+bn-1] = a[0..an-1] * b[0..bn-1]; result must not overlap the
// inputs. Column by column (the same digit products as row by row, summed in a
// different order), which keeps the carry chain short.
void MultDigits(BnDigit* result, const BnDigit* a, int an, const BnDigit* b, int bn);
// result[0..2n-1] = a[0..n-1]^2, each cross product formed once and doubled.
void SquareDigits(BnDigit* result, const BnDigit* a, int n);

// A divisor brought into the normalised form the long division works with.
struct Divisor {
  BnDigit normalised[kBnMaxDigits];  // divisor << shift, top bit set
  BnDigit complement[kBnMaxDigits];  // ~normalised, for subtracting multiples by adding
  int digits;                        // significant digits, 1..kBnMaxDigits
  unsigned shift;                    // 0..31
};

// False (and nothing prepared) for a zero divisor or one of more than
// kBnMaxDigits significant digits.
bool PrepareDivisor(Divisor* divisor, const BnDigit* d, int dDigits);

// Normalised long division by a prepared divisor. quotient (cDigits digits)
// may be null; remainder gets remainderDigits digits (at least
// divisor.digits). cDigits may be anything from 0 to kBnMaxDoubleDigits,
// also below the divisor's length.
void DivPrepared(BnDigit* quotient, BnDigit* remainder, int remainderDigits, const BnDigit* c,
                 int cDigits, const Divisor& divisor);

// remainder (n digits) = a * b mod divisor, a and b of n digits.
void ModMultPrepared(BnDigit* remainder, const BnDigit* a, const BnDigit* b, int n,
                     const Divisor& divisor);
void ModSquarePrepared(BnDigit* remainder, const BnDigit* a, int n, const Divisor& divisor);

// Which digits the Montgomery exponentiation computes on: kAuto takes 64-bit
// digits where they are built in (the native target), else 28-bit digits in
// AVX2 or SSE2 registers where the processor has them, else 32-bit digits;
// the setting portable_crypto keeps 32-bit digits. Tests ask for each.
enum class MontgomeryDigits { kAuto, k32, k64, k28Sse2, k28Avx2 };
// True where the 64-bit digit path is built in (a 128-bit type exists).
bool WideMontgomeryAvailable();

// base^exponent mod modulus (n digits, prepared as divisor) in Montgomery
// form, for an odd modulus of at most 32 digits and a non-zero exponent of
// at most 33 digits; false, with nothing written, otherwise (and for k64
// where it is not built in, the vector ones where the processor lacks them). The result is the one the division-based
// exponentiation gives, on either digit width.
bool ModExpMontgomery(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
                      const BnDigit* modulus, int n, const Divisor& divisor,
                      MontgomeryDigits digits = MontgomeryDigits::kAuto);

}  // namespace kova::crypto::bn_internal
