#include "engine/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/adaptation.h"
#include "engine/compact_matcher.h"
#include "engine/extractor.h"
#include "engine/fixed_math.h"
#include "engine/iso_record.h"
#include "engine/reduction.h"
#include "engine/ridge_count.h"
#include "synth/synth.h"
#include "scattered_features.h"
#include "test_images.h"

namespace kova::engine {
namespace {

Features Synthetic(uint32_t finger, uint32_t impression) {
  const GrayImage image = testing::SyntheticImage(finger, impression);
  return Extract(image);
}

// FNV-1a of the full record of synthetic finger 7, impression 2 (changes with
// the engine and with the synthetic generator).
constexpr uint32_t kPinnedRecordHash = 0xca2cf3fau;

double Score(const Features& a, const Features& b) { return Match(Prepare(a), Prepare(b)).score; }

TEST(FullMatcher, SyntheticGenuinePairsScoreAboveImpostors) {
  const Features a1 = Synthetic(3, 1), a2 = Synthetic(3, 2), b1 = Synthetic(4, 1), c1 = Synthetic(5, 1);
  ASSERT_GE(a1.minutiae.size(), 12u);
  EXPECT_GE(Score(a1, a2), 0.44);
  EXPECT_GE(Score(a1, a1), 0.75);
  EXPECT_LT(Score(a1, b1), 0.25);
  EXPECT_LT(Score(a2, c1), 0.25);
  EXPECT_LT(Score(b1, c1), 0.25);
}

TEST(FullMatcher, RealPairsFallInTheirBands) {
  GrayImage image;
  if (!testing::ReadPgm(testing::RealImagePath(102, 1), image)) GTEST_SKIP() << "development images absent";
  auto extract = [&](int finger, int impression) {
    EXPECT_TRUE(testing::ReadPgm(testing::RealImagePath(finger, impression), image));
    return Extract(image);
  };
  const Features a = extract(104, 1), b = extract(104, 2), c = extract(106, 1);
  EXPECT_GE(Score(a, b), 0.44);
  EXPECT_LT(Score(a, c), 0.25);
  EXPECT_LT(Score(b, c), 0.25);
}

using testing::Scattered;

TEST(FullMatcher, DenseUnrelatedTemplatesStayImpostors) {
  // Twice the minutiae of a real contact: chance pairs are many, and must
  // not lift unrelated templates out of the impostor band.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Features a = Scattered(seed, 80, 320), b = Scattered(seed + 100, 80, 320);
    EXPECT_LT(Score(a, b), 0.25) << "seed " << seed;
  }
}

TEST(FullMatcher, AFewPairsInASmallOverlapAreNotAMatch) {
  // The probe is the reference's six minutiae nearest one corner, and its
  // foreground only the few cells around them: all six pair, but within an
  // overlap that small chance alone often pairs as many.
  const Features reference = Scattered(7, 60, 320);
  std::vector<Minutia> byCorner = reference.minutiae;
  std::sort(byCorner.begin(), byCorner.end(),
            [](const Minutia& a, const Minutia& b) { return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y; });
  Features probe = reference;
  probe.minutiae.assign(byCorner.begin(), byCorner.begin() + 6);
  int reach = 0;
  for (const Minutia& m : probe.minutiae) reach = std::max<int>(reach, std::max(m.x, m.y));
  const int cells = reach / 16 + 1;
  for (int cy = 0; cy < probe.foreground.height; ++cy)
    for (int cx = 0; cx < probe.foreground.width; ++cx)
      probe.foreground.cells[static_cast<size_t>(cy) * probe.foreground.width + cx] = cx < cells && cy < cells;
  const MatchResult corner = Match(Prepare(probe), Prepare(reference));
  EXPECT_GE(corner.pairs.size(), 5u);
  // Not a match at 44. (These directions are spread evenly, as the chance
  // model once assumed of all; real impostors' agree more, their chance is
  // counted higher and the table was rebuilt lower, so this corner now
  // reads about 26, where it read 19.)
  EXPECT_LT(corner.score, 0.44);
  // The whole template against itself is a match.
  EXPECT_GE(Score(reference, reference), 0.75);
}

TEST(FullMatcher, ClusteredMinutiaeAreMatchedLikeAnyOthers) {
  // A hundred minutiae crowded into a few pixels give thousands of pairing
  // candidates of nearly one cost; the comparison still ends, and a template
  // still matches itself.
  Features f = Scattered(11, 100, 64);
  for (Minutia& m : f.minutiae) m.x = static_cast<int16_t>(30 + m.x % 8), m.y = static_cast<int16_t>(30 + m.y % 8);
  const MatchResult self = Match(Prepare(f), Prepare(f));
  EXPECT_GE(self.pairs.size(), 50u);
  EXPECT_GE(self.score, 0.0);
  EXPECT_LE(self.score, 1.0);
}

// The reference bent like skin pressed sideways: each minutia shifted along
// x by a share of the square of its distance from the middle row, `shift`
// px at 164 px from it, and its direction sheared with the bend. Minutia i
// of the result is minutia i of the reference.
Features Bent(const Features& reference, double shift) {
  Features bent = reference;
  const double middle = reference.height / 2.0, bend = shift / (164.0 * 164.0);
  for (Minutia& m : bent.minutiae) {
    const double dy = m.y - middle;
    m.x = static_cast<int16_t>(std::lround(m.x + bend * dy * dy));
    // (dx, dy) becomes (dx + slope dy, dy); ISO angles run counter-clockwise
    // with the image's y downwards. The engine's own functions, not the C
    // library's, so that the pinned raw values do not rest on their last bits.
    const double slope = 2 * bend * dy, a = m.angle * kPi / 128;
    const double turned = Atan2(Sin(a), Cos(a) - slope * Sin(a));
    m.angle = static_cast<uint8_t>(std::lround(turned * 128 / kPi) & 255);
  }
  return bent;
}

TEST(FullMatcher, BentSkinPairsItsOwnMinutiaeOnly) {
  // Far from the middle the bend passes the rigid alignment's tolerance and
  // the pairing follows it from the pairs nearby: every pair must still be
  // one minutia with its own counterpart, each used once.
  for (uint32_t seed = 31; seed <= 34; ++seed) {
    const Features reference = Scattered(seed, 70, 360), bent = Bent(reference, 32);
    for (const auto& [probe, other] : {std::pair{&bent, &reference}, std::pair{&reference, &bent}}) {
      const MatchResult r = Match(Prepare(*probe), Prepare(*other));
      std::vector<int> probeUses(70), referenceUses(70);
      int own = 0;
      for (const auto& [i, j] : r.pairs) ++probeUses[i], ++referenceUses[j], own += i == j;
      EXPECT_EQ(*std::max_element(probeUses.begin(), probeUses.end()), 1) << seed;
      EXPECT_EQ(*std::max_element(referenceUses.begin(), referenceUses.end()), 1) << seed;
      EXPECT_GE(own, 54) << seed;  // most minutiae, those far from the middle too
      EXPECT_LE(static_cast<int>(r.pairs.size()) - own, 2) << seed;  // chance coincidences
      EXPECT_GE(r.score, 0.75) << seed;
    }
  }
}

// Raw values and pairings of the full matcher over a few synthetic,
// dense scattered and bent templates, folded into one value: the same bits on both targets. The
// constant changes with every change of what the matcher computes.
TEST(FullMatcher, RawValuesArePinned) {
  std::vector<MatchTemplate> templates;
  for (uint32_t finger = 1; finger <= 3; ++finger)
    for (uint32_t impression = 1; impression <= 2; ++impression) templates.push_back(Prepare(Synthetic(finger, impression)));
  // Dense templates, whose roots are ranked on a share of their minutiae.
  const Features dense = Scattered(21, 90, 360);
  Features moved = dense;
  for (Minutia& m : moved.minutiae) m.x = static_cast<int16_t>(m.x + 3), m.y = static_cast<int16_t>(m.y - 2);
  moved.minutiae.resize(80);
  templates.push_back(Prepare(dense));
  templates.push_back(Prepare(moved));
  templates.push_back(Prepare(Scattered(22, 90, 360)));
  // A bent copy, paired beyond the rigid alignment's reach.
  templates.push_back(Prepare(Bent(dense, 32)));
  // A third of the dense one squashed by 10 % down the image (a sweep of
  // another speed) among others: an alignment near the thresholds, which
  // the stretch refit decides.
  Features squashed = dense;
  squashed.minutiae.resize(30);
  for (Minutia& m : squashed.minutiae) m.y = static_cast<int16_t>(std::lround(180 + (m.y - 180) * 0.90));
  for (const Minutia& m : Scattered(121, 60, 360).minutiae) squashed.minutiae.push_back(m);
  templates.push_back(Prepare(squashed));
  // A probe whose part right of the middle is moved sideways, both sides
  // with ridge counts: the placement nudged around the refit decides it.
  const auto [partlyShifted, itsReference] = testing::PartlyShifted(30, 8, 20);
  templates.push_back(Prepare(partlyShifted));
  templates.push_back(Prepare(itsReference));
  uint32_t hash = 2166136261u;
  auto fold = [&](uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) hash = (hash ^ ((value >> shift) & 0xff)) * 16777619u;
  };
  for (const MatchTemplate& a : templates)
    for (const MatchTemplate& b : templates) {
      const MatchResult r = Match(a, b);
      uint64_t bits;
      std::memcpy(&bits, &r.raw, sizeof bits);
      fold(bits);
      fold(r.pairs.size());
    }
  EXPECT_EQ(hash, 0xa3651d2du) << std::hex << hash;
}

