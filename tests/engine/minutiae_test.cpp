// Minutiae on crafted skeletons: the walk along a branch, directions along
// the ridge flow in the sense of the skeleton, the broken-ridge, the
// faded-rim and the ridge-period rules, the confidence of bridges, lakes and
// minutiae among removed candidates, and the quality beside unmeasured blocks.
#include "engine/minutiae.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/fixed_math.h"
#include "engine/skeleton.h"

namespace kova::engine {
namespace {

constexpr int kSize = 128;

Grid<uint8_t> Skeleton(const std::vector<std::pair<int, int>>& pixels) {
  Grid<uint8_t> g(kSize, kSize);
  for (auto [x, y] : pixels) g.at(x, y) = 1;
  return g;
}

// A straight 8-connected line of `length` pixels from (x, y) along (dx, dy).
void Line(std::vector<std::pair<int, int>>& pixels, int x, int y, int dx, int dy, int length) {
  for (int i = 0; i < length; ++i) pixels.emplace_back(x + i * dx, y + i * dy);
}

// Flow in every block along `theta` (radians, image axes), fully coherent.
BlockMap Flow(double theta) {
  BlockMap blocks;
  const int n = kSize / blocks.blockSize;
  blocks.orientation = Grid<float>(n, n, static_cast<float>(theta));
  blocks.coherence = Grid<float>(n, n, 1.0f);
  blocks.stdDev = Grid<float>(n, n, 40.0f);
  blocks.contrast = Grid<uint8_t>(n, n, 100);
  blocks.foreground = Grid<uint8_t>(n, n, 1);
  blocks.period = Grid<float>(n, n, 9.0f);
  blocks.periodValid = Grid<uint8_t>(n, n, 1);
  return blocks;
}

const Candidate* At(const std::vector<Candidate>& found, int x, int y) {
  for (const Candidate& c : found)
    if (c.minutia.x == x && c.minutia.y == y) return &c;
  return nullptr;
}

TEST(SkeletonWalk, FollowsARightAngleTurn) {
  // Up from (40, 60) to (40, 50), then right: the corner pixel's next
  // neighbour also touches the pixel before the corner.
  std::vector<std::pair<int, int>> pixels;
  Line(pixels, 40, 60, 0, -1, 11);
  Line(pixels, 41, 50, 1, 0, 15);
  const Grid<uint8_t> skeleton = Skeleton(pixels);
  const TraceResult t = Trace(skeleton, 40, 60, 40, 59, 20);
  EXPECT_EQ(t.length, 20);
  EXPECT_EQ(t.y, 50);
  EXPECT_EQ(t.x, 50);
}

TEST(MinutiaDirections, FollowTheFlowInTheSenseOfTheSkeleton) {
  // A ridge running right and 30 degrees down from its tip at (30, 40) in a
  // horizontal flow: the ending points right (ISO 0), not down the chord.
  // A fork at (60, 80): stem from the left, one arm straight on, the other
  // 45 degrees up; the flow is horizontal, so it opens right (ISO 0), not
  // along the arms' bisector (22.5 degrees).
  std::vector<std::pair<int, int>> pixels;
  for (int i = 0; i < 20; ++i) pixels.emplace_back(30 + i, 40 + (i * 577 + 500) / 1000);
  Line(pixels, 40, 80, 1, 0, 21);
  Line(pixels, 61, 80, 1, 0, 20);
  Line(pixels, 60, 79, 1, -1, 16);
  const Grid<uint8_t> skeleton = Skeleton(pixels);
  const Grid<uint8_t> mask(kSize, kSize, 1);
  const std::vector<Candidate> found = DetectMinutiae(skeleton, mask, Flow(0.0));
  // The ending sits 2 px beyond the skeleton's tip, against its direction.
  const Candidate* ending = At(found, 28, 40);
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->minutia.type, MinutiaType::kEnding);
  EXPECT_LE(AbsIsoDifference(ending->minutia.angle, 0), 1);
  const Candidate* fork = At(found, 60, 80);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->minutia.type, MinutiaType::kBifurcation);
  EXPECT_LE(AbsIsoDifference(fork->minutia.angle, 0), 1);
  // The same ending in a flow at 45 degrees keeps the skeleton's sense:
  // right and down (ISO 224 = 315 degrees).
  const std::vector<Candidate> turned = DetectMinutiae(skeleton, mask, Flow(kPi / 4));
  const Candidate* again = At(turned, 29, 39);
  ASSERT_NE(again, nullptr);
  EXPECT_LE(AbsIsoDifference(again->minutia.angle, 224), 1);
}

Candidate Ending(int x, int y, uint8_t angle) {
  Candidate c;
  c.minutia.x = static_cast<int16_t>(x);
  c.minutia.y = static_cast<int16_t>(y);
  c.minutia.angle = angle;
  c.minutia.type = MinutiaType::kEnding;
  return c;
}

