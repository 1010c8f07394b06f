// Unsigned multi-precision arithmetic for RSA moduli of up to 1024 bits.
//
// A number is an array of 32-bit digits, least significant first, with an
// explicit digit count; digits beyond the count are neither read nor written
// unless an operation says so. Every working value is a fixed-size array on
// the stack: nothing here allocates. Byte strings are big-endian. The result
// operand comes first and may be the same array as an input unless noted.
//
// Not constant-time: loop lengths follow the significant digits, and quotient
// estimates and exponent bits steer branches and multiplications.
#pragma once

#include <cstdint>

namespace kova::crypto {

using BnDigit = uint32_t;

inline constexpr int kBnMaxDigits = 33;          // 1024 bits plus one digit of headroom
inline constexpr int kBnMaxDoubleDigits = 2 * kBnMaxDigits;

void BnDecode(BnDigit* result, int digits, const uint8_t* bytes, int byteCount);
void BnEncode(uint8_t* bytes, int byteCount, const BnDigit* number, int digits);

void BnAssign(BnDigit* result, const BnDigit* source, int digits);
void BnAssignZero(BnDigit* result, int digits);
void BnAssignDigit(BnDigit* result, BnDigit value, int digits);
void BnAssign2Exp(BnDigit* result, unsigned bit, int digits);

// Return the carry or borrow out of the top digit (0 or 1).
BnDigit BnAdd(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits);
BnDigit BnSub(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits);
// result has room for 2 * digits.
void BnMult(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits);
// Shifts by 0..31 bits; return the digit shifted out.
BnDigit BnLShift(BnDigit* result, const BnDigit* a, unsigned shift, int digits);
BnDigit BnRShift(BnDigit* result, const BnDigit* a, unsigned shift, int digits);

// dividend = quotient * divisor + remainder. The quotient has the dividend's
// digit count (at most 66), the remainder the divisor's (at most 33). A zero
// divisor writes nothing.
void BnDiv(BnDigit* quotient, BnDigit* remainder, const BnDigit* dividend, int dividendDigits,
           const BnDigit* divisor, int divisorDigits);
void BnMod(BnDigit* remainder, const BnDigit* dividend, int dividendDigits, const BnDigit* divisor,
           int divisorDigits);
void BnModMult(BnDigit* result, const BnDigit* a, const BnDigit* b, const BnDigit* modulus, int digits);
// The base is given in the modulus's digit count.
void BnModExp(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
              const BnDigit* modulus, int modulusDigits);
// value and modulus must be coprime.
void BnModInv(BnDigit* result, const BnDigit* value, const BnDigit* modulus, int digits);
void BnGcd(BnDigit* result, const BnDigit* a, const BnDigit* b, int digits);

int BnCmp(const BnDigit* a, const BnDigit* b, int digits);  // 1, -1 or 0
bool BnIsZero(const BnDigit* a, int digits);
int BnDigits(const BnDigit* a, int digits);      // index of the top non-zero digit + 1
unsigned BnDigitBits(BnDigit digit);             // 0..32
void BnDigitMult(BnDigit product[2], BnDigit a, BnDigit b);
// The high dividend digit must be below the divisor (otherwise 0xFFFFFFFF).
BnDigit BnDigitDiv(const BnDigit dividend[2], BnDigit divisor);

}  // namespace kova::crypto
