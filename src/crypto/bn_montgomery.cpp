// Modular exponentiation for odd moduli in Montgomery form.
//
// Same powers as the division-based exponentiation (base^exponent mod
// modulus is unique), found without a long division per step: operands are
// kept as a*R mod m, and each product is reduced by adding the multiple of m
// that clears its low digits (bn_montgomery_kernels.h). One division remains
// per exponentiation, for R^2 mod m. RSA moduli, primes and prime candidates
// are all odd, so every exponentiation of key generation, signing and
// verification takes this path.
//
// The exponent is read in sliding windows (bn_exponent_windows.h). Where the
// compiler has a 128-bit type (the native target) the arithmetic runs on
// 64-bit digits, a quarter of the digit products of 32-bit ones; on the
// 32-bit target it runs in AVX2 or SSE2 registers where the processor has them
// (bn_montgomery_vector.cpp). The setting portable_crypto keeps it on 32-bit
// digits, the width of every other big-number operation.
//
// Not constant-time: the squarings and multiplications follow the exponent's
// bits, and the final subtractions depend on the data.
#include "crypto/bn.h"
#include "crypto/bn_exponent_windows.h"
#include "crypto/bn_internal.h"
#include "crypto/bn_montgomery_kernels.h"
#include "crypto/cpu_features.h"