TEST(MinutiaFilters, BrokenRidgesJoinOnlyAlongTheGap) {
  const Grid<uint8_t> mask(kSize, kSize, 1);
  struct Case {
    const char* what;
    Candidate a, b;
    size_t kept;
  };
  const Case cases[] = {
      // Each ending points into its own ridge: facing across a gap they point apart.
      // (Endings sit beyond the skeleton's tips, so a 7 px gap is 11 px of skeleton.)
      {"facing across a 7 px gap", Ending(50, 50, 128), Ending(57, 50, 0), 0},
      {"facing across a slanted gap", Ending(50, 50, 144), Ending(56, 48, 16), 0},
      // Neighbouring ridges ending side by side, closer than the gap limit.
      {"side by side on neighbouring ridges", Ending(50, 50, 128), Ending(50, 57, 0), 2},
      {"staggered on neighbouring ridges", Ending(50, 50, 128), Ending(53, 57, 0), 2},
      {"facing but too far apart", Ending(40, 50, 128), Ending(60, 50, 0), 2},
  };
  for (const Case& c : cases) {
    const std::vector<Minutia> kept = FilterMinutiae({c.a, c.b}, mask);
    EXPECT_EQ(kept.size(), c.kept) << c.what;
  }
}

TEST(MinutiaFilters, FadedRimIsJudgedAgainstTheFingersOwnContrast) {
  // The mask covers the whole grid, so the left border is the foreground
  // edge; the three block columns next to it have their own contrast.
  const Grid<uint8_t> mask(kSize, kSize, 1);
  struct Case {
    const char* what;
    int rimContrast, innerContrast, x;
    size_t kept;
  };
  const Case cases[] = {
      {"within the fixed margin", 100, 100, 10, 0},
      {"beyond the margin on an even print", 100, 100, 20, 1},
      {"beyond the margin on a faded rim", 40, 100, 20, 0},
      {"further in on a faded rim", 40, 100, 28, 0},
      {"past the faded margin", 40, 100, 40, 1},
      {"a faint print, evenly faint", 40, 40, 20, 1},
  };
  for (const Case& c : cases) {
    BlockMap blocks = Flow(0.0);
    for (int by = 0; by < blocks.height(); ++by)
      for (int bx = 0; bx < blocks.width(); ++bx)
        blocks.contrast.at(bx, by) = static_cast<uint8_t>(bx < 3 ? c.rimContrast : c.innerContrast);
    EXPECT_EQ(FilterMinutiae({Ending(c.x, 64, 0)}, mask, &blocks).size(), c.kept) << c.what;
  }
}

TEST(MinutiaFilters, NeedMeasuredRidgePeriodsAround) {
  // Streaks and smears read as foreground have no regular ridge spacing:
  // a minutia needs measured periods in two of the 3 x 3 blocks around it.
  const Grid<uint8_t> mask(kSize, kSize, 1);
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> measured;  // blocks; the minutia lies in (4, 4)
    size_t kept;
  };
  const Case cases[] = {
      {"none measured", {}, 0},
      {"its own block only", {{4, 4}}, 0},
      {"its own and one neighbour", {{4, 4}, {5, 5}}, 1},
      {"two neighbours, not its own", {{3, 4}, {4, 5}}, 1},
      {"two blocks beyond the neighbours", {{2, 4}, {6, 4}}, 0},
  };
  for (const Case& c : cases) {
    BlockMap blocks = Flow(0.0);
    blocks.periodValid = Grid<uint8_t>(blocks.width(), blocks.height());
    for (auto [bx, by] : c.measured) blocks.periodValid.at(bx, by) = 1;
    EXPECT_EQ(FilterMinutiae({Ending(72, 72, 0)}, mask, &blocks).size(), c.kept) << c.what;
  }
}

TEST(MinutiaQuality, FallsBesideBlocksWithoutARidgePeriod) {
  // Blocks whose ridge spacing is not measured end the reliable part of the
  // print like the background does; inside the 3 x 3 they also lower the
  // share of measured blocks.
  const Grid<uint8_t> mask(kSize, kSize, 1);
  auto rate = [&](std::vector<std::pair<int, int>> unmeasured) {
    BlockMap blocks = Flow(0.0);
    for (auto [bx, by] : unmeasured) blocks.periodValid.at(bx, by) = 0;
    std::vector<Minutia> m = {Ending(72, 72, 0).minutia};
    m[0].quality = 100;  // full confidence from the skeleton
    RateMinutiae(m, blocks, mask);
    return static_cast<int>(m[0].quality);
  };
  const int everywhere = rate({}), twoBlocksAway = rate({{6, 4}}), beside = rate({{5, 4}});
  EXPECT_EQ(everywhere, 100);
  EXPECT_LT(twoBlocksAway, everywhere);  // 24 px from an unmeasured block
  EXPECT_LT(beside, twoBlocksAway);      // 8 px, and 8 of 9 measured
  EXPECT_EQ(rate({{7, 0}}), everywhere);  // beyond 40 px
}