// Crowding costs a minutia of low quality most of its weight in the counts
// and one read well little: a wet patch's clusters stop swelling the
// overlap, close forks of a clean print keep counting.
TEST(FullMatcher, CrowdingWeighsByDoubt) {
  Features f;
  f.width = f.height = 400;
  auto add = [&](int x, int y, int quality) {
    Minutia m;
    m.x = static_cast<int16_t>(x), m.y = static_cast<int16_t>(y), m.quality = static_cast<uint8_t>(quality);
    f.minutiae.push_back(m);
  };
  add(50, 50, 90), add(350, 50, 10);                   // lone
  add(50, 300, 90), add(60, 300, 90), add(50, 310, 90);  // crowded, read well
  add(300, 300, 10), add(310, 300, 10), add(300, 310, 10);  // crowded, doubtful
  const MatchTemplate t = Prepare(f);
  const double wellRead = t.countWeight[2] / t.countWeight[0], doubtful = t.countWeight[5] / t.countWeight[1];
  EXPECT_GT(wellRead, 0.6);
  EXPECT_LT(doubtful, 0.35);
  EXPECT_GT(t.countWeight[2], 2.5 * t.countWeight[5]);
}

TEST(FullMatcher, TooFewMinutiaeScoreZero) {
  Features a;
  a.width = a.height = 100;
  EXPECT_EQ(Score(a, a), 0.0);
}