namespace kova::crypto::bn_internal {
namespace {

// The largest modulus for which R^2 (on 64-bit digits: 4 * ceil(n / 2) + 1
// 32-bit digits) still fits a dividend.
constexpr int kMaxMontgomeryDigits = 32;

template <typename Digit>
void Copy(Digit* to, const Digit* from, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// result = base^exponent in Montgomery form, base in Montgomery form.
template <typename Digit, int kN>
void PowerMontgomery(Digit* result, const Digit* base, const ExponentBits& exponent,
                     const MontModulus<Digit>& mod) {
  constexpr int kMax = MontModulus<Digit>::kMaxDigits;
  const int n = kN != 0 ? kN : mod.n;
  const int width = WindowWidth(exponent.top + 1);

  Digit odd[16][kMax];  // base^1, base^3, ..., base^(2^width - 1)
  Copy(odd[0], base, n);
  if (width > 1) {
    Digit square[kMax];
    MontSquare<Digit, kN>(square, base, mod);
    for (int k = 1; k < (1 << (width - 1)); ++k) MontMult<Digit, kN>(odd[k], odd[k - 1], square, mod);
  }

  Digit accumulator[kMax];
  ForEachWindow(
      exponent, width, [&](unsigned window) { Copy(accumulator, odd[window >> 1], n); },
      [&] { MontSquare<Digit, kN>(accumulator, accumulator, mod); },
      [&](unsigned window) { MontMult<Digit, kN>(accumulator, accumulator, odd[window >> 1], mod); });
  Copy(result, accumulator, n);
}

// 2^exponent in Montgomery form, two given in it: bit by bit, a squaring per
// bit and a doubling (a shift and at most one subtraction) for each one bit
// in place of a multiplication. The Fermat test of every prime candidate
// raises 2 to a full-length power.
template <typename Digit, int kN>
void PowerOfTwoMontgomery(Digit* result, const Digit* two, const ExponentBits& exponent,
                          const MontModulus<Digit>& mod) {
  const int n = kN != 0 ? kN : mod.n;
  Copy(result, two, n);  // the top bit
  for (int i = exponent.top - 1; i >= 0; --i) {
    MontSquare<Digit, kN>(result, result, mod);
    if (exponent[i]) ModDouble<Digit, kN>(result, result, mod);
  }
}

template <typename Digit>
bool IsTwo(const Digit* a, int n) {
  if (a[0] != 2) return false;
  for (int i = 1; i < n; ++i)
    if (a[i] != 0) return false;
  return true;
}

// result = base^exponent mod m, base < m and rr = R^2 mod m, all on Digit.
template <typename Digit, int kN>
void PowerModulo(Digit* result, const Digit* base, const Digit* rr, const ExponentBits& exponent,
                 const MontModulus<Digit>& mod) {
  constexpr int kMax = MontModulus<Digit>::kMaxDigits;
  const int n = kN != 0 ? kN : mod.n;
  Digit x[kMax], y[kMax], one[kMax] = {1};
  MontMult<Digit, kN>(x, base, rr, mod);  // into Montgomery form
  if (IsTwo(base, n))
    PowerOfTwoMontgomery<Digit, kN>(y, x, exponent, mod);
  else
    PowerMontgomery<Digit, kN>(y, x, exponent, mod);
  MontMult<Digit, kN>(result, y, one, mod);  // and out of it
}

// R^2 mod m for R = 2^(32 * rDigits), by one division.
void MontgomeryRR(BnDigit* rr, int rDigits, int n, const Divisor& divisor) {
  BnDigit power[kBnMaxDoubleDigits] = {};
  power[2 * rDigits] = 1;
  DivPrepared(nullptr, rr, n, power, 2 * rDigits + 1, divisor);
}

void ModExp32(BnDigit* result, const BnDigit* base, const BnDigit* rr, const ExponentBits& exponent,
              const BnDigit* modulus, int n) {
  MontModulus<uint32_t> mod;
  Copy(mod.m, modulus, n);
  mod.n = n;
  mod.m0inv = NegativeInverse(modulus[0]);
  // The sizes of RSA-1024: n (32 digits), its primes and the prime candidates (16).
  switch (n) {
    case 16: PowerModulo<uint32_t, 16>(result, base, rr, exponent, mod); break;
    case 32: PowerModulo<uint32_t, 32>(result, base, rr, exponent, mod); break;
    default: PowerModulo<uint32_t, 0>(result, base, rr, exponent, mod); break;
  }
}

#if defined(__SIZEOF_INT128__)
constexpr bool kHasWideDigits = true;

void ToWide(uint64_t* wide, const BnDigit* digits, int n) {
  for (int i = 0; i < (n + 1) / 2; ++i)
    wide[i] = digits[2 * i] | (2 * i + 1 < n ? static_cast<uint64_t>(digits[2 * i + 1]) << 32 : 0);
}

void FromWide(BnDigit* digits, const uint64_t* wide, int n) {
  for (int i = 0; i < n; ++i) digits[i] = static_cast<BnDigit>(wide[i / 2] >> (32 * (i % 2)));
}

void ModExp64(BnDigit* result, const BnDigit* base, const BnDigit* rr, const ExponentBits& exponent,
              const BnDigit* modulus, int n) {
  MontModulus<uint64_t> mod;
  mod.n = (n + 1) / 2;
  ToWide(mod.m, modulus, n);
  mod.m0inv = NegativeInverse(mod.m[0]);
  uint64_t wideBase[16], wideRR[16], wideResult[16];
  ToWide(wideBase, base, n);
  ToWide(wideRR, rr, n);
  switch (mod.n) {
    case 8: PowerModulo<uint64_t, 8>(wideResult, wideBase, wideRR, exponent, mod); break;
    case 16: PowerModulo<uint64_t, 16>(wideResult, wideBase, wideRR, exponent, mod); break;
    default: PowerModulo<uint64_t, 0>(wideResult, wideBase, wideRR, exponent, mod); break;
  }
  FromWide(result, wideResult, n);
}
#else
constexpr bool kHasWideDigits = false;
#endif

}  // namespace

bool WideMontgomeryAvailable() { return kHasWideDigits; }

bool ModExpMontgomery(BnDigit* result, const BnDigit* base, const BnDigit* exponent, int exponentDigits,
                      const BnDigit* modulus, int n, const Divisor& divisor, MontgomeryDigits digits) {
  if (n > kMaxMontgomeryDigits || (modulus[0] & 1u) == 0) return false;
  const int top = BnDigits(exponent, exponentDigits);
  if (top == 0 || top > kBnMaxDigits) return false;
  const ExponentBits bits{exponent, (top - 1) * kDigitBits + static_cast<int>(BnDigitBits(exponent[top - 1])) - 1};

  const CpuFeatures& cpu = ProcessorFeatures();
  if (digits == MontgomeryDigits::kAuto) {
    digits = PortableCryptoForced() ? MontgomeryDigits::k32
             : kHasWideDigits       ? MontgomeryDigits::k64
             : cpu.avx2             ? MontgomeryDigits::k28Avx2
             : cpu.sse2             ? MontgomeryDigits::k28Sse2
                                    : MontgomeryDigits::k32;
  }
  if (digits == MontgomeryDigits::k28Avx2)
    return cpu.avx2 && ModExpMontgomeryVector(result, base, bits, modulus, n, divisor, true);
  if (digits == MontgomeryDigits::k28Sse2)
    return cpu.sse2 && ModExpMontgomeryVector(result, base, bits, modulus, n, divisor, false);
  if (digits == MontgomeryDigits::k64 && !kHasWideDigits) return false;
  const bool wide = digits == MontgomeryDigits::k64;

  BnDigit reduced[kBnMaxDigits], rr[kBnMaxDigits];
  DivPrepared(nullptr, reduced, n, base, n, divisor);
#if defined(__SIZEOF_INT128__)
  if (wide) {
    MontgomeryRR(rr, 2 * ((n + 1) / 2), n, divisor);
    ModExp64(result, reduced, rr, bits, modulus, n);
    return true;
  }
#else
  (void)wide;
#endif
  MontgomeryRR(rr, n, n, divisor);
  ModExp32(result, reduced, rr, bits, modulus, n);
  return true;
}

}  // namespace kova::crypto::bn_internal
