// Exponentiation with odd moduli (the Montgomery path) against a plain
// square-and-multiply over BnModMult, which divides after every product; on
// each digit width that this build and processor have.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crypto/bn.h"
#include "crypto/bn_internal.h"
#include "crypto/cpu_features.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

// base^exponent mod modulus, bit by bit from the top.
void ReferenceModExp(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
                     const BnDigit* modulus, int n) {
  BnDigit reduced[kBnMaxDigits] = {};
  BnMod(reduced, base, n, modulus, n);
  BnDigit accumulator[kBnMaxDigits] = {};
  BnAssignDigit(accumulator, 1, n);
  if (BnDigits(exponent, exponentDigits) != 0) BnMod(accumulator, accumulator, n, modulus, n);
  for (int i = exponentDigits - 1; i >= 0; --i) {
    for (int bit = 31; bit >= 0; --bit) {
      BnModMult(accumulator, accumulator, accumulator, modulus, n);
      if ((exponent[i] >> bit) & 1u) BnModMult(accumulator, accumulator, reduced, modulus, n);
    }
  }
  BnAssign(result, accumulator, n);
}

std::string Hex(const BnDigit* number, int digits) {
  std::string text;
  char part[9];
  for (int i = digits - 1; i >= 0; --i) {
    std::snprintf(part, sizeof(part), "%08x", number[i]);
    text += part;
  }
  return text;
}

TEST(BnModExpOddModulus, MatchesSquareAndMultiply) {
  test::RandomInputs random;
  for (int n : {1, 2, 3, 8, 16, 17, 31, 32}) {
    for (int iteration = 0; iteration < 6; ++iteration) {
      KOVA_TRACE_RANDOM(random, iteration);
      SCOPED_TRACE(n);
      BnDigit modulus[kBnMaxDigits] = {}, base[kBnMaxDigits] = {}, exponent[kBnMaxDigits] = {};
      // Some moduli shorter than the digit count they are used with.
      const int significant = iteration == 5 && n > 1 ? n - 1 : n;
      random.Number(modulus, significant, kBnMaxDigits);
      modulus[0] |= 1;
      random.Number(base, n, kBnMaxDigits);  // also above the modulus
      // Full-length, one-digit, and (with a 32-digit modulus) 33-digit exponents.
      const int exponentDigits = iteration == 4 ? (n == 32 ? 33 : n) : iteration % 2 == 0 ? n : 1;
      random.Number(exponent, exponentDigits, kBnMaxDigits);

      BnDigit result[kBnMaxDigits] = {}, expected[kBnMaxDigits] = {};
      BnModExp(result, base, exponent, exponentDigits, modulus, n);
      ReferenceModExp(expected, base, exponent, exponentDigits, modulus, n);
      ASSERT_EQ(Hex(expected, n), Hex(result, n));
    }
  }
}

// Each digit width that this build and processor have against the reference.
void ExpectEveryDigitWidthMatches(const BnDigit* base, const BnDigit* exponent, int exponentDigits,
                                  const BnDigit* modulus, int n) {
  using bn_internal::MontgomeryDigits;
  BnDigit expected[kBnMaxDigits] = {};
  ReferenceModExp(expected, base, exponent, exponentDigits, modulus, n);
  bn_internal::Divisor divisor;
  ASSERT_TRUE(bn_internal::PrepareDivisor(&divisor, modulus, n));
  const struct {
    MontgomeryDigits digits;
    bool available;
    const char* name;
  } kPaths[] = {
      {MontgomeryDigits::k32, true, "32-bit digits"},
      {MontgomeryDigits::k64, bn_internal::WideMontgomeryAvailable(), "64-bit digits"},
      {MontgomeryDigits::k28Sse2, ProcessorFeatures().sse2, "28-bit digits in SSE2 registers"},
      {MontgomeryDigits::k28Avx2, ProcessorFeatures().avx2, "28-bit digits in AVX2 registers"},
  };
  for (const auto& path : kPaths) {
    if (!path.available) continue;
    BnDigit result[kBnMaxDigits] = {};
    ASSERT_TRUE(bn_internal::ModExpMontgomery(result, base, exponent, exponentDigits, modulus, n, divisor,
                                              path.digits));
    ASSERT_EQ(Hex(expected, n), Hex(result, n)) << path.name;
  }
}

