// RSA-1024 CRT signing, PKCS #1 v1.5 with SHA-256, message digest included.
// Ours checks its CRT result with e before releasing it; OpenSSL checks its
// own as well (and blinds).
#include <benchmark/benchmark.h>

#include "crypto/rsa_primitives.h"
#include "rsa_bench_support.h"

namespace kova::bench {
namespace {

void Sign_Kova(benchmark::State& state) {
  const OurKey& key = BenchKey();
  const auto& message = BenchMessage();
  uint8_t signature[128];
  uint32_t length = 0;
  for (auto _ : state) {
    if (crypto::Pkcs1Sign(key.privateKey, message.data(), static_cast<uint32_t>(message.size()), signature,
                          &length) != 0) {
      state.SkipWithError("sign failed");
    }
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(Sign_Kova)->Name("sign/ours")->Unit(benchmark::kMicrosecond);

void Sign_OpenSSL(benchmark::State& state) {
  RSA* rsa = BenchKeyInOpenssl();
  const auto& message = BenchMessage();
  uint8_t signature[128];
  unsigned length = 0;
  for (auto _ : state) {
    uint8_t digest[32];
    SHA256(message.data(), message.size(), digest);
    if (RSA_sign(NID_sha256, digest, 32, signature, &length, rsa) != 1) state.SkipWithError("sign failed");
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(Sign_OpenSSL)->Name("sign/openssl")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova::bench
