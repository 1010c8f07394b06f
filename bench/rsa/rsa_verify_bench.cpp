// RSA-1024 public verification (e = 65537), PKCS #1 v1.5 with SHA-256,
// message digest included.
#include <benchmark/benchmark.h>

#include "crypto/rsa_primitives.h"
#include "rsa_bench_support.h"

namespace kova::bench {
namespace {

// Both benchmarks check one signature, made by our own signer on first use and then kept.
// BenchKeyInOpenssl is built from the numbers of BenchKey, so the signature suits either side.
// Each benchmark fetches key, message and signature before its loop, which keeps key generation
// and signing out of the timed work.
const std::vector<uint8_t>& BenchSignature() {
  static const std::vector<uint8_t> signature = [] {
    std::vector<uint8_t> bytes(128);
    uint32_t length = 0;
    const auto& message = BenchMessage();
    if (crypto::Pkcs1Sign(BenchKey().privateKey, message.data(), static_cast<uint32_t>(message.size()),
                          bytes.data(), &length) != 0) {
      // No benchmark state is at hand here to report an error, and without a signature neither
      // side has anything to measure.
      std::abort();
    }
    return bytes;
  }();
  return signature;
}

void Verify_Kova(benchmark::State& state) {
  const OurKey& key = BenchKey();
  const auto& message = BenchMessage();
  const auto& signature = BenchSignature();
  for (auto _ : state) {
    // Takes the message itself and returns 0 on success, whereas RSA_verify below returns 1.
    const int status = crypto::Pkcs1Verify(key.publicKey, message.data(), static_cast<uint32_t>(message.size()),
                                           signature.data(), 128);
    if (status != 0) state.SkipWithError("verify failed");
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(Verify_Kova)->Name("verify/ours")->Unit(benchmark::kMicrosecond);

void Verify_OpenSSL(benchmark::State& state) {
  RSA* rsa = BenchKeyInOpenssl();
  const auto& message = BenchMessage();
  const auto& signature = BenchSignature();
  for (auto _ : state) {
    // RSA_verify expects a finished digest, so hashing belongs inside the loop to match the work
    // Pkcs1Verify is timed for.
    uint8_t digest[32];
    SHA256(message.data(), message.size(), digest);
    const int ok = RSA_verify(NID_sha256, digest, 32, signature.data(), 128, rsa);
    if (ok != 1) state.SkipWithError("verify failed");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(Verify_OpenSSL)->Name("verify/openssl")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova::bench
