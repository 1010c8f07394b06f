// The big-number operations against OpenSSL's BIGNUM on random operands.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>

#include "crypto/bn.h"
#include "crypto_test_util.h"
#include "random_inputs.h"

namespace kova::crypto {
namespace {

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using test::Number;
using test::RandomInputs;

// The buffer is one byte longer than the digits need, so it is never empty: a digit count of 0
// still hands BN_bin2bn a valid pointer and a single zero byte, which reads as zero. BnEncode
// fills surplus bytes with leading zeros, so the value stays the same.
BigNum ToBigNum(const BnDigit* number, int digits) {
  std::vector<uint8_t> bytes(4 * digits + 1);
  BnEncode(bytes.data(), static_cast<int>(bytes.size()), number, digits);
  return BigNum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
}

BigNum NewBigNum() { return BigNum(BN_new(), BN_free); }

// Brings OpenSSL's text into the form Number::Hex returns, so both sides compare as strings.
// BN_bn2hex writes upper-case letters and whole bytes, so 1024 arrives as 0400 and leaves Trim as
// 400, while zero stays 0. The text is copied first because OPENSSL_free must release OpenSSL's
// own buffer.
std::string HexOf(const BIGNUM* value) {
  char* text = BN_bn2hex(value);
  std::string hex(text);
  OPENSSL_free(text);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return test::Trim(hex);
}

// Scratch space that the BN_ functions take temporaries from. One context serves all iterations of
// a test and is freed when the test returns.
struct OpenSsl {
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context{BN_CTX_new(), BN_CTX_free};
};

TEST(BnCrossCheck, MultMatchesOpenSsl) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int digits = 1 + static_cast<int>(random.Below(kBnMaxDigits));
    Number a, b, product;
    // Drawing the length apart from the count gives operands with zero digits on top, down to
    // length 0, while both share the one count BnMult takes.
    random.Number(a.d, static_cast<int>(random.Below(digits + 1)), digits);
    random.Number(b.d, static_cast<int>(random.Below(digits + 1)), digits);
    BnMult(product.d, a.d, b.d, digits);
    BigNum expected = NewBigNum();
    // The ToBigNum temporaries live until the end of the full expression, so the raw pointers stay
    // valid during the call.
    ASSERT_EQ(BN_mul(expected.get(), ToBigNum(a.d, digits).get(), ToBigNum(b.d, digits).get(), ssl.context.get()), 1);
    ASSERT_EQ(product.Hex(2 * digits), HexOf(expected.get())) << "digits " << digits;
  }
}

TEST(BnCrossCheck, DivAndModMatchOpenSsl) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int dividendDigits = static_cast<int>(random.Below(kBnMaxDoubleDigits + 1));
    const int divisorDigits = 1 + static_cast<int>(random.Below(kBnMaxDigits));
    Number dividend, divisor, quotient, remainder, modulo;
    random.Number(dividend.d, static_cast<int>(random.Below(dividendDigits + 1)), dividendDigits);
    // At least one significant digit: BN_div fails on a zero divisor, and the index BnDigits - 1
    // below would become -1.
    random.Number(divisor.d, 1 + static_cast<int>(random.Below(divisorDigits)), divisorDigits);
    // A top divisor digit of all ones takes the direct quotient estimate.
    if (random.Below(4) == 0) divisor.d[BnDigits(divisor.d, divisorDigits) - 1] = 0xFFFFFFFF;

    BnDiv(quotient.d, remainder.d, dividend.d, dividendDigits, divisor.d, divisorDigits);
    BnMod(modulo.d, dividend.d, dividendDigits, divisor.d, divisorDigits);
    BigNum q = NewBigNum(), r = NewBigNum();
    ASSERT_EQ(BN_div(q.get(), r.get(), ToBigNum(dividend.d, dividendDigits).get(),
                     ToBigNum(divisor.d, divisorDigits).get(), ssl.context.get()),
              1);
    // The quotient is as wide as the dividend's count, the remainder as the divisor's. For a
    // dividend count of 0, Hex has no bytes to print and returns 0, which matches OpenSSL's zero.
    ASSERT_EQ(quotient.Hex(dividendDigits), HexOf(q.get()))
        << "dividend " << dividendDigits << " digits, divisor " << divisorDigits;
    ASSERT_EQ(remainder.Hex(divisorDigits), HexOf(r.get()));
    ASSERT_EQ(modulo.Hex(divisorDigits), HexOf(r.get()));
  }
}

