// Elementary functions computed by the engine itself, from additions,
// multiplications, divisions and square roots only. IEEE arithmetic makes
// these bit-identical on every target, which the C library's sin, cos, exp
// and atan2 are not (their last bits differ between runtimes).
#pragma once

#include <cstdint>

namespace kova::engine {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// atan2 in radians, -pi..pi, error below 1e-9.
double Atan2(double y, double x);
// Sine and cosine of any angle in radians, error below 1e-12.
double Sin(double radians);
double Cos(double radians);
// e^x for |x| <= 700, relative error below 1e-13.
double Exp(double x);
// IEEE square root: correctly rounded on every target.
inline double Sqrt(double x) { return __builtin_sqrt(x); }

// Angles in ISO units: 256 per turn, counter-clockwise on the image.
// Sine and cosine of a 256-step angle, from a table.
double SinIso(uint8_t angle);
double CosIso(uint8_t angle);
// Image-space direction (dx right, dy down) to ISO units, rounded.
uint8_t IsoAngleOf(double dx, double dy);
// Signed difference a - b in ISO units, -128..127.
inline int IsoDifference(int a, int b) { return static_cast<int8_t>(static_cast<uint8_t>(a - b)); }
inline int AbsIsoDifference(int a, int b) {
  int d = IsoDifference(a, b);
  return d < 0 ? -d : d;
}

}  // namespace kova::engine
