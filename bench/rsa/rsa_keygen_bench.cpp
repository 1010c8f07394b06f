// Whole RSA-1024 key generation: ours through RsaKeyPair::Generate (seeding,
// prime search, CRT values, blob and DER), a new seed per iteration so that
// the mean covers many prime searches; OpenSSL's RSA_generate_key_ex.
// Prime search times vary widely from key to key: both run a fixed, large
// number of keys.
#include <benchmark/benchmark.h>

#include "rsa_bench_support.h"

namespace kova::bench {
namespace {

constexpr int kKeys = 200;

void Generate_Kova(benchmark::State& state) {
  uint64_t seed = 1000;
  for (auto _ : state) {
    SeededRandom random(seed++);
    crypto::RsaKeyPair pair;
    if (pair.Generate(1024, 0, random) != 0) state.SkipWithError("generate failed");
    benchmark::DoNotOptimize(pair.serial);
  }
}
BENCHMARK(Generate_Kova)->Name("generate/ours")->Unit(benchmark::kMillisecond)->Iterations(kKeys);

void Generate_OpenSSL(benchmark::State& state) {
  BIGNUM* e = BN_new();
  BN_set_word(e, RSA_F4);
  for (auto _ : state) {
    RSA* rsa = RSA_new();
    if (RSA_generate_key_ex(rsa, 1024, e, nullptr) != 1) state.SkipWithError("generate failed");
    RSA_free(rsa);
  }
  BN_free(e);
}
BENCHMARK(Generate_OpenSSL)->Name("generate/openssl")->Unit(benchmark::kMillisecond)->Iterations(kKeys);

}  // namespace
}  // namespace kova::bench