TEST(BnCrossCheck, ModMultMatchesOpenSsl) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int digits = 1 + static_cast<int>(random.Below(kBnMaxDigits));
    Number a, b, modulus, result;
    // A full-length a is often above the modulus, which may be shorter, so BnModMult receives
    // operands that were not reduced beforehand.
    random.Number(a.d, digits, digits);
    random.Number(b.d, static_cast<int>(random.Below(digits + 1)), digits);
    random.Number(modulus.d, 1 + static_cast<int>(random.Below(digits)), digits);
    BnModMult(result.d, a.d, b.d, modulus.d, digits);
    BigNum expected = NewBigNum();
    ASSERT_EQ(BN_mod_mul(expected.get(), ToBigNum(a.d, digits).get(), ToBigNum(b.d, digits).get(),
                         ToBigNum(modulus.d, digits).get(), ssl.context.get()),
              1);
    ASSERT_EQ(result.Hex(digits), HexOf(expected.get()));
  }
}

// Moduli of exactly `digits` digits, odd and even, bases also above the
// modulus, full-length exponents.
void CheckModExp(int digits, int iterations) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    Number base, exponent, modulus, result;
    random.Number(modulus.d, digits, digits);
    // The top bit fixes the length at exactly 32 * digits bits and rules out a zero modulus.
    modulus.d[digits - 1] |= 0x80000000;
    // Even iterations force an odd modulus; the others keep the random low bit, so even moduli
    // occur among them.
    if (iteration % 2 == 0) modulus.d[0] |= 1;
    random.Number(base.d, digits, digits);
    // Iterations 3, 7, 11 and so on may draw a shorter exponent under the same full count, so
    // BnModExp meets zero digits on top.
    const int exponentDigits = iteration % 4 == 3 ? 1 + static_cast<int>(random.Below(digits)) : digits;
    random.Number(exponent.d, exponentDigits, digits);
    BnModExp(result.d, base.d, exponent.d, digits, modulus.d, digits);
    BigNum expected = NewBigNum();
    ASSERT_EQ(BN_mod_exp(expected.get(), ToBigNum(base.d, digits).get(), ToBigNum(exponent.d, digits).get(),
                         ToBigNum(modulus.d, digits).get(), ssl.context.get()),
              1);
    ASSERT_EQ(result.Hex(digits), HexOf(expected.get()));
  }
}

TEST(BnCrossCheck, ModExp1024BitModulusMatchesOpenSsl) { CheckModExp(32, 16); }
TEST(BnCrossCheck, ModExp512BitModulusMatchesOpenSsl) { CheckModExp(16, 48); }

TEST(BnCrossCheck, ModExpShortModuliMatchOpenSsl) {
  for (int digits : {1, 2, 3, 5, 17, 33}) {
    // A failed ASSERT leaves CheckModExp but not this loop, so later lengths still run; the trace
    // tells which length failed.
    SCOPED_TRACE(digits);
    CheckModExp(digits, 8);
  }
}

