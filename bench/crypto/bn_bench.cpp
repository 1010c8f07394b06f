// Modular exponentiation with a 1024-bit modulus and a full-length exponent,
// and with a 512-bit modulus (one half of a CRT private operation), beside
// OpenSSL's BN_mod_exp. Also the modular product alone, the step the
// exponentiation repeats.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "crypto/bn.h"

namespace {

using namespace kova::crypto;

// Times modular arithmetic on numbers of 32-bit digits, least significant digit first. Operands
// draws the same pseudo-random values for both sides of a comparison, and ToBigNum carries them
// over to OpenSSL before its timed loop starts. A static initialiser registers the exponentiation
// and the product at both sizes before main runs.
struct Operands {
  BnDigit base[kBnMaxDigits] = {}, exponent[kBnMaxDigits] = {}, modulus[kBnMaxDigits] = {};
  explicit Operands(int digits) {
    // The seed depends only on the size (1056 for 32 digits, 1040 for 16), so each run and both
    // libraries get identical numbers.
    std::mt19937 random(1024 + digits);
    for (int i = 0; i < digits; ++i) {
      base[i] = random();
      exponent[i] = random();
      modulus[i] = random();
    }
    // The top bit makes the modulus exactly digits * 32 bits long, 1024 for 32 digits.
    modulus[digits - 1] |= 0x80000000;
    // An odd modulus, as in RSA, lets OpenSSL use Montgomery reduction in BN_mod_exp.
    modulus[0] |= 1;
    exponent[digits - 1] |= 0x80000000;
    base[digits - 1] &= 0x7FFFFFFF;  // below the modulus
  }
};

// BN_bin2bn reads the most significant byte first, so BnEncode has to write that order. The caller
// owns the result and releases it with BN_free.
BIGNUM* ToBigNum(const BnDigit* number, int digits) {
  std::vector<uint8_t> bytes(4 * digits);
  BnEncode(bytes.data(), static_cast<int>(bytes.size()), number, digits);
  return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

void OursModExp(benchmark::State& state, int digits) {
  Operands operands(digits);
  BnDigit result[kBnMaxDigits];
  for (auto _ : state) {
    // The first count is the exponent's length, the second the modulus's; here they are equal.
    BnModExp(result, operands.base, operands.exponent, digits, operands.modulus, digits);
    benchmark::DoNotOptimize(result);
  }
}

void OpenSslModExp(benchmark::State& state, int digits) {
  Operands operands(digits);
  BIGNUM *base = ToBigNum(operands.base, digits), *exponent = ToBigNum(operands.exponent, digits),
         *modulus = ToBigNum(operands.modulus, digits), *result = BN_new();
  // The context holds OpenSSL's temporaries and is reused, so its creation is not timed.
  BN_CTX* context = BN_CTX_new();
  for (auto _ : state) {
    BN_mod_exp(result, base, exponent, modulus, context);
    benchmark::DoNotOptimize(result);
  }
  BN_CTX_free(context);
  BN_free(base);
  BN_free(exponent);
  BN_free(modulus);
  BN_free(result);
}

void OursModMult(benchmark::State& state, int digits) {
  Operands operands(digits);
  BnDigit result[kBnMaxDigits];
  for (auto _ : state) {
    // The exponent's digits serve as the second factor here.
    BnModMult(result, operands.base, operands.exponent, operands.modulus, digits);
    benchmark::DoNotOptimize(result);
  }
}

void OpenSslModMult(benchmark::State& state, int digits) {
  Operands operands(digits);
  BIGNUM *a = ToBigNum(operands.base, digits), *b = ToBigNum(operands.exponent, digits),
         *modulus = ToBigNum(operands.modulus, digits), *result = BN_new();
  BN_CTX* context = BN_CTX_new();
  for (auto _ : state) {
    // BN_mod_mul multiplies and then reduces by division, unlike the Montgomery products inside
    // BN_mod_exp for an odd modulus.
    BN_mod_mul(result, a, b, modulus, context);
    benchmark::DoNotOptimize(result);
  }
  BN_CTX_free(context);
  BN_free(a);
  BN_free(b);
  BN_free(modulus);
  BN_free(result);
}

// The lambdas run after this loop has ended, so they must capture digits by value.
const bool kRegistered = [] {
  for (int digits : {32, 16}) {
    const std::string bits = std::to_string(digits * 32);
    benchmark::RegisterBenchmark(("modexp_" + bits + "/ours").c_str(),
                                 [digits](benchmark::State& s) { OursModExp(s, digits); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("modexp_" + bits + "/openssl").c_str(),
                                 [digits](benchmark::State& s) { OpenSslModExp(s, digits); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("modmult_" + bits + "/ours").c_str(),
                                 [digits](benchmark::State& s) { OursModMult(s, digits); });
    benchmark::RegisterBenchmark(("modmult_" + bits + "/openssl").c_str(),
                                 [digits](benchmark::State& s) { OpenSslModMult(s, digits); });
  }
  return true;
}();

}  // namespace
