// Montgomery exponentiation on 28-bit digits in vector registers, two per
// SSE2 register or four per AVX2 register: the fast path of the 32-bit
// target, which has no 64 x 64-bit product.
//
// Each row of a multiplication adds a[i] * b + q * m to the running sum with
// PMULUDQ, one digit product per 64-bit lane, and leaves the carries where
// they fall: a digit of 28 bits makes a product of 56, and a lane holds the
// sum of every product that lands on it (at most 2 * 37 of them). Only the
// lowest digit of each row is brought to its exact value, to find q, in the
// low lanes of vector registers (one instruction per 64-bit step on either
// target); the few digits between it and the next aligned position go the
// same way, and the rest of the row in whole registers, so the sum is never
// shifted across lanes.
//
// With R = 2^(28k) > 4m no step needs a final subtraction: inputs below 2m
// give a result below 2m. One subtraction at the very end brings the power
// below m.
//
// Not constant-time: the multiplications follow the exponent's bits.
#include <immintrin.h>

#include "crypto/bn.h"
#include "crypto/bn_exponent_windows.h"
#include "crypto/bn_internal.h"
#include "crypto/cpu_features.h"
#include "crypto/instruction_target.h"

namespace kova::crypto::bn_internal {
namespace {

constexpr int kRadixBits = 28;
constexpr uint32_t kRadixMask = (1u << kRadixBits) - 1;
constexpr int kMaxVectorDigits = 37;  // 1036 bits: 1024 and the two of R > 4m
constexpr int kLanes = kMaxVectorDigits + 3;  // and zeros read past digit k - 1

// A number below 2m as 28-bit digits, one per 64-bit lane (where PMULUDQ
// reads its factors), zero above the k digits in use.
struct Value {
  alignas(32) uint64_t lanes[kLanes];
  uint64_t* d() { return lanes; }
  const uint64_t* d() const { return lanes; }
};

struct Modulus {
  Value m;
  int k;
  uint32_t m0inv;  // -m^-1 mod 2^28
  bool avx2;
};

void ToDigits28(Value* value, const BnDigit* digits, int n) {
  for (uint64_t& lane : value->lanes) lane = 0;
  for (int bit = 0, d = 0; bit < 32 * n; bit += kRadixBits, ++d) {
    const int index = bit / 32, shift = bit % 32;
    uint64_t window = digits[index] >> shift;
    if (shift > 32 - kRadixBits && index + 1 < n) window |= static_cast<uint64_t>(digits[index + 1]) << (32 - shift);
    value->d()[d] = window & kRadixMask;
  }
}

void FromDigits28(BnDigit* digits, int n, const Value& value, int k) {
  for (int i = 0; i < n; ++i) digits[i] = 0;
  for (int d = 0; d < k; ++d) {
    const int bit = d * kRadixBits, index = bit / 32, shift = bit % 32;
    if (index < n) digits[index] |= static_cast<BnDigit>(value.d()[d] << shift);
    if (shift > 32 - kRadixBits && index + 1 < n)
      digits[index + 1] |= static_cast<BnDigit>(value.d()[d] >> (32 - shift));
  }
}

// Digits k to 2k - 1 of the sum, and the last carry, as the result's digits.
inline void Normalise(Value* result, const uint64_t* t, uint64_t carry, int k) {
  for (int d = 0; d < k; ++d) {
    carry += t[k + d];
    result->d()[d] = carry & kRadixMask;
    carry >>= kRadixBits;
  }
}

// One 64-bit lane from memory into the low lane of a register.
KOVA_TARGET_SSE2_INLINE __m128i Lane(const uint64_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The scalar part of row i, whose vector part starts at `start` (at least
// i + 2), in the low lanes of vector registers (64-bit arithmetic in one
// instruction on either target): the sum's digit i made exact with what the
// row before owes it and a[i] * b[0]; q chosen to clear its low 28 bits;
// then the products of digits 1 to start - i - 1. Digit 1's, which the next
// row reads first, stay in a register (`owed`); the others are added to the
// sum in place, two or more rows before they are read, so the chain from
// one row's q to the next never waits for a store to reach a load. Returns
// q in the low lane.
KOVA_TARGET_SSE2_INLINE __m128i RowScalar(__m128i* owed, uint64_t* t, int i, int start, __m128i ai,
                                          const Value& b, const Modulus& mod, __m128i m0inv, __m128i mask) {
  const uint64_t* bd = b.d();
  const uint64_t* md = mod.m.d();
  __m128i low = _mm_add_epi64(_mm_add_epi64(Lane(t + i), *owed), _mm_mul_epu32(ai, Lane(bd)));
  const __m128i q = _mm_and_si128(_mm_mul_epu32(low, m0inv), mask);
  low = _mm_add_epi64(low, _mm_mul_epu32(q, Lane(md)));
  *owed = _mm_add_epi64(_mm_srli_epi64(low, kRadixBits),
                        _mm_add_epi64(_mm_mul_epu32(ai, Lane(bd + 1)), _mm_mul_epu32(q, Lane(md + 1))));
  for (int d = 2; i + d < start; ++d) {
    const __m128i products = _mm_add_epi64(_mm_mul_epu32(ai, Lane(bd + d)), _mm_mul_epu32(q, Lane(md + d)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(t + i + d), _mm_add_epi64(Lane(t + i + d), products));
  }
  return q;
}

// result = a * b / R mod m (below 2m for a, b below 2m); result may alias.
// The rows' vector parts in pairs of lanes from an even position.
template <int kK>
KOVA_TARGET_SSE2 void MultiplySse2(Value* result, const Value& a, const Value& b, const Modulus& mod) {
  const int k = kK != 0 ? kK : mod.k;
  alignas(16) uint64_t t[2 * kLanes + 4];
  for (int j = 0; j < 2 * k + 4; ++j) t[j] = 0;
  const __m128i m0inv = _mm_cvtsi32_si128(static_cast<int>(mod.m0inv));
  const __m128i mask = _mm_cvtsi32_si128(static_cast<int>(kRadixMask));
  __m128i owed = _mm_setzero_si128();
  for (int i = 0; i < k; ++i) {
    const __m128i av = _mm_set1_epi32(static_cast<int>(a.d()[i]));
    const int start = (i + 3) & ~1;  // the first even position from i + 2
    const __m128i qv = _mm_shuffle_epi32(RowScalar(&owed, t, i, start, av, b, mod, m0inv, mask), 0x44);
    const uint64_t* bd = b.d() - i;
    const uint64_t* md = mod.m.d() - i;
    for (int j = start; j < i + k; j += 2) {
      const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bd + j));
      const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(md + j));
      __m128i* slot = reinterpret_cast<__m128i*>(t + j);
      const __m128i products = _mm_add_epi64(_mm_mul_epu32(av, bv), _mm_mul_epu32(qv, mv));
      _mm_store_si128(slot, _mm_add_epi64(_mm_load_si128(slot), products));
    }
  }
  alignas(16) uint64_t last[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), owed);
  Normalise(result, t, last[0], k);
}

// The same with the rows' vector parts in quadruples of lanes from a
// position divisible by four.
template <int kK>
KOVA_TARGET_AVX2 void MultiplyAvx2(Value* result, const Value& a, const Value& b, const Modulus& mod) {
  const int k = kK != 0 ? kK : mod.k;
  alignas(32) uint64_t t[2 * kLanes + 4];
  for (int j = 0; j < 2 * k + 4; ++j) t[j] = 0;
  const __m128i m0inv = _mm_cvtsi32_si128(static_cast<int>(mod.m0inv));
  const __m128i mask = _mm_cvtsi32_si128(static_cast<int>(kRadixMask));
  __m128i owed = _mm_setzero_si128();
  for (int i = 0; i < k; ++i) {
    const __m256i av = _mm256_set1_epi32(static_cast<int>(a.d()[i]));
    const int start = (i + 5) & ~3;  // the first position divisible by four from i + 2
    const __m128i q = RowScalar(&owed, t, i, start, _mm256_castsi256_si128(av), b, mod, m0inv, mask);
    const __m256i qv = _mm256_broadcastq_epi64(q);
    const uint64_t* bd = b.d() - i;
    const uint64_t* md = mod.m.d() - i;
    for (int j = start; j < i + k; j += 4) {
      const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bd + j));
      const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(md + j));
      __m256i* slot = reinterpret_cast<__m256i*>(t + j);
      const __m256i products = _mm256_add_epi64(_mm256_mul_epu32(av, bv), _mm256_mul_epu32(qv, mv));
      _mm256_storeu_si256(slot, _mm256_add_epi64(_mm256_loadu_si256(slot), products));
    }
  }
  alignas(16) uint64_t last[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), owed);
  Normalise(result, t, last[0], k);
}

