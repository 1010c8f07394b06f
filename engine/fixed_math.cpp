/*
 * Reduces each argument to a short interval, sums a Taylor series of fixed length there and maps
 * the sum back. Cos goes through Sin, the ISO table is filled once from both, and IsoAngleOf
 * rounds the result of Atan2.
 */
#include "engine/fixed_math.h"

#include <array>
#include <cmath>

namespace kova::engine {
namespace {

// atan on [0, 1] by argument halving and an odd Taylor series.
double AtanUnit(double t) {
  // atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))), twice: |t| <= tan(pi/16) ~ 0.199.
  double u = t / (1.0 + Sqrt(1.0 + t * t));
  u = u / (1.0 + Sqrt(1.0 + u * u));
  const double u2 = u * u;
  double term = u;
  double sum = u;
  // The first term left out, u^21/21, is below 1e-16 at u = 0.199.
  for (int k = 1; k <= 9; ++k) {
    term *= -u2;
    sum += term / (2 * k + 1);
  }
  return 4.0 * sum;
}

struct IsoTables {
  std::array<double, 256> sine{};
  std::array<double, 256> cosine{};
  IsoTables() {
    for (int i = 0; i < 256; ++i) {
      sine[i] = Sin(kTwoPi * i / 256.0);
      cosine[i] = Cos(kTwoPi * i / 256.0);
    }
  }
};

const IsoTables& Tables() {
  static const IsoTables tables;
  return tables;
}

}  // namespace


double Atan2(double y, double x) {
  if (x == 0.0 && y == 0.0) return 0.0;
  const double ax = x < 0 ? -x : x;
  const double ay = y < 0 ? -y : y;
  // Dividing the smaller magnitude by the larger keeps the ratio in [0, 1] and the divisor
  // nonzero.
  double a = ay <= ax ? AtanUnit(ay / ax) : kPi / 2 - AtanUnit(ax / ay);
  if (x < 0) a = kPi - a;
  return y < 0 ? -a : a;
}

double Sin(double r) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2].
  double k = r / kTwoPi;
  // Nearest whole turn, as the cast truncates after the half is added: r = 7 gives k = 1 and x =
  // 0.717.
  k = k >= 0 ? static_cast<double>(static_cast<int64_t>(k + 0.5)) : -static_cast<double>(static_cast<int64_t>(-k + 0.5));
  double x = r - k * kTwoPi;
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n <= 11; ++n) {
    term *= -x2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

double Cos(double r) { return Sin(r + kPi / 2); }

double Exp(double x) {
  // e^x = 2^k * e^f with |f| <= ln2/2.
  constexpr double kLn2 = 0.69314718055994530942;
  double kd = x / kLn2;
  // x = 1 gives k = 1 and f = 0.307, so the result is 2 * e^0.307.
  const int64_t k = kd >= 0 ? static_cast<int64_t>(kd + 0.5) : -static_cast<int64_t>(-kd + 0.5);
  const double f = x - static_cast<double>(k) * kLn2;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term *= f / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double SinIso(uint8_t angle) { return Tables().sine[angle]; }
double CosIso(uint8_t angle) { return Tables().cosine[angle]; }

uint8_t IsoAngleOf(double dx, double dy) {
  // Image y runs down; ISO angles run counter-clockwise as seen.
  double a = Atan2(-dy, dx);
  if (a < 0) a += kTwoPi;
  // Just below a full turn this rounds to 256, which the mask wraps to 0; straight up, (0, -1),
  // gives 64.
  int units = static_cast<int>(a * 256.0 / kTwoPi + 0.5);
  return static_cast<uint8_t>(units & 255);
}

}  // namespace kova::engine
