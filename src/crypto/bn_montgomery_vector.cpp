// Montgomery exponentiation on 28-bit digits, two digits per SSE2 register:
// the fast path of the 32-bit target, which has no 64 x 64-bit product.
//
// Each row of a multiplication adds a[i] * b + q * m to the running sum with
// PMULUDQ, two digit products per instruction, and leaves the carries where
// they fall: a digit of 28 bits makes a product of 56, and a 64-bit lane
// holds the sum of every product that lands on it (at most 2 * 37 of them).
// Only the lowest digit of each row is brought to its exact value, in scalar
// code, to find q. Rows alternate between even and odd digit positions; the
// odd ones read b and m one digit further on, so that the sum is never
// shifted across lanes.
//
// With R = 2^(28k) > 4m no step needs a final subtraction: inputs below 2m
// give a result below 2m. One subtraction at the very end brings the power
// below m.
//
// Not constant-time: the multiplications follow the exponent's bits.
#include <emmintrin.h>

#include "crypto/bn.h"
#include "crypto/bn_exponent_windows.h"
#include "crypto/bn_internal.h"
#include "crypto/instruction_target.h"

namespace kova::crypto::bn_internal {
namespace {

constexpr int kRadixBits = 28;
constexpr uint32_t kRadixMask = (1u << kRadixBits) - 1;
constexpr int kMaxVectorDigits = 37;  // 1036 bits: 1024 and the two of R > 4m
constexpr int kLanes = kMaxVectorDigits + 3;

// A number below 2m as 28-bit digits, one per 64-bit lane (where PMULUDQ
// reads its factors), zero above the k digits in use.
struct Value {
  alignas(16) uint64_t d[kLanes];
};

struct Modulus {
  Value m;
  int k;
  uint32_t m0inv;  // -m^-1 mod 2^28
};

void ToDigits28(Value* value, const BnDigit* digits, int n) {
  for (uint64_t& lane : value->d) lane = 0;
  for (int bit = 0, d = 0; bit < 32 * n; bit += kRadixBits, ++d) {
    const int index = bit / 32, shift = bit % 32;
    uint64_t window = digits[index] >> shift;
    if (shift > 32 - kRadixBits && index + 1 < n) window |= static_cast<uint64_t>(digits[index + 1]) << (32 - shift);
    value->d[d] = window & kRadixMask;
  }
}

void FromDigits28(BnDigit* digits, int n, const Value& value, int k) {
  for (int i = 0; i < n; ++i) digits[i] = 0;
  for (int d = 0; d < k; ++d) {
    const int bit = d * kRadixBits, index = bit / 32, shift = bit % 32;
    if (index < n) digits[index] |= static_cast<BnDigit>(value.d[d] << shift);
    if (shift > 32 - kRadixBits && index + 1 < n) digits[index + 1] |= static_cast<BnDigit>(value.d[d] >> (32 - shift));
  }
}

// result = a * b / R mod m (below 2m for a, b below 2m); result may alias.
KOVA_TARGET_SSE2 void Multiply(Value* result, const Value& a, const Value& b, const Modulus& mod) {
  const int k = mod.k;
  alignas(16) uint64_t t[2 * kLanes];
  for (int j = 0; j < 2 * k + 2; ++j) t[j] = 0;
  uint64_t carry = 0;
  for (int i = 0; i < k; ++i) {
    const uint32_t ai = static_cast<uint32_t>(a.d[i]);
    uint64_t low = t[i] + carry + static_cast<uint64_t>(ai) * static_cast<uint32_t>(b.d[0]);
    const uint32_t q = (static_cast<uint32_t>(low) * mod.m0inv) & kRadixMask;
    low += static_cast<uint64_t>(q) * static_cast<uint32_t>(mod.m.d[0]);
    carry = low >> kRadixBits;  // the low 28 bits are 0 by the choice of q

    // Digits 1 to k - 1 of the row (even rows also add digit 0 into t[i],
    // which is not read again).
    const __m128i av = _mm_set1_epi32(static_cast<int>(ai));
    const __m128i qv = _mm_set1_epi32(static_cast<int>(q));
    const int skip = i & 1;
    const int pairs = (k - skip + 1) / 2;
    uint64_t* sum = t + i + skip;
    const uint64_t* bd = b.d + skip;
    const uint64_t* md = mod.m.d + skip;
    for (int p = 0; p < pairs; ++p) {
      const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bd + 2 * p));
      const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(md + 2 * p));
      __m128i* slot = reinterpret_cast<__m128i*>(sum + 2 * p);
      const __m128i products = _mm_add_epi64(_mm_mul_epu32(av, bv), _mm_mul_epu32(qv, mv));
      _mm_store_si128(slot, _mm_add_epi64(_mm_load_si128(slot), products));
    }
  }
  for (int d = 0; d < k; ++d) {
    carry += t[k + d];
    result->d[d] = carry & kRadixMask;
    carry >>= kRadixBits;
  }
}