TEST(Extraction, IsDeterministic) {
  const GrayImage image = testing::SyntheticImage(7, 2);
  const std::vector<uint8_t> first = EncodeRecord(Extract(image), true);
  EXPECT_EQ(EncodeRecord(Extract(image), true), first);
  // Pinned on both targets: the same record bytes natively and under Wine.
  uint32_t hash = 2166136261u;
  for (uint8_t b : first) hash = (hash ^ b) * 16777619u;
  // The constant changes with every tuning of the engine; both targets must agree on it.
  EXPECT_EQ(hash, kPinnedRecordHash) << std::hex << hash;
}

TEST(CompactMatcher, AngleDifferencesWrapAt255) {
  EXPECT_EQ(CompactAngleDifference(0, 254), 1);
  EXPECT_EQ(CompactAngleDifference(254, 0), -1);
  EXPECT_EQ(CompactAngleDifference(10, 250), 15);
  EXPECT_EQ(CompactAngleDifference(127, 0), 127);
  // A block against itself rotated across the wrap: angle bytes near 254
  // meet angle bytes near 0.
  CompactBlock a;
  std::memset(&a, 0, sizeof a);
  a.count = 14;
  for (int i = 0; i < 14; ++i) {
    a.points[i] = {static_cast<int16_t>((i * 37) % 120 - 60), static_cast<int16_t>((i * 53) % 140 - 70),
                   static_cast<uint8_t>(i % 2 ? 253 : 1), 80};
  }
  CompactBlock b = a;
  for (int i = 0; i < 14; ++i) b.points[i].angle = static_cast<uint8_t>((a.points[i].angle + 3) % 255);
  EXPECT_GE(CompactMatch(a, b, 20), 44);
  EXPECT_GE(CompactMatch(a, a, 20), 75);
  CompactBlock bad = a;
  bad.points[0].angle = 255;
  EXPECT_EQ(CompactMatch(a, bad, 20), -1);
  bad = a;
  bad.count = 21;
  EXPECT_EQ(CompactMatch(a, bad, 20), -1);
}

