// Montgomery multiplication, squaring and reduction on digits of either
// width: 32-bit (with a 64-bit double) on every target, 64-bit (with a
// 128-bit double) where the compiler has one. Internal to bn_montgomery*.cpp.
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

// One row of a Montgomery product or square, after its digits have been
// added to t (n + 2 digits): q chosen so that t + q * m clears the lowest
// digit, added, and t shifted down one digit (coarsely integrated operand
// scanning: each row is reduced at once, so the work area stays n + 2 digits).
template <typename Digit, int kN>
inline void ReduceRow(Digit* t, const MontModulus<Digit>& mod) {
  using Double = typename DoubleOf<Digit>::type;
  constexpr int kBits = 8 * sizeof(Digit);
  const int n = kN != 0 ? kN : mod.n;
  const Digit q = t[0] * mod.m0inv;
  Double s = static_cast<Double>(q) * mod.m[0] + t[0];
  Digit carry = static_cast<Digit>(s >> kBits);  // the low digit is 0 by the choice of q
  for (int j = 1; j < n; ++j) {
    s = static_cast<Double>(q) * mod.m[j] + t[j] + carry;
    t[j - 1] = static_cast<Digit>(s);
    carry = static_cast<Digit>(s >> kBits);
  }
  s = static_cast<Double>(t[n]) + carry;
  t[n - 1] = static_cast<Digit>(s);
  t[n] = t[n + 1] + static_cast<Digit>(s >> kBits);
}

// Row i of a * b: t += a[i] * b, then reduced.
template <typename Digit, int kN>
inline void MultRow(Digit* t, Digit ai, const Digit* b, const MontModulus<Digit>& mod) {
  using Double = typename DoubleOf<Digit>::type;
  constexpr int kBits = 8 * sizeof(Digit);
  const int n = kN != 0 ? kN : mod.n;
  Digit carry = 0;
  for (int j = 0; j < n; ++j) {
    const Double s = static_cast<Double>(ai) * b[j] + t[j] + carry;
    t[j] = static_cast<Digit>(s);
    carry = static_cast<Digit>(s >> kBits);
  }
  const Double s = static_cast<Double>(t[n]) + carry;
  t[n] = static_cast<Digit>(s);
  t[n + 1] = static_cast<Digit>(s >> kBits);
  ReduceRow<Digit, kN>(t, mod);
}

// A square's operand with twice its digits: twice[j] = a[j] << 1 with the
// top bit of a[j - 1], and the top bit of a[n - 1] as digit n.
template <typename Digit>
struct SquareOperand {
  const Digit* a;
  Digit twice[MontModulus<Digit>::kMaxDigits];
  bool topBit;
};

template <typename Digit, int kN>
inline void PrepareSquare(SquareOperand<Digit>* operand, const Digit* a, const MontModulus<Digit>& mod) {
  constexpr int kBits = 8 * sizeof(Digit);
  const int n = kN != 0 ? kN : mod.n;
  operand->a = a;
  for (int j = 1; j < n; ++j) operand->twice[j] = (a[j] << 1) | (a[j - 1] >> (kBits - 1));
  operand->topBit = (a[n - 1] >> (kBits - 1)) != 0;
}

// Row i of a * a: only a[i]^2 and a[i] times twice the digits above i (each
// cross product a[i] * a[j], i < j, formed once, doubled through its other
// factor), then reduced: n(n+1)/2 digit products for the square against n^2
// for a product. Twice the digits above i is a[i+1] shifted left without
// the top bit of a[i], then twice[i+2..n-1] and the top bit as digit n.
template <typename Digit, int kN>
inline void SquareRow(Digit* t, int i, const SquareOperand<Digit>& operand, const MontModulus<Digit>& mod) {
  using Double = typename DoubleOf<Digit>::type;
  constexpr int kBits = 8 * sizeof(Digit);
  const int n = kN != 0 ? kN : mod.n;
  const Digit* a = operand.a;
  const Digit ai = a[i];
  Double s = static_cast<Double>(ai) * ai + t[i];
  t[i] = static_cast<Digit>(s);
  Digit carry = static_cast<Digit>(s >> kBits);
  if (i + 1 < n) {
    s = static_cast<Double>(ai) * static_cast<Digit>(a[i + 1] << 1) + t[i + 1] + carry;
    t[i + 1] = static_cast<Digit>(s);
    carry = static_cast<Digit>(s >> kBits);
    for (int j = i + 2; j < n; ++j) {
      s = static_cast<Double>(ai) * operand.twice[j] + t[j] + carry;
      t[j] = static_cast<Digit>(s);
      carry = static_cast<Digit>(s >> kBits);
    }
    s = static_cast<Double>(t[n]) + carry + (operand.topBit ? ai : 0);
  } else {
    s = static_cast<Double>(t[n]) + carry;
  }
  t[n] = static_cast<Digit>(s);
  t[n + 1] = static_cast<Digit>(s >> kBits);
  ReduceRow<Digit, kN>(t, mod);
}

// result = a * b / R mod m, a and b below m; result may alias either.
template <typename Digit, int kN>
inline void MontMult(Digit* result, const Digit* a, const Digit* b, const MontModulus<Digit>& mod) {
  const int n = kN != 0 ? kN : mod.n;
  Digit t[MontModulus<Digit>::kMaxDigits + 2] = {};
  for (int i = 0; i < n; ++i) MultRow<Digit, kN>(t, a[i], b, mod);
  FinalSubtract<Digit, kN>(result, t, t[n], mod);
}

// result = a * a / R mod m, a below m; result may alias a.
template <typename Digit, int kN>
inline void MontSquare(Digit* result, const Digit* a, const MontModulus<Digit>& mod) {
  const int n = kN != 0 ? kN : mod.n;
  SquareOperand<Digit> operand;
  PrepareSquare<Digit, kN>(&operand, a, mod);
  Digit t[MontModulus<Digit>::kMaxDigits + 2] = {};
  for (int i = 0; i < n; ++i) SquareRow<Digit, kN>(t, i, operand, mod);
  FinalSubtract<Digit, kN>(result, t, t[n], mod);
}

}  // namespace kova::crypto::bn_internal