// a - m when a (n digits) is not below m, else a.
void ReduceOnce(BnDigit* a, const BnDigit* m, int n) {
  if (BnCmp(a, m, n) >= 0) BnSub(a, a, m, n);
}

}  // namespace

KOVA_TARGET_SSE2_ENTRY bool ModExpMontgomeryVector(BnDigit* result, const BnDigit* base, const ExponentBits& exponent,
                                                   const BnDigit* modulus, int n, const Divisor& divisor) {
  const int k = (32 * n + 2 + kRadixBits - 1) / kRadixBits;
  if (k > kMaxVectorDigits || (modulus[0] & 1u) == 0) return false;
  Modulus mod;
  ToDigits28(&mod.m, modulus, n);
  mod.k = k;
  // -m^-1 mod 2^28 from the 32-bit inverse (Newton's iteration, as for the
  // other widths).
  uint32_t inverse = modulus[0];
  for (int i = 0; i < 4; ++i) inverse *= 2 - modulus[0] * inverse;
  mod.m0inv = (0u - inverse) & kRadixMask;

  // R^2 mod m, R = 2^(28k), by one division: bit 56k of the dividend.
  BnDigit rrDigits[kBnMaxDigits], reduced[kBnMaxDigits];
  {
    BnDigit power[kBnMaxDoubleDigits] = {};
    const int bit = 2 * kRadixBits * k;
    power[bit / 32] = 1u << (bit % 32);
    DivPrepared(nullptr, rrDigits, n, power, bit / 32 + 1, divisor);
  }
  DivPrepared(nullptr, reduced, n, base, n, divisor);
  Value rr, x;
  ToDigits28(&rr, rrDigits, n);
  ToDigits28(&x, reduced, n);
  Multiply(&x, x, rr, mod);  // into Montgomery form

  const int width = WindowWidth(exponent.top + 1);
  Value odd[16] = {};  // x^1, x^3, ..., x^(2^width - 1)
  odd[0] = x;
  if (width > 1) {
    Value square = {};
    Multiply(&square, x, x, mod);
    for (int i = 1; i < (1 << (width - 1)); ++i) Multiply(&odd[i], odd[i - 1], square, mod);
  }
  Value accumulator = {};
  ForEachWindow(
      exponent, width, [&](unsigned window) { accumulator = odd[window >> 1]; },
      [&] { Multiply(&accumulator, accumulator, accumulator, mod); },
      [&](unsigned window) { Multiply(&accumulator, accumulator, odd[window >> 1], mod); });

  Value one = {};
  one.d[0] = 1;
  Multiply(&accumulator, accumulator, one, mod);  // out of Montgomery form: at most m
  FromDigits28(result, n, accumulator, k);
  ReduceOnce(result, modulus, n);
  return true;
}

}  // namespace kova::crypto::bn_internal
