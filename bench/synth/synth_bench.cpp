// The synthetic generator's cost: a new finger (master ridges grown, then one
// touch) and a further touch of a finger whose master is kept.
#include <benchmark/benchmark.h>

#include "synth/image_io.h"
#include "synth/synth.h"

namespace {

void BM_NewFingerFirstImpression(benchmark::State& state) {
  uint32_t finger = 100000;
  for (auto _ : state) benchmark::DoNotOptimize(kova::synth::MakeImpression(finger++, 0));
}
BENCHMARK(BM_NewFingerFirstImpression)->Unit(benchmark::kMillisecond);

void BM_FurtherImpression(benchmark::State& state) {
  kova::synth::MakeImpression(7, 0);
  uint32_t impression = 1;
  for (auto _ : state) benchmark::DoNotOptimize(kova::synth::MakeImpression(7, impression++));
}
BENCHMARK(BM_FurtherImpression)->Unit(benchmark::kMillisecond);

void BM_PgmDecode(benchmark::State& state) {
  const auto im = kova::synth::MakeImpression(7, 0);
  const auto bytes = kova::synth::EncodePgm({im.width, im.height, im.pixels});
  kova::synth::GrayImage out;
  for (auto _ : state) benchmark::DoNotOptimize(kova::synth::DecodePgm(bytes.data(), bytes.size(), &out));
}
BENCHMARK(BM_PgmDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
