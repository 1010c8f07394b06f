// Montgomery multiplication, squaring and reduction on digits of either
// width: 32-bit (with a 64-bit double) on every target, 64-bit (with a
// 128-bit double) where the compiler has one. Internal to bn_*.cpp.
//
// A value a < m is kept as a * R mod m with R = 2^(width * n). kN is the
// digit count when it is known at compile time (the loops then unroll), 0
// when it is taken from the modulus at run time.
//
// Not constant-time: the final subtraction depends on the data.
#pragma once

#include <cstdint>

namespace kova::crypto::bn_internal {

template <typename Digit>
struct DoubleOf;
template <>
struct DoubleOf<uint32_t> {
  using type = uint64_t;
};
#if defined(__SIZEOF_INT128__)
template <>
struct DoubleOf<uint64_t> {
  using type = unsigned __int128;
};
#endif

// An odd modulus of n digits and -m^-1 mod 2^width.
template <typename Digit>
struct MontModulus {
  static constexpr int kMaxDigits = 1024 / (8 * sizeof(Digit));
  Digit m[kMaxDigits];
  int n;
  Digit m0inv;
};

// -m0^-1 mod 2^width for odd m0, by Newton's iteration: m0 is its own
// inverse to 3 bits, and each step doubles the correct low bits.
template <typename Digit>
Digit NegativeInverse(Digit m0) {
  Digit inverse = m0;
  for (unsigned bits = 3; bits < 8 * sizeof(Digit); bits *= 2) inverse *= 2 - m0 * inverse;
  return static_cast<Digit>(0) - inverse;
}

// result = t - m when t (n digits and `top` above them) is not below m, else t.
template <typename Digit, int kN>
inline void FinalSubtract(Digit* result, const Digit* t, Digit top, const MontModulus<Digit>& mod) {
  const int n = kN != 0 ? kN : mod.n;
  bool subtract = top != 0;
  if (!subtract) {
    int i = n - 1;
    while (i > 0 && t[i] == mod.m[i]) --i;
    subtract = t[i] >= mod.m[i];
  }
  if (!subtract) {
    for (int i = 0; i < n; ++i) result[i] = t[i];
    return;
  }
  Digit borrow = 0;
  for (int i = 0; i < n; ++i) {
    const Digit d = t[i] - mod.m[i];
    const Digit out = d - borrow;
    borrow = static_cast<Digit>((t[i] < mod.m[i]) | (d < borrow));
    result[i] = out;
  }
}

// result = 2a mod m for a below m (in or out of Montgomery form alike).
template <typename Digit, int kN>
inline void ModDouble(Digit* result, const Digit* a, const MontModulus<Digit>& mod) {
  constexpr int kBits = 8 * sizeof(Digit);
  const int n = kN != 0 ? kN : mod.n;
  Digit t[MontModulus<Digit>::kMaxDigits];
  Digit carry = 0;
  for (int i = 0; i < n; ++i) {
    t[i] = (a[i] << 1) | carry;
    carry = a[i] >> (kBits - 1);
  }
  FinalSubtract<Digit, kN>(result, t, carry, mod);
}

// Three-digit column accumulator of the product-scanning forms (also of
// the plain products, bn_mult.cpp).
template <typename Digit>
struct ColumnSum {
  using Double = typename DoubleOf<Digit>::type;
  Double low = 0;
  Digit high = 0;
  void Add(Double product) {
    low += product;
    high += low < product;
  }
  Digit Shift() {
    constexpr int kBits = 8 * sizeof(Digit);
    const Digit digit = static_cast<Digit>(low);
    low = (low >> kBits) | static_cast<Double>(high) << kBits;
    high = 0;
    return digit;
  }
};

// result = a * b / R mod m, a and b below m; result may alias either.
//
// Product scanning: column by column, the products a[i] * b[k - i] and the
// reduction products q[i] * m[k - i] of each column summed together in a
// three-digit accumulator, q[k] chosen so that column k (below n) becomes
// 0; the columns from n upwards are the result. One addition with carry per
// digit product and no carry chain through memory.
template <typename Digit, int kN>
inline void MontMult(Digit* result, const Digit* a, const Digit* b, const MontModulus<Digit>& mod) {
  using Double = typename DoubleOf<Digit>::type;
  const int n = kN != 0 ? kN : mod.n;
  const Digit* m = mod.m;
  Digit q[MontModulus<Digit>::kMaxDigits];
  Digit t[MontModulus<Digit>::kMaxDigits + 1];
  ColumnSum<Digit> column;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < k; ++i) {
      column.Add(static_cast<Double>(a[i]) * b[k - i]);
      column.Add(static_cast<Double>(q[i]) * m[k - i]);
    }
    column.Add(static_cast<Double>(a[k]) * b[0]);
    q[k] = static_cast<Digit>(column.low) * mod.m0inv;
    column.Add(static_cast<Double>(q[k]) * m[0]);
    column.Shift();
  }
  for (int k = n; k < 2 * n - 1; ++k) {
    for (int i = k - n + 1; i < n; ++i) {
      column.Add(static_cast<Double>(a[i]) * b[k - i]);
      column.Add(static_cast<Double>(q[i]) * m[k - i]);
    }
    t[k - n] = column.Shift();
  }
  t[n - 1] = column.Shift();
  t[n] = static_cast<Digit>(column.low);
  FinalSubtract<Digit, kN>(result, t, t[n], mod);
}

// result = a * a / R mod m, a below m; result may alias a.
//
// The product of a with itself. Squarings that form each cross product once
// (a row form with n(n+1)/2 digit products, a column form that sums the
// cross products of a column once and adds them twice) were measured slower
// than this on 64-bit digits and for the 512-bit halves of a signature on
// 32-bit ones: the product's one loop per column, two digit products per
// step, is the shape the compiler turns into the tightest code, and the
// reduction's n^2 products stay either way.
template <typename Digit, int kN>
inline void MontSquare(Digit* result, const Digit* a, const MontModulus<Digit>& mod) {
  MontMult<Digit, kN>(result, a, a, mod);
}

}  // namespace kova::crypto::bn_internal