// Both digit widths, every window width (exponents of 1 to 1056 bits), odd
// and even digit counts (an odd one leaves the top 64-bit digit half empty),
// and the base 2 of the prime test, which takes doublings for its one bits.
TEST(BnModExpOddModulus, EveryDigitWidthMatchesTheReference) {
  test::RandomInputs random;
  const int kExponentBits[] = {1, 2, 17, 24, 25, 80, 81, 240, 241, 512, 1056};
  int iteration = 0;
  for (int n : {1, 2, 3, 7, 8, 15, 16, 17, 31, 32}) {
    for (int bits : kExponentBits) {
      ++iteration;
      KOVA_TRACE_RANDOM(random, iteration);
      SCOPED_TRACE("n " + std::to_string(n) + ", exponent bits " + std::to_string(bits));
      BnDigit modulus[kBnMaxDigits] = {}, base[kBnMaxDigits] = {}, exponent[kBnMaxDigits] = {};
      random.Number(modulus, n, kBnMaxDigits);
      modulus[0] |= 1;
      if (iteration % 3 == 0) {
        base[0] = 2;
      } else {
        random.Number(base, n, kBnMaxDigits);
      }
      const int exponentDigits = (bits + 31) / 32;
      random.Number(exponent, exponentDigits, kBnMaxDigits);
      if (bits % 32 != 0) exponent[exponentDigits - 1] &= (1u << (bits % 32)) - 1;
      exponent[exponentDigits - 1] |= 1u << ((bits - 1) % 32);

      ExpectEveryDigitWidthMatches(base, exponent, exponentDigits, modulus, n);
    }
  }
}

// The bases at the ends of the range (0, 1, m - 1, m, m + 1) and the base 2
// that takes doublings, with the exponents 1, 2, 65537 and a full-length one,
// on moduli of every digit count around the widths' boundaries, random ones
// and ones of all-ones digits (the largest values each digit count holds).
TEST(BnModExpOddModulus, EdgeBasesOnEveryDigitWidth) {
  test::RandomInputs random;
  int iteration = 0;
  for (int n : {1, 2, 3, 7, 8, 15, 16, 17, 31, 32}) {
    for (bool allOnes : {false, true}) {
      ++iteration;
      KOVA_TRACE_RANDOM(random, iteration);
      BnDigit modulus[kBnMaxDigits] = {};
      if (allOnes) {
        for (int i = 0; i < n; ++i) modulus[i] = 0xFFFFFFFF;
      } else {
        random.Number(modulus, n, kBnMaxDigits);
        modulus[0] |= 1;
      }
      BnDigit one[kBnMaxDigits] = {1};
      BnDigit bases[6][kBnMaxDigits] = {};
      bases[1][0] = 1;
      bases[2][0] = 2;
      BnSub(bases[3], modulus, one, n);  // m - 1
      BnAssign(bases[4], modulus, n);    // m
      BnAdd(bases[5], modulus, one, n);  // m + 1 (wraps to 0 for all-ones moduli)
      BnDigit two[kBnMaxDigits] = {2}, fermat[kBnMaxDigits] = {65537}, fullLength[kBnMaxDigits] = {};
      random.Number(fullLength, n, kBnMaxDigits);
      const BnDigit* exponents[] = {one, two, fermat, fullLength};
      for (const BnDigit* base : bases) {
        for (const BnDigit* exponent : exponents) {
          SCOPED_TRACE("n " + std::to_string(n) + ", base " + Hex(base, n) + ", exponent " + Hex(exponent, n));
          ExpectEveryDigitWidthMatches(base, exponent, n, modulus, n);
        }
      }
    }
  }
}

TEST(BnModExpOddModulus, EdgeValues) {
  struct Case {
    BnDigit base, exponent, modulus, expected;
  };
  const Case cases[] = {
      {5, 0, 7, 1},           // exponent 0 gives 1
      {9, 1, 7, 2},           // exponent 1 reduces the base
      {123, 5, 1, 0},         // everything is 0 modulo 1
      {0, 3, 11, 0},
      {2, 1387, 1387, 2},     // the Fermat liar of the prime test
  };
  for (const auto& c : cases) {
    BnDigit base[1] = {c.base}, exponent[1] = {c.exponent}, modulus[1] = {c.modulus}, result[1] = {0xDEAD};
    BnModExp(result, base, exponent, 1, modulus, 1);
    EXPECT_EQ(result[0], c.expected) << c.base << "^" << c.exponent << " mod " << c.modulus;
  }
  // A modulus of all-ones digits (no normalising shift).
  BnDigit modulus[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  BnDigit base[4] = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0xFFFFFFFF};
  BnDigit exponent[1] = {0x10001};
  BnDigit result[4], expected[4];
  BnModExp(result, base, exponent, 1, modulus, 4);
  ReferenceModExp(expected, base, exponent, 1, modulus, 4);
  EXPECT_EQ(Hex(expected, 4), Hex(result, 4));
}

}  // namespace
}  // namespace kova::crypto