// A block of 20 scattered minutiae; Moved turns it by `degrees`
// (counter-clockwise on the image, as the angle byte) about the origin and
// shifts it, as a second placement of the same finger would.
CompactBlock Scattered() {
  CompactBlock block;
  std::memset(&block, 0, sizeof block);
  block.count = 20;
  for (int i = 0; i < 20; ++i)
    block.points[i] = {static_cast<int16_t>((i * 73) % 160 - 80), static_cast<int16_t>((i * 47) % 190 - 95),
                       static_cast<uint8_t>((i * 97) % 255), 60};
  return block;
}

CompactBlock Moved(const CompactBlock& block, double degrees, int dx, int dy) {
  CompactBlock moved = block;
  const double r = degrees * kPi / 180, c = Cos(r), s = Sin(r);
  for (int i = 0; i < block.count; ++i) {
    const CompactPoint& q = block.points[i];
    // y grows downwards, so a counter-clockwise turn on the image is clockwise in (x, y).
    moved.points[i].x = static_cast<int16_t>(std::lround(c * q.x + s * q.y) + dx);
    moved.points[i].y = static_cast<int16_t>(std::lround(-s * q.x + c * q.y) + dy);
    moved.points[i].angle = static_cast<uint8_t>((q.angle + static_cast<int>(std::lround(degrees * 255 / 360)) + 255) % 255);
  }
  return moved;
}

TEST(CompactMatcher, FindsTurnedAndShiftedPlacements) {
  const CompactBlock a = Scattered();
  for (const auto& [degrees, dx, dy] : {std::tuple{25.0, 30, -20}, std::tuple{-40.0, -15, 45}, std::tuple{3.0, 0, 0}}) {
    EXPECT_GE(CompactMatch(a, Moved(a, degrees, dx, dy), 20), 44) << degrees;
    EXPECT_GE(CompactMatch(Moved(a, degrees, dx, dy), a, 20), 44) << degrees;
  }
  // Another finger: same count and spread, different layout.
  CompactBlock other = a;
  for (int i = 0; i < 20; ++i)
    other.points[i] = {static_cast<int16_t>((i * 59 + 31) % 170 - 85), static_cast<int16_t>((i * 83 + 17) % 180 - 90),
                       static_cast<uint8_t>((i * 61 + 40) % 255), 60};
  EXPECT_LT(CompactMatch(a, other, 20), 25);
}