// Callers may pass the full 33-digit arrays for a shorter modulus: the
// digit counts then exceed the significant digits.
TEST(BnCrossCheck, ModExpWithZeroDigitsAboveTheModulus) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < 12; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int significant = 1 + static_cast<int>(random.Below(24));
    Number base, exponent, modulus, result;
    random.Number(modulus.d, significant, kBnMaxDigits);
    random.Number(base.d, kBnMaxDigits, kBnMaxDigits);  // above the modulus
    random.Number(exponent.d, significant, kBnMaxDigits);
    BnModExp(result.d, base.d, exponent.d, kBnMaxDigits, modulus.d, kBnMaxDigits);
    BigNum expected = NewBigNum();
    ASSERT_EQ(BN_mod_exp(expected.get(), ToBigNum(base.d, kBnMaxDigits).get(),
                         ToBigNum(exponent.d, kBnMaxDigits).get(), ToBigNum(modulus.d, kBnMaxDigits).get(),
                         ssl.context.get()),
              1);
    ASSERT_EQ(result.Hex(kBnMaxDigits), HexOf(expected.get())) << significant << " significant digits";
  }
}

TEST(BnCrossCheck, ModInvMatchesOpenSsl) {
  RandomInputs random;
  OpenSsl ssl;
  int checked = 0;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int digits = 1 + static_cast<int>(random.Below(32));
    Number value, modulus, result;
    random.Number(modulus.d, digits, digits);
    random.Number(value.d, 1 + static_cast<int>(random.Below(digits)), digits);
    if (random.Below(4) == 0) BnAssignDigit(value.d, 65537, digits);
    BigNum m = ToBigNum(modulus.d, digits), v = ToBigNum(value.d, digits), g = NewBigNum();
    ASSERT_EQ(BN_gcd(g.get(), v.get(), m.get(), ssl.context.get()), 1);
    // Modulus 1 needs its own check because gcd(v, 1) is 1. A zero value is skipped through gcd(0,
    // m) = m.
    if (!BN_is_one(g.get()) || BN_is_one(m.get())) continue;  // only coprime pairs have an inverse
    BnModInv(result.d, value.d, modulus.d, digits);
    // With nullptr as the target OpenSSL allocates the result, which BigNum then owns. Null means
    // failure and must be caught before HexOf reads it.
    BigNum expected(BN_mod_inverse(nullptr, v.get(), m.get(), ssl.context.get()), BN_free);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(result.Hex(digits), HexOf(expected.get()));
    ++checked;
  }
  // Keeps the test from passing while skipping nearly everything. About six in ten random pairs
  // are coprime, so well over 300 of the 1000 should get here.
  EXPECT_GT(checked, 300);
}

TEST(BnCrossCheck, GcdMatchesOpenSsl) {
  RandomInputs random;
  OpenSsl ssl;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    KOVA_TRACE_RANDOM(random, iteration);
    const int digits = 1 + static_cast<int>(random.Below(kBnMaxDigits));
    Number a, b, factor, result;
    // Lengths stop at half the count so that a product with the factor still fits: for digits = 7
    // that is at most 3 + 3 = 6 digits.
    random.Number(a.d, static_cast<int>(random.Below(digits / 2 + 1)), digits);
    random.Number(b.d, static_cast<int>(random.Below(digits / 2 + 1)), digits);
    // A shared factor makes the gcd interesting.
    random.Number(factor.d, static_cast<int>(random.Below(digits / 2 + 1)), digits);
    if (!BnIsZero(factor.d, digits)) {
      BnMult(a.d, a.d, factor.d, digits);
      BnMult(b.d, b.d, factor.d, digits);
      // BnMult writes 2 * digits digits. The lengths chosen above leave the upper half without
      // value, so clearing it loses nothing.
      BnAssignZero(a.d + digits, digits);
      BnAssignZero(b.d + digits, digits);
    }
    BnGcd(result.d, a.d, b.d, digits);
    BigNum expected = NewBigNum();
    ASSERT_EQ(BN_gcd(expected.get(), ToBigNum(a.d, digits).get(), ToBigNum(b.d, digits).get(), ssl.context.get()),
              1);
    ASSERT_EQ(result.Hex(digits), HexOf(expected.get()));
  }
}

}  // namespace
}  // namespace kova::crypto