// Quality of the kept minutia at (x, y) after filtering and rating, or -1.
int QualityAt(const std::vector<Minutia>& minutiae, int x, int y) {
  for (const Minutia& m : minutiae)
    if (m.x == x && m.y == y) return m.quality;
  return -1;
}

TEST(MinutiaConfidence, BridgesAndLakesLowerTheirForks) {
  // In a horizontal flow: two ridges joined by a rung at x = 60 (a bridge:
  // forks at (60, 40) and (60, 50)); a ridge that splits at (50, 90) around
  // a small loop and joins again at (60, 90) (a lake); a fork at (60, 115)
  // whose arm leaves along the flow and runs on.
  std::vector<std::pair<int, int>> pixels;
  Line(pixels, 30, 40, 1, 0, 60);
  Line(pixels, 30, 50, 1, 0, 60);
  Line(pixels, 60, 41, 0, 1, 9);
  Line(pixels, 25, 90, 1, 0, 26);
  pixels.insert(pixels.end(), {{51, 89}, {52, 88}, {59, 89}, {51, 91}, {52, 92}, {59, 91}});
  Line(pixels, 53, 88, 1, 0, 6);
  Line(pixels, 53, 92, 1, 0, 6);
  Line(pixels, 60, 90, 1, 0, 30);
  Line(pixels, 35, 115, 1, 0, 50);
  Line(pixels, 60, 114, 1, -1, 5);
  Line(pixels, 65, 110, 1, 0, 25);
  const Grid<uint8_t> skeleton = Skeleton(pixels);
  const Grid<uint8_t> mask(kSize, kSize, 1);
  const BlockMap blocks = Flow(0.0);
  std::vector<Minutia> kept = FilterMinutiae(DetectMinutiae(skeleton, mask, blocks), mask);
  // The forks of the bridge and of the lake keep 30 of 100, the lone fork
  // and the ridges' endings all of it.
  EXPECT_EQ(QualityAt(kept, 60, 40), 30);
  EXPECT_EQ(QualityAt(kept, 60, 50), 30);
  EXPECT_EQ(QualityAt(kept, 50, 90), 30);
  EXPECT_EQ(QualityAt(kept, 60, 90), 30);
  EXPECT_EQ(QualityAt(kept, 60, 115), 100);
  EXPECT_EQ(QualityAt(kept, 33, 115), 100);
  // The rating scales that confidence: coherent, contrasted flow with
  // measured periods all around, 40 px and more from the edge, leaves it;
  // 13 px from the edge, in the grid's last row of blocks (6 of 9 around),
  // takes 0.73 x 6 / 9 of it.
  RateMinutiae(kept, blocks, mask);
  EXPECT_EQ(QualityAt(kept, 60, 40), 30);
  EXPECT_EQ(QualityAt(kept, 60, 115), 49);
  // The same rung along the flow is a short ridge between two forks, not a
  // bridge.
  const std::vector<Minutia> along = FilterMinutiae(DetectMinutiae(skeleton, mask, Flow(kPi / 2)), mask);
  EXPECT_EQ(QualityAt(along, 60, 40), 100);
  EXPECT_EQ(QualityAt(along, 60, 50), 100);
}

TEST(MinutiaConfidence, RemovedCandidatesAroundLowerIt) {
  // A spur (its ending removed) and a pair of facing endings (both removed)
  // count against the ending at (64, 64) when within 16 px.
  const Grid<uint8_t> mask(kSize, kSize, 1);
  Candidate spur = Ending(0, 0, 0);
  spur.spur = true;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> spurs;
    int quality;
  };
  const Case cases[] = {
      {"alone", {}, 100},
      {"one removed within 16 px", {{74, 64}}, 71},
      {"two removed", {{74, 64}, {64, 78}}, 56},
      {"one removed further out", {{84, 64}}, 100},
  };
  for (const Case& c : cases) {
    std::vector<Candidate> candidates = {Ending(64, 64, 0)};
    for (auto [x, y] : c.spurs) {
      spur.minutia.x = static_cast<int16_t>(x), spur.minutia.y = static_cast<int16_t>(y);
      candidates.push_back(spur);
    }
    const std::vector<Minutia> kept = FilterMinutiae(candidates, mask);
    ASSERT_EQ(kept.size(), 1u) << c.what;
    EXPECT_EQ(kept[0].quality, c.quality) << c.what;
  }
}

}  // namespace
}  // namespace kova::engine