TEST(CompactMatcher, ExtremeCoordinatesAndDegenerateBlocksAreSafe) {
  // Within the format but far from any finger: nothing may overflow (the
  // sanitising build checks), and the scores stay in range.
  CompactBlock far = Scattered();
  for (int i = 0; i < 20; ++i) {
    far.points[i].x = static_cast<int16_t>(i % 2 ? 32767 : -32768);
    far.points[i].y = static_cast<int16_t>(i % 3 ? -32768 : 32767);
  }
  CompactBlock same = Scattered();
  for (int i = 0; i < 20; ++i) same.points[i] = {5, -5, 100, 50};  // every minutia on one spot
  for (const CompactBlock* x : {&far, &same})
    for (const CompactBlock* y : {&far, &same}) {
      const int score = CompactMatch(*x, *y, 20);
      EXPECT_GE(score, 0);
      EXPECT_LE(score, 255);
    }
  const int score = CompactMatch(far, Scattered(), 20);
  EXPECT_GE(score, 0);
  EXPECT_LE(score, 255);
  CompactBlock one = Scattered();
  one.count = 1;
  EXPECT_EQ(CompactMatch(one, Scattered(), 20), 0);
}

TEST(Reduction, LowestQualityGoesFirstThenFarthestFromCentre) {
  std::vector<Minutia> m;
  auto add = [&](int x, int y, int q) {
    Minutia v;
    v.x = static_cast<int16_t>(x);
    v.y = static_cast<int16_t>(y);
    v.quality = static_cast<uint8_t>(q);
    m.push_back(v);
  };
  // Centroid (100, 100).
  add(100, 100, 50);  // 0 kept: centre
  add(10, 100, 90);   // 1 kept: best quality
  add(190, 100, 50);  // 2 dropped: far, same quality as 3 and 0
  add(110, 100, 50);  // 3 kept: near
  add(90, 100, 20);   // 4 dropped: lowest quality
  ReduceMinutiae(m, 3);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].x, 100);
  EXPECT_EQ(m[1].x, 10);
  EXPECT_EQ(m[2].x, 110);
  ReduceMinutiae(m, 5);
  EXPECT_EQ(m.size(), 3u);
}

TEST(Adaptation, RefusesBelowTheLimitAndKeepsToTheBudget) {
  const Features a1 = Synthetic(3, 1), a2 = Synthetic(3, 2), b1 = Synthetic(4, 1);
  Features updated;
  double score = 0;
  EXPECT_EQ(AdaptReference(a1, b1, 0.44, 30, updated, score), AdaptStatus::kBelowLimit);
  EXPECT_LT(score, 0.44);
  // Asking for a lower limit does not lower it.
  EXPECT_EQ(AdaptReference(a1, b1, 0.0, 30, updated, score), AdaptStatus::kBelowLimit);

  ASSERT_EQ(AdaptReference(a1, a2, 0.44, 0, updated, score), AdaptStatus::kAdapted);
  EXPECT_EQ(updated.minutiae.size(), a1.minutiae.size()) << "budget 0: reinforcement only";
  int reinforced = 0;
  for (const Minutia& m : updated.minutiae) reinforced += m.weight > 1;
  EXPECT_GT(reinforced, 5);

  Features spent;
  ASSERT_EQ(AdaptReference(a1, a2, 0.44, 5, spent, score), AdaptStatus::kAdapted);
  // Each weakened reference minutia and each added probe minutia costs one.
  EXPECT_LE(static_cast<int>(spent.minutiae.size()), static_cast<int>(a1.minutiae.size()) + 5);
  EXPECT_GE(Score(a2, spent), 0.44);
}

