// The compact matcher's prepared blocks and its per-thread probe cache must
// give exactly the scores of the plain comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/compact_matcher.h"
#include "engine/extractor.h"
#include "engine/reduction.h"
#include "synth/synth.h"
#include "test_images.h"

namespace kova::engine {
namespace {

CompactBlock FromSynthetic(uint32_t finger, uint32_t impression) {
  const GrayImage image = testing::SyntheticImage(finger, impression);
  Features features = Extract(image);
  ReduceMinutiae(features.minutiae, kCompactCapacity);
  return MakeCompactBlock(features);
}

// Blocks made from a seed: every count from 0 to 20, spreads from a tight
// cluster (many edges, many votes) to far beyond any finger, and a moved
// copy of each so that some pairs agree.
std::vector<CompactBlock> GeneratedBlocks() {
  std::vector<CompactBlock> blocks;
  uint32_t seed = 2026;
  auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const int spreads[] = {25, 90, 150, 5000, 40000};
  for (int b = 0; b < 30; ++b) {
    CompactBlock block;
    std::memset(&block, 0, sizeof block);
    block.count = static_cast<uint8_t>(b < 21 ? b : 20);
    const int spread = spreads[b % 5];
    for (int i = 0; i < block.count; ++i) {
      const int x = static_cast<int>(next() % (2 * spread + 1)) - spread, y = static_cast<int>(next() % (2 * spread + 1)) - spread;
      block.points[i] = {static_cast<int16_t>(std::clamp(x, -32768, 32767)), static_cast<int16_t>(std::clamp(y, -32768, 32767)),
                         static_cast<uint8_t>(next() % 255), static_cast<uint8_t>(next() % 101)};
    }
    blocks.push_back(block);
    CompactBlock moved = block;  // shifted by a few pixels, turned by a few steps
    for (int i = 0; i < moved.count; ++i) {
      moved.points[i].x = static_cast<int16_t>(std::clamp(moved.points[i].x + 3, -32768, 32767));
      moved.points[i].y = static_cast<int16_t>(std::clamp(moved.points[i].y - 2, -32768, 32767));
      moved.points[i].angle = static_cast<uint8_t>((moved.points[i].angle + 2) % 255);
    }
    blocks.push_back(moved);
  }
  CompactBlock corner = blocks[41];  // all 20 minutiae at the extremes of the format
  for (int i = 0; i < corner.count; ++i) corner.points[i].x = -32768, corner.points[i].y = 32767;
  blocks.push_back(corner);
  CompactBlock outlier = blocks[41];  // a finger with one minutia at the far corner
  outlier.points[5].x = -32768, outlier.points[5].y = 32767;
  blocks.push_back(outlier);
  return blocks;
}

TEST(CompactPrepared, GivesThePlainScoresOverATableOfBlocks) {
  std::vector<CompactBlock> blocks = GeneratedBlocks();
  for (uint32_t finger = 1; finger <= 3; ++finger)
    for (uint32_t impression = 1; impression <= 2; ++impression) blocks.push_back(FromSynthetic(finger, impression));
  CompactBlock badAngle = blocks[40];
  badAngle.points[3].angle = 255;
  CompactBlock tooMany = blocks[40];
  tooMany.count = 21;
  blocks.push_back(badAngle);
  blocks.push_back(tooMany);

  const size_t n = blocks.size();
  std::vector<PreparedCompact> prepared(n);
  for (size_t k = 0; k < n; ++k) PrepareCompact(blocks[k], prepared[k]);
  // The plain calls run with the second block outermost, so that the cached
  // first block changes on every call, then with the first outermost, so
  // that it is reused.
  std::vector<int> raw(n * n), raw12(n * n), score(n * n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      raw[i * n + j] = CompactMatchRaw(blocks[i], blocks[j], 20);
      raw12[i * n + j] = CompactMatchRaw(blocks[i], blocks[j], 12);
    }
  int agreeing = 0, malformed = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      score[i * n + j] = CompactMatch(blocks[i], blocks[j], 20);
      ASSERT_EQ(CompactMatchRaw(prepared[i], prepared[j], 20), raw[i * n + j]) << i << " " << j;
      ASSERT_EQ(CompactMatchRaw(prepared[i], prepared[j], 12), raw12[i * n + j]) << i << " " << j;
      ASSERT_EQ(CompactMatch(prepared[i], prepared[j], 20), score[i * n + j]) << i << " " << j;
      agreeing += score[i * n + j] >= 44;
      malformed += score[i * n + j] < 0;
    }
  // The table exercises both ends of the scale and the refusals.
  EXPECT_GE(agreeing, 40);
  EXPECT_EQ(malformed, static_cast<int>(4 * n - 4));
}

TEST(CompactPrepared, AChangedProbeIsNotServedFromTheCache) {
  const std::vector<CompactBlock> blocks = GeneratedBlocks();
  const CompactBlock& enrolled = blocks[40];  // 20 minutiae
  auto fresh = [&](const CompactBlock& probe) {
    auto a = std::make_unique<PreparedCompact>(), b = std::make_unique<PreparedCompact>();
    PrepareCompact(probe, *a);
    PrepareCompact(enrolled, *b);
    return CompactMatchRaw(*a, *b, 20);
  };
  // One probe buffer changed in place between comparisons, as a caller that
  // reuses it would: each change must be seen.
  CompactBlock probe = blocks[41];  // the moved copy: agrees
  const int agreeing = CompactMatchRaw(probe, enrolled, 20);
  EXPECT_GE(agreeing, 500);
  EXPECT_EQ(agreeing, fresh(probe));
  probe.points[7].angle = static_cast<uint8_t>((probe.points[7].angle + 100) % 255);
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), fresh(probe));
  probe.points[7].x = static_cast<int16_t>(probe.points[7].x + 40);
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), fresh(probe));
  probe.count = 6;
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), fresh(probe));
  probe = blocks[2];  // another finger
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), fresh(probe));
  probe.points[0].angle = 255;  // now malformed
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), -1);
  probe = blocks[41];
  EXPECT_EQ(CompactMatchRaw(probe, enrolled, 20), agreeing);
}

// Raw scores of the generated table, folded into one value: the same on
// both targets, and unchanged by work on the matcher's speed. The constant
// changes with every change of what the matcher computes.
TEST(CompactPrepared, ScoresArePinned) {
  const std::vector<CompactBlock> blocks = GeneratedBlocks();
  uint32_t hash = 2166136261u;
  for (const CompactBlock& a : blocks)
    for (const CompactBlock& b : blocks) {
      const int raw = CompactMatchRaw(a, b, 20);
      for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((static_cast<uint32_t>(raw) >> shift) & 0xff)) * 16777619u;
    }
  EXPECT_EQ(hash, 0xf4dc8b5du) << std::hex << hash;
}

}  // namespace
}  // namespace kova::engine
