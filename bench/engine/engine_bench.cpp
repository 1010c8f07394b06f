// The fingerprint engine on one core: extraction of a 388 x 374 and a
// 640 x 480 image (the finger in the middle, and one it fills), full
// comparisons (genuine and impostor pairs), compact comparisons (plain, in
// the pattern of a search, and between prepared blocks).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/compact_matcher.h"
#include "engine/extractor.h"
#include "engine/matcher.h"
#include "engine/reduction.h"
#include "synth/synth.h"

namespace {

using namespace kova::engine;

// A synthetic impression placed on a canvas (by default 388 x 374, the size
// of the real development images), white around it.
GrayImage Canvas(uint32_t finger, uint32_t impression, int width = 388, int height = 374) {
  const kova::synth::Impression imp = kova::synth::MakeImpression(finger, impression);
  GrayImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
  const int ox = (image.width - imp.width) / 2;
  const int oy = (image.height - imp.height) / 2;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int sx = x - ox, sy = y - oy;
      if (sx >= 0 && sy >= 0 && sx < imp.width && sy < imp.height)
        image.pixels[static_cast<size_t>(y) * image.width + x] = imp.pixels[static_cast<size_t>(sy) * imp.width + sx];
    }
  return image;
}

int Reflect(int i, int n) {
  const int m = i % (2 * n);
  return m < n ? m : 2 * n - 1 - m;
}

// The largest image the engine reads, foreground to the edges: the middle of
// a synthetic impression (where it is all ridges), mirrored out to 640 x 480.
// Extraction costs most here, since every pixel is filtered and thinned.
GrayImage FullFrame() {
  const kova::synth::Impression imp = kova::synth::MakeImpression(3, 1);
  const int cropWidth = imp.width * 6 / 10, cropHeight = imp.height * 6 / 10;
  const int left = (imp.width - cropWidth) / 2, top = (imp.height - cropHeight) / 2;
  GrayImage image;
  image.width = 640;
  image.height = 480;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<size_t>(y) * image.width + x] =
          imp.pixels[static_cast<size_t>(top + Reflect(y, cropHeight)) * imp.width + left + Reflect(x, cropWidth)];
  return image;
}

struct Set {
  std::vector<MatchTemplate> templates;  // fingers 1..8, impressions 1 and 2
  std::vector<CompactBlock> blocks;
  Set() {
    for (uint32_t f = 1; f <= 8; ++f)
      for (uint32_t k = 1; k <= 2; ++k) {
        Features features = Extract(Canvas(f, k));
        templates.push_back(Prepare(features));
        ReduceMinutiae(features.minutiae, 20);
        blocks.push_back(MakeCompactBlock(features));
      }
  }
};

const Set& TheSet() {
  static const Set set;
  return set;
}

void BM_Extract388x374(benchmark::State& state) {
  const GrayImage image = Canvas(3, 1);
  for (auto _ : state) benchmark::DoNotOptimize(Extract(image));
}
BENCHMARK(BM_Extract388x374)->Unit(benchmark::kMillisecond);

// The largest image size read; the finger covers the same area as above.
void BM_Extract640x480(benchmark::State& state) {
  const GrayImage image = Canvas(3, 1, 640, 480);
  for (auto _ : state) benchmark::DoNotOptimize(Extract(image));
}
BENCHMARK(BM_Extract640x480)->Unit(benchmark::kMillisecond);

void BM_Extract640x480Full(benchmark::State& state) {
  const GrayImage image = FullFrame();
  for (auto _ : state) benchmark::DoNotOptimize(Extract(image));
}
BENCHMARK(BM_Extract640x480Full)->Unit(benchmark::kMillisecond);

void BM_FullMatchImpostor(benchmark::State& state) {
  const Set& set = TheSet();
  size_t i = 0;
  for (auto _ : state) {
    const size_t a = (i * 2) % set.templates.size(), b = (a + 2 + 2 * (i / 8 % 3)) % set.templates.size();
    benchmark::DoNotOptimize(Match(set.templates[a], set.templates[b]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullMatchImpostor);

void BM_FullMatchGenuine(benchmark::State& state) {
  const Set& set = TheSet();
  size_t i = 0;
  for (auto _ : state) {
    const size_t a = (i * 2) % set.templates.size();
    benchmark::DoNotOptimize(Match(set.templates[a], set.templates[a + 1]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullMatchGenuine);

void BM_CompactMatch(benchmark::State& state) {
  const Set& set = TheSet();
  size_t i = 0;
  for (auto _ : state) {
    const size_t a = i % set.blocks.size(), b = (i * 7 + 3) % set.blocks.size();
    benchmark::DoNotOptimize(CompactMatch(set.blocks[a], set.blocks[b], 20));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompactMatch);

// The search: one probe against many different enrolled blocks (the 16 of
// the set and 240 generated ones, so the second block changes every call),
// through the plain call the library makes.
std::vector<CompactBlock> SearchBlocks() {
  std::vector<CompactBlock> blocks = TheSet().blocks;
  uint32_t seed = 12345;
  auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int b = 0; b < 240; ++b) {
    CompactBlock block{};
    block.count = 20;
    for (int i = 0; i < 20; ++i)
      block.points[i] = {static_cast<int16_t>(static_cast<int>(next() % 201) - 100),
                         static_cast<int16_t>(static_cast<int>(next() % 241) - 120),
                         static_cast<uint8_t>(next() % 255), static_cast<uint8_t>(next() % 101)};
    blocks.push_back(block);
  }
  return blocks;
}

void BM_CompactSearch(benchmark::State& state) {
  const std::vector<CompactBlock> blocks = SearchBlocks();
  const CompactBlock& probe = TheSet().blocks[0];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompactMatch(probe, blocks[i % blocks.size()], 20));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompactSearch);

// Both sides prepared once: what a caller that keeps the enrolled blocks
// prepared would pay per comparison.
void BM_CompactMatchPrepared(benchmark::State& state) {
  const std::vector<CompactBlock> blocks = SearchBlocks();
  std::vector<PreparedCompact> prepared(blocks.size());
  for (size_t k = 0; k < blocks.size(); ++k) PrepareCompact(blocks[k], prepared[k]);
  PreparedCompact probe;
  PrepareCompact(TheSet().blocks[0], probe);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompactMatch(probe, prepared[i % prepared.size()], 20));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompactMatchPrepared);

// The pairs of BM_CompactMatch, with every block prepared beforehand.
void BM_CompactMatchPreparedPairs(benchmark::State& state) {
  const Set& set = TheSet();
  std::vector<PreparedCompact> prepared(set.blocks.size());
  for (size_t k = 0; k < set.blocks.size(); ++k) PrepareCompact(set.blocks[k], prepared[k]);
  size_t i = 0;
  for (auto _ : state) {
    const size_t a = i % prepared.size(), b = (i * 7 + 3) % prepared.size();
    benchmark::DoNotOptimize(CompactMatch(prepared[a], prepared[b], 20));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompactMatchPreparedPairs);

void BM_PrepareCompact(benchmark::State& state) {
  const Set& set = TheSet();
  PreparedCompact prepared;
  size_t i = 0;
  for (auto _ : state) {
    PrepareCompact(set.blocks[i++ % set.blocks.size()], prepared);
    benchmark::DoNotOptimize(prepared.edgeCount);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrepareCompact);

}  // namespace

BENCHMARK_MAIN();