// The digit counts of RSA-1024 (19 for its 512-bit halves and primes, 37
// for the modulus) with the loops laid out at compile time.
void Multiply(Value* result, const Value& a, const Value& b, const Modulus& mod) {
  if (mod.avx2) {
    switch (mod.k) {
      case 19: MultiplyAvx2<19>(result, a, b, mod); break;
      case 37: MultiplyAvx2<37>(result, a, b, mod); break;
      default: MultiplyAvx2<0>(result, a, b, mod); break;
    }
  } else {
    switch (mod.k) {
      case 19: MultiplySse2<19>(result, a, b, mod); break;
      case 37: MultiplySse2<37>(result, a, b, mod); break;
      default: MultiplySse2<0>(result, a, b, mod); break;
    }
  }
}

// value = 2 * value, less `limit` (2m, normalised) when it is not below it,
// so that a value below 2m stays below 2m. Both fit k digits: 4m < R.
void Double(Value* value, const Value* limit, int k) {
  uint64_t* d = value->d();
  uint32_t carry = 0;
  for (int i = 0; i < k; ++i) {
    const uint32_t doubled = (static_cast<uint32_t>(d[i]) << 1) + carry;
    d[i] = doubled & kRadixMask;
    carry = doubled >> kRadixBits;
  }
  if (limit == nullptr) return;
  const uint64_t* l = limit->d();
  int top = k - 1;
  while (top > 0 && d[top] == l[top]) --top;
  if (d[top] < l[top]) return;
  int32_t borrow = 0;
  for (int i = 0; i < k; ++i) {
    const int32_t difference = static_cast<int32_t>(d[i]) - static_cast<int32_t>(l[i]) - borrow;
    borrow = difference < 0 ? 1 : 0;
    d[i] = static_cast<uint32_t>(difference) & kRadixMask;
  }
}