// A probe swept at another speed: the matcher lets the scale follow it, and
// adaptation must map the probe's minutiae with that same stretched
// alignment, or the far paired minutiae of the template drift toward where
// a rigid map puts them.
TEST(Adaptation, FollowsTheStretchedAlignment) {
  const Features reference = testing::Scattered(21, 90, 360);
  // A third of it squashed by 10 % about row 180, among minutiae of no part
  // of it: an alignment the stretch refit decides, and a score to adapt at.
  Features probe = reference;
  probe.minutiae.resize(30);
  for (Minutia& m : probe.minutiae) m.y = static_cast<int16_t>(std::lround(180 + (m.y - 180) * 0.90));
  for (const Minutia& m : testing::Scattered(121, 20, 360).minutiae) probe.minutiae.push_back(m);
  const MatchResult match = Match(Prepare(probe), Prepare(reference));
  ASSERT_GT(match.yy, 1.05) << "the fixture must be paired under a stretched alignment";

  Features updated;
  double score = 0;
  ASSERT_EQ(AdaptReference(reference, probe, 0.44, 0, updated, score), AdaptStatus::kAdapted);
  ASSERT_EQ(updated.minutiae.size(), reference.minutiae.size()) << "budget 0: reinforcement only";
  int far = 0;
  for (size_t i = 0; i < 30; ++i) {
    const Minutia& before = reference.minutiae[i];
    const Minutia& after = updated.minutiae[i];
    if (after.weight <= before.weight) continue;  // not paired
    far += std::abs(before.y - 180) >= 100;
    // The squashed copy maps back onto its own minutiae within the rounding.
    EXPECT_LE(std::abs(after.x - before.x), 1) << i;
    EXPECT_LE(std::abs(after.y - before.y), 1) << i;
  }
  EXPECT_GE(far, 3) << "paired minutiae far from the centre, where a rigid map is 10 px off";
}

// The share of a template's matcher edges whose ridge count is known.
double CountedEdgeShare(const Features& f) {
  int edges = 0, counted = 0;
  std::vector<std::pair<int, int>> neighbours;
  for (int i = 0; i < static_cast<int>(f.minutiae.size()); ++i) {
    NearestNeighbours(f.minutiae, i, neighbours);
    for (const auto& [d2, j] : neighbours) ++edges, counted += RidgeCountOf(f.ridgeCounts, i, j) != kUnknownRidgeCount;
  }
  return edges ? static_cast<double>(counted) / edges : 0;
}

// Minutiae that adaptation adds bring their ridges to the others with them,
// so a template that carries counts keeps them through its updates; one
// that carried none gains none.
TEST(Adaptation, AddedMinutiaeBringTheirRidgeCounts) {
  const Features a1 = Synthetic(3, 1), a2 = Synthetic(3, 2);
  ASSERT_FALSE(a1.ridgeCounts.empty());
  ASSERT_FALSE(a2.ridgeCounts.empty());
  Features updated;
  double score = 0;
  ASSERT_EQ(AdaptReference(a1, a2, 0.44, 30, updated, score), AdaptStatus::kAdapted);
  ASSERT_NE(updated.minutiae.size(), a1.minutiae.size()) << "the budget must add or remove minutiae";
  // Minutiae that become neighbours only now have no count between them, so
  // some share goes (0.72 to 0.64 here); without the probe's counts it fell
  // to 0.55.
  EXPECT_GT(CountedEdgeShare(updated), 0.85 * CountedEdgeShare(a1));
  // The counts stay a valid record: sorted pairs of existing minutiae.
  const std::vector<uint8_t> record = EncodeRecord(updated, true);
  Features back;
  ASSERT_EQ(DecodeRecord(record.data(), record.size(), back), DecodeStatus::kOk);
  EXPECT_EQ(back.ridgeCounts, updated.ridgeCounts);

  Features uncounted = a1, fromUncounted;
  uncounted.ridgeCounts.clear();
  ASSERT_EQ(AdaptReference(uncounted, a2, 0.44, 30, fromUncounted, score), AdaptStatus::kAdapted);
  EXPECT_TRUE(fromUncounted.ridgeCounts.empty());
}

}  // namespace
}  // namespace kova::engine
