// Known answers for the big-number operations (computed independently with
// arbitrary-precision integers) and the edge cases of each operation. These
// run on both targets; bn_native_test.cpp adds random cross-checks.
#include "crypto/bn.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto_test_util.h"

namespace kova::crypto {
namespace {

using test::Bytes;
using test::FromHex;
using test::Number;

// The leading byte 0x99 sets the top bit, so the modulus fills 32 digits exactly, and the last
// byte 0xd3 makes it odd.
const char kModulus1024[] =
    "995cbe97cd5ce40e6de1bbfd0bab2507d730e1a517e329cdb2c809253b1c7ee97aec2104a87c27f029be1266c6074968"
    "9b05b220fd7c52abd22312d3571a0b952a316487a9a50186d862699e18758a1d625da021a49567d326efe80b8ba901b9"
    "851cd0e77a3806d6370a0745847ae8af174d1eed309021adeaf879637e702bd3";
// Larger than the modulus: the exponentiation reduces it first.
const char kBase1024[] =
    "c4b0d85490d5f94607a77f33a16aef2a12da05c61af73273e43e6a37d999f86bf3ff9f16be49495244957242dde3d655"
    "d99813ab518765ffe3fba960bf41aca2df0c6b7cd519c95d79e734b3f79b6459a5db1949c133f1fda7fef253281af5b6"
    "d1afc919fbd00739bbaf335a1e22649ceee884502ce5ec629d6b7a953aea0377";
const char kExponent1024[] =
    "aa5e6875086026f411801e4e0b3091b08d628ef89132502a6ba7c2c6ad1615dff2cef60a3354db1fe3d6adadf519a9e6"
    "61d0d5973a601946b31d919bdfd709d5f635114a6cdff415787c2f2482e7ad01fb61203d8ee38a0a149bd683bb82f62f"
    "1eaadf0c914bccd81c13008d80e29f31f8f92a9c02e8f216091c2e1b0102b0a9";
// kBase1024 raised to kExponent1024 modulo kModulus1024. Expected strings are compared with
// Number::Hex, so they must be lower case and without leading zeros.
const char kPower1024[] =
    "293db75a72cf20a9ad1d60c365fc81c3eb787212ffbef11cb953436d34acef0af84265f98364df433663deb998d44f32"
    "c7bdb2dba9f0974c3c2d0dff8392b6537cd1371c1da83b2fbbcf202b5b3c3f5bca5887253433ac3d0dc612dc95c6aaf8"
    "d312fdca0f04730adac04aa74c54647df65406826dbed8a072b825660ad49727";
// The same base and modulus with the exponent 65537.
const char kPower65537[] =
    "26ecf903ba9cd90516deb5a472aecfcc10f5e165c85391cfbc40e0b7d466e2b10779f71b5a9bebc25599c6ce017fc03a"
    "8528828f96bf93fbbe4ff9d91fd3d148644d99602387bcf61868fbdd0370541b435cf1e5c93589a102ddb3ec9aec66ec"
    "9f4e5607f8ff381d9736a3141ac3d6fcbc1ba465c600e1ccdd3f72ddeb4bbde8";

// Fills a stretch of stack with a pattern, so that an operation reading
// working digits it never wrote returns the pattern instead of a lucky zero.
__attribute__((noinline)) void PaintStack() {
  // volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
  // array a stack frame of its own, which the next call from the test then reuses.
  volatile uint8_t area[16384];
  for (size_t i = 0; i < sizeof(area); ++i) area[i] = 0xA5;
}

TEST(BnCodec, Decode128BytesInto33DigitsAndBack) {
  Bytes bytes(128);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  BnDigit number[kBnMaxDigits];
  // The fill shows that BnDecode writes the digits above the input too: 128 bytes fill 32 digits,
  // and number[32] must still become zero.
  std::memset(number, 0xEE, sizeof(number));
  BnDecode(number, kBnMaxDigits, bytes.data(), 128);
  EXPECT_EQ(number[0], 0x7d7e7f80u);  // the last four bytes
  EXPECT_EQ(number[31], 0x01020304u);
  EXPECT_EQ(number[32], 0u);

  Bytes back(128, 0xEE);
  BnEncode(back.data(), 128, number, kBnMaxDigits);
  EXPECT_EQ(test::ToHex(back), test::ToHex(bytes));

  // Fewer bytes keep the least significant end.
  Bytes shorter(6, 0xEE);
  // The bytes run from 1 to 128, so the last six are 0x7b to 0x80.
  BnEncode(shorter.data(), 6, number, kBnMaxDigits);
  EXPECT_EQ(test::ToHex(shorter), "7b7c7d7e7f80");
  // More bytes than digits: leading zeros.
  Bytes longer(10, 0xEE);
  // Two digits hold eight bytes, 0x79 to 0x80, which leaves two of the ten bytes for zeros. The
  // higher digits of number lie outside the count and are ignored.
  BnEncode(longer.data(), 10, number, 2);
  EXPECT_EQ(test::ToHex(longer), "0000797a7b7c7d7e7f80");
}

TEST(BnCodec, DecodeIgnoresBytesBeyondCapacityAndPadsShortStrings) {
  Bytes bytes = FromHex("aabbccdd11223344556677");
  BnDigit number[3];
  std::memset(number, 0xEE, sizeof(number));
  // Eleven bytes meet room for eight. Digits fill from the end of the string, so the leading
  // aabbcc is dropped and dd becomes the top byte of number[1].
  BnDecode(number, 2, bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(number[0], 0x44556677u);
  EXPECT_EQ(number[1], 0xdd112233u);
  EXPECT_EQ(number[2], 0xEEEEEEEEu);  // beyond the digit count: untouched
  // number still holds the previous result, so the zeros expected in the upper two digits have to
  // be written by this call.
  BnDecode(number, 3, bytes.data(), 3);
  EXPECT_EQ(number[0], 0xaabbccu);
  EXPECT_EQ(number[1], 0u);
  EXPECT_EQ(number[2], 0u);
}

TEST(BnAddSub, CarryAndBorrowOutOfTheTop) {
  BnDigit a[32], b[32], sum[32], difference[32];
  for (int i = 0; i < 32; ++i) {
    a[i] = 0xFFFFFFFF;
    b[i] = 0;
  }
  // a is 2^1024 - 1, so adding 1 carries through all 32 digits and leaves zero with a carry of 1.
  // Subtracting 1 from that zero borrows all the way up and gives a back.
  b[0] = 1;
  EXPECT_EQ(BnAdd(sum, a, b, 32), 1u);
  EXPECT_TRUE(BnIsZero(sum, 32));
  EXPECT_EQ(BnSub(difference, sum, b, 32), 1u);
  EXPECT_EQ(BnCmp(difference, a, 32), 0);
  EXPECT_EQ(BnAdd(sum, b, b, 32), 0u);
  EXPECT_EQ(sum[0], 2u);
  // In place.
  EXPECT_EQ(BnSub(a, a, a, 32), 0u);
  EXPECT_TRUE(BnIsZero(a, 32));
}

TEST(BnShift, ShiftedOutDigits) {
  BnDigit a[2] = {0x80000001, 0xC0000003};
  BnDigit r[2];
  // Digits are stored least significant first, so a is 0xC000000380000001. Shifting left by 4
  // pushes out the top nibble 0xC and moves the 8 from a[0] into a[1]: 0x30 + 0x8 = 0x38.
  EXPECT_EQ(BnLShift(r, a, 4, 2), 0xCu);
  EXPECT_EQ(r[0], 0x00000010u);
  EXPECT_EQ(r[1], 0x00000038u);
  // The bits that leave at the bottom come back at the top of the returned digit: the lowest
  // nibble 1 returns as 0x10000000.
  EXPECT_EQ(BnRShift(r, a, 4, 2), 0x10000000u);
  EXPECT_EQ(r[0], 0x38000000u);
  EXPECT_EQ(r[1], 0x0C000000u);
  // A shift of 0 is a case of its own: the complementary shift by 32 - 0 would be undefined for a
  // 32-bit digit.
  EXPECT_EQ(BnLShift(r, a, 0, 2), 0u);
  EXPECT_EQ(r[1], a[1]);
  EXPECT_EQ(BnRShift(r, a, 31, 2), 0x00000002u);
  EXPECT_EQ(r[0], 0x80000007u);
  EXPECT_EQ(r[1], 1u);
}

TEST(BnCompare, SizesAndOrder) {
  BnDigit a[3] = {5, 0, 7}, b[3] = {6, 0, 7}, zero[3] = {0, 0, 0};
  EXPECT_EQ(BnCmp(a, b, 3), -1);
  EXPECT_EQ(BnCmp(b, a, 3), 1);
  EXPECT_EQ(BnCmp(a, a, 3), 0);
  EXPECT_EQ(BnDigits(a, 3), 3);
  // With a count of 2 the 7 is out of sight and a[1] is zero, so one significant digit remains.
  EXPECT_EQ(BnDigits(a, 2), 1);
  EXPECT_EQ(BnDigits(zero, 3), 0);
  EXPECT_TRUE(BnIsZero(zero, 3));
  EXPECT_FALSE(BnIsZero(a, 1));
  EXPECT_EQ(BnDigitBits(0), 0u);
  EXPECT_EQ(BnDigitBits(1), 1u);
  EXPECT_EQ(BnDigitBits(0x80000000u), 32u);
  EXPECT_EQ(BnDigitBits(0x00012345u), 17u);

  BnDigit power[3];
  // 65 = 2 * 32 + 1, so the bit lands in digit 2 as bit 1, which has the value 2.
  BnAssign2Exp(power, 65, 3);
  EXPECT_EQ(power[0], 0u);
  EXPECT_EQ(power[2], 2u);
  // power still holds 2^65 here, so the zeros show that the digits are cleared even when the bit
  // has no place.
  BnAssign2Exp(power, 96, 3);  // beyond the digits: stays zero
  EXPECT_TRUE(BnIsZero(power, 3));
}

TEST(BnDigit, ProductAndQuotient) {
  BnDigit product[2];
  BnDigitMult(product, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(product[0], 1u);
  EXPECT_EQ(product[1], 0xFFFFFFFEu);
  EXPECT_EQ(BnDigitDiv(product, 0xFFFFFFFF), 0xFFFFFFFFu);
  const BnDigit dividend[2] = {0x12345678, 0x7FFFFFFF};
  // In these divisions the high dividend digit is below the divisor, which lets the quotient fit
  // in one digit. Dividing by 0x80000000 is a right shift by 31, so 0x7FFFFFFF becomes 0xFFFFFFFE.
  EXPECT_EQ(BnDigitDiv(dividend, 0x80000000), 0xFFFFFFFEu);
  // One more in the divisor lowers the quotient by 2 and leaves the remainder 0x1234567C.
  EXPECT_EQ(BnDigitDiv(dividend, 0x80000001), 0xFFFFFFFCu);
}

TEST(BnMult, ProductInPlace) {
  Number a("ffffffffffffffffffffffff"), b("ffffffffffffffffffffffff");
  // (2^96 - 1)^2 = 2^192 - 2^97 + 1. The output overlaps an input, so a digit of a must not be
  // overwritten while it is still needed.
  BnMult(a.d, a.d, b.d, 3);  // a has room for six digits
  EXPECT_EQ(a.Hex(6), "fffffffffffffffffffffffe000000000000000000000001");
  Number zero;
  BnMult(b.d, b.d, zero.d, 3);
  EXPECT_TRUE(BnIsZero(b.d, 6));
}

TEST(BnDiv, TopDivisorDigitAllOnes) {
  // Eight-digit divisor whose top digit needs no normalising shift and takes
  // the direct quotient estimate.
  Number divisor("ffffffffc50b250160d772bb2faa75eda94dccc6170721a56ca014ae0398f462");
  Number dividend(
      "cff5228a2e7f7de6812d5a253486c462a5610589463ad82a231963a251bf7434dca38da3ceec9363ce1f0dc0d59f285b0220"
      "fd9dfa80d11cf471e29b34e20808");
  Number quotient, remainder;
  BnDiv(quotient.d, remainder.d, dividend.d, 16, divisor.d, 8);
  // The upper half of the dividend is below the divisor, so the quotient fits in eight digits.
  // Hex(16) also checks that the other eight are zero.
  EXPECT_EQ(quotient.Hex(16), "cff5228a5e63ef445c5e40c8c022a1f6ad3b11e4c9ae1b5a0679979c4a7193cb");
  EXPECT_EQ(remainder.Hex(8), "f1e28126ce3103975c4127f7f793d83ebf3b24bd09df2549401b09ad5301f852");
}

TEST(BnDiv, DividendShorterThanDivisor) {
  Number divisor("0102030405060708090a0b0c0d0e0f10");  // four digits
  Number dividend("aabbccdd11223344");                 // two digits
  Number quotient, remainder;
  std::memset(quotient.d, 0xEE, sizeof(quotient.d));
  std::memset(remainder.d, 0xEE, sizeof(remainder.d));
  // Has to come directly before BnDiv, or another call could overwrite the pattern.
  PaintStack();
  BnDiv(quotient.d, remainder.d, dividend.d, 2, divisor.d, 4);
  EXPECT_EQ(quotient.d[0], 0u);
  EXPECT_EQ(quotient.d[1], 0u);
  EXPECT_EQ(quotient.d[2], 0xEEEEEEEEu);  // beyond the dividend's count: untouched
  // The dividend comes back as the remainder, widened to four digits: the upper two held 0xEE
  // bytes and must now be zero.
  EXPECT_EQ(remainder.Hex(4), "aabbccdd11223344");
  EXPECT_EQ(remainder.d[4], 0xEEEEEEEEu);

  // The same with a dividend count of 0 and through BnMod.
  PaintStack();
  // remainder holds the previous result, so BnMod must write zeros even with no dividend digits to
  // read.
  BnMod(remainder.d, dividend.d, 0, divisor.d, 4);
  EXPECT_TRUE(BnIsZero(remainder.d, 4));
}

// Divisors and dividends made of the digits where quotient estimates go
// wrong first (all ones, a lone top bit, zeros): every result must satisfy
// dividend = quotient * divisor + remainder with remainder < divisor,
// checked with multiplication and addition only.
TEST(BnDiv, StructuredOperandsSatisfyTheIdentity) {
  const BnDigit kPatterns[] = {0xFFFFFFFF, 0x80000000, 0x80000001, 0x7FFFFFFF, 0, 1, 0xFFFFFFFE};
  for (int divisorDigits : {1, 2, 3, 8, 16, 32}) {
    for (BnDigit top : kPatterns) {
      for (BnDigit fill : kPatterns) {
        // A zero top digit would make the divisor shorter than divisorDigits and break the bound
        // on the quotient below, or make the divisor zero.
        if (top == 0) continue;
        SCOPED_TRACE(testing::Message() << divisorDigits << " digits, top " << std::hex << top << ", fill " << fill);
        Number divisor, dividend, quotient, remainder, check;
        for (int i = 0; i < divisorDigits; ++i) divisor.d[i] = fill;
        divisor.d[divisorDigits - 1] = top;
        const int dividendDigits = 2 * divisorDigits;
        for (int i = 0; i < dividendDigits; ++i) dividend.d[i] = i % 3 == 0 ? fill : 0xFFFFFFFF;
        BnDiv(quotient.d, remainder.d, dividend.d, dividendDigits, divisor.d, divisorDigits);
        ASSERT_LT(BnCmp(remainder.d, divisor.d, divisorDigits), 0);
        // The quotient has at most one digit more than the divisor.
        const int productDigits = divisorDigits + 1;
        // With n divisor digits and a nonzero top digit, the divisor is at least 2^(32(n-1)) and
        // the dividend below 2^(64n), so the quotient is below 2^(32(n+1)). For n = 1 no digits
        // are left to check.
        EXPECT_TRUE(BnIsZero(quotient.d + productDigits, dividendDigits - productDigits));
        // The product takes 2 * (n + 1) digits; for n = 32 these are 66, the full size of a
        // Number.
        BnMult(check.d, quotient.d, divisor.d, productDigits);
        Number extended;
        // BnAdd takes one count for both operands, so the remainder is copied into a fresh Number
        // whose upper digits are zero.
        BnAssign(extended.d, remainder.d, divisorDigits);
        EXPECT_EQ(BnAdd(check.d, check.d, extended.d, 2 * productDigits), 0u);
        EXPECT_EQ(BnCmp(check.d, dividend.d, 2 * productDigits), 0);
      }
    }
  }
}

TEST(BnDiv, ZeroDivisorWritesNothing) {
  Number dividend("1234"), zero, quotient, remainder;
  std::memset(quotient.d, 0xEE, sizeof(quotient.d));
  std::memset(remainder.d, 0xEE, sizeof(remainder.d));
  // The call returns without a result, so a caller that passes a zero divisor finds the earlier
  // contents in both outputs.
  BnDiv(quotient.d, remainder.d, dividend.d, 4, zero.d, 4);
  EXPECT_EQ(quotient.d[0], 0xEEEEEEEEu);
  EXPECT_EQ(remainder.d[0], 0xEEEEEEEEu);
}

TEST(BnDiv, ResultMayAliasTheDividend) {
  Number value("123456789abcdef0123456789abcdef0"), divisor("fedcba987");
  Number remainder;
  BnDiv(value.d, remainder.d, value.d, 4, divisor.d, 2);
  Number check;
  // value now holds the quotient, so multiplying back and adding the remainder must restore the
  // original dividend.
  BnMult(check.d, value.d, divisor.d, 4);
  BnAdd(check.d, check.d, remainder.d, 4);
  EXPECT_EQ(check.Hex(4), "123456789abcdef0123456789abcdef0");
  EXPECT_LT(BnCmp(remainder.d, divisor.d, 2), 0);
}

TEST(BnModExp, FullLength1024BitExponent) {
  Number modulus(kModulus1024), base(kBase1024), exponent(kExponent1024), result;
  BnModExp(result.d, base.d, exponent.d, 32, modulus.d, 32);
  EXPECT_EQ(result.Hex(32), kPower1024);
}

TEST(BnModExp, Modulus512Bits) {
  Number modulus(
      "c2c52b3de90d22f1fca679db798f1bc885ae419a2ff035684cf189dcece6affd80dee6b4834a2643ed2bc079b0b3c304ea169f"
      "f1e62f79aa0c78414203bb8075");
  Number base(
      "5c565203bbb6963280a995b3e450a572f4468611ec6f11900a3b67eb16fb22fbb8960da41ac58694770ccb72b9c4ad11bd04a4"
      "33994edb8ca5aeb121fca6596d");
  Number exponent(
      "a869497f309d00d117f5c4c46354e6e473a9143498ce1a976036238c10c3ea34248abe7ac7f7b0c665aa9c8e76209f75733c73"
      "f2006aac737e5dd42a05eaf724");
  Number result;
  BnModExp(result.d, base.d, exponent.d, 16, modulus.d, 16);
  EXPECT_EQ(result.Hex(16),
            "43562351719d5d65a3237f5e189b5dfbb0d8d3a7c3ee88e56001065631c87c3a1fd7daec277ae5e2815b43e4a2292c4fceab48"
            "60b0d84878086fbdee7cf2168d");
}

TEST(BnModExp, SmallExponents) {
  Number modulus(kModulus1024), base(kBase1024), result;
  // 0x10001: the top digit's top pair starts the walk; a longer exponent
  // count with zero digits on top changes nothing.
  Number exponent("10001");
  BnModExp(result.d, base.d, exponent.d, 4, modulus.d, 32);
  EXPECT_EQ(result.Hex(32), kPower65537);

  Number one("1");
  // The base is above the modulus, so even the exponent 1 needs a reduction; copying the base
  // would be wrong.
  BnModExp(result.d, base.d, one.d, 1, modulus.d, 32);
  Number reduced;
  BnMod(reduced.d, base.d, 32, modulus.d, 32);
  EXPECT_EQ(result.Hex(32), reduced.Hex(32));

  Number zero;
  // An exponent of 32 zero digits has no set bit to start from and must give 1.
  BnModExp(result.d, base.d, zero.d, 32, modulus.d, 32);
  EXPECT_EQ(result.Hex(32), "1");
}

TEST(BnModExp, ResultMayAliasTheBase) {
  Number modulus("fffffffb"), base("2");  // 2^10 mod 0xfffffffb = 1024
  Number exponent("a");
  BnModExp(base.d, base.d, exponent.d, 1, modulus.d, 1);
  EXPECT_EQ(base.Hex(1), "400");
}

TEST(BnModMult, ReducesTheProduct) {
  Number a("ffffffff"), b("ffffffff"), modulus("fffffffb"), result;
  // 0xffffffff is 4 more than the modulus, hence the factors of 4.
  BnModMult(result.d, a.d, b.d, modulus.d, 1);
  EXPECT_EQ(result.Hex(1), "10");  // 4 * 4 mod p
}

TEST(BnModInv, SmallAndKeySized) {
  Number three("3"), seven("7"), result;
  // 3 * 5 = 15 = 2 * 7 + 1.
  BnModInv(result.d, three.d, seven.d, 1);
  EXPECT_EQ(result.Hex(1), "5");

  // 65537 modulo an even 1024-bit number: the case of the private exponent.
  Number modulus(
      "e4cefcc6d77cdf6ab081a3e443cd40bb9e7a6e6c83dc1176466e0636e37482fed2c9ef8cc976e05a3e7ff00e5ebf0ce27563e6"
      "1dddf0e438aebfb00cf84c9946e6674f7d78eb2e6cc80259fee47ab02c4636edd5c3096eae56c2839db01502fe3f997e8016ee"
      "648155bdfa10d8d24dd56474afd534b322553bce829822698d0a");
  Number e("10001");
  BnModInv(result.d, e.d, modulus.d, 32);
  EXPECT_EQ(result.Hex(32),
            "b8bb24faa51ffc8176e03422275b9fd7daab9e5b9e5a1eff0efde5a68b1d96658669e32e17ba1288c9cd215378cb66ebaf3b68"
            "9ed48198c0ead5789e001a57e6163f72be2ad236393d822886d290fb8bc364b5c0d026dd658446a75cb8bd3e1d67dbd576350d"
            "63b7c83209a3706adacc5ebe96f7dc0484c3abf59f1a952e02e1");
  Number product;
  // Checks the inverse by its definition, independently of the expected string: result * 65537
  // must leave 1.
  BnModMult(product.d, result.d, e.d, modulus.d, 32);
  EXPECT_EQ(product.Hex(32), "1");
}

TEST(BnGcd, CommonFactor) {
  Number a(
      "19d215694554d270818d93606ff34f06f0643f552d7c18b5642aa7eca34243f4b875f7906c9bbd6c5493bc5a47929190622200"
      "047d8e065d00e520633cfbbe7422de1e2ba51c1a9bdc961ade7ff6c34d08893dcca95accda74792f1c3394e668dce2ffce0d3e"
      "01b8891fdd7043c271780");
  Number b(
      "68bdf54c18a2c606617030922bef5474ff0d4ac989788bbdc621801fec68706f66a808d37614be7fe11913573b1e72137c083f"
      "7bcebc84c0c38e8e0558461c307a9fbba65c0b9559bdfc5b6e611f164f2cc5592ac3019d212e20e55b1314791d333b9310");
  Number result;
  // The low digits show the shared power of two: a ends in 0x780, so 2^7 divides it, and b in
  // 0x310, so 2^4 does. The gcd keeps the smaller one, as its last byte 0x90 shows.
  BnGcd(result.d, a.d, b.d, 33);
  EXPECT_EQ(result.Hex(33), "6b4a23d5962217beaddbc496cb8e81973e0becd7b03898d190");
  Number twelve("c"), eighteen("12");
  BnGcd(result.d, twelve.d, eighteen.d, 2);
  EXPECT_EQ(result.Hex(2), "6");
}

}  // namespace
}  // namespace kova::crypto