// a - m when a (n digits) is not below m, else a.
void ReduceOnce(BnDigit* a, const BnDigit* m, int n) {
  if (BnCmp(a, m, n) >= 0) BnSub(a, a, m, n);
}

}  // namespace

bool ModExpMontgomeryVector(BnDigit* result, const BnDigit* base, const ExponentBits& exponent, const BnDigit* modulus,
                            int n, const Divisor& divisor, bool avx2) {
  const int k = (32 * n + 2 + kRadixBits - 1) / kRadixBits;
  if (k > kMaxVectorDigits || (modulus[0] & 1u) == 0) return false;
  Modulus mod;
  ToDigits28(&mod.m, modulus, n);
  mod.k = k;
  mod.avx2 = avx2;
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

  Value accumulator = {};
  const bool baseIsTwo = reduced[0] == 2 && BnDigits(reduced, n) == 1;
  if (baseIsTwo) {
    // The Fermat test of every prime candidate: a doubling in place of each
    // multiplication.
    Value twiceM = mod.m;
    Double(&twiceM, nullptr, k);
    accumulator = x;
    for (int i = exponent.top - 1; i >= 0; --i) {
      Multiply(&accumulator, accumulator, accumulator, mod);
      if (exponent[i]) Double(&accumulator, &twiceM, k);
    }
  } else {
    const int width = WindowWidth(exponent.top + 1);
    Value odd[16] = {};  // x^1, x^3, ..., x^(2^width - 1)
    odd[0] = x;
    if (width > 1) {
      Value square = {};
      Multiply(&square, x, x, mod);
      for (int i = 1; i < (1 << (width - 1)); ++i) Multiply(&odd[i], odd[i - 1], square, mod);
    }
    ForEachWindow(
        exponent, width, [&](unsigned window) { accumulator = odd[window >> 1]; },
        [&] { Multiply(&accumulator, accumulator, accumulator, mod); },
        [&](unsigned window) { Multiply(&accumulator, accumulator, odd[window >> 1], mod); });
  }

  Value one = {};
  one.d()[0] = 1;
  Multiply(&accumulator, accumulator, one, mod);  // out of Montgomery form: at most m
  FromDigits28(result, n, accumulator, k);
  ReduceOnce(result, modulus, n);
  return true;
}

}  // namespace kova::crypto::bn_internal
