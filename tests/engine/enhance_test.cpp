// The Gabor enhancement's second, wider pass over noisy blocks: it rewrites
// the flagged blocks only, and reads the same ridges as the narrow bank
// where the print is clean; the skeleton and the minutiae brought up to date
// around the flagged blocks are those of thinning and reading it all again.
#include "engine/enhance.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/blocks.h"
#include "engine/minutiae.h"
#include "engine/skeleton.h"
#include "test_images.h"

namespace kova::engine {
namespace {

TEST(Enhancement, WiderPassRewritesOnlyTheFlaggedBlocksAndKeepsTheRidges) {
  const GrayImage image = testing::SyntheticImage(4, 1);
  const BlockMap blocks = AnalyseBlocks(image);
  const Grid<uint8_t> mask = PixelMask(blocks, image.width, image.height, 0);
  const Grid<uint8_t> narrow = EnhanceAndBinarise(image, blocks, mask);

  // The left half of the blocks flagged.
  Grid<uint8_t> flagged(blocks.width(), blocks.height());
  for (int by = 0; by < blocks.height(); ++by)
    for (int bx = 0; bx < blocks.width() / 2; ++bx) flagged.at(bx, by) = 1;
  Grid<uint8_t> wide = narrow;
  EnhanceWider(image, blocks, mask, flagged, wide);

  int inside = 0, changed = 0, agree = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool mine = flagged.at(x / blocks.blockSize, y / blocks.blockSize) != 0;
      if (!mine) {
        ASSERT_EQ(wide.at(x, y), narrow.at(x, y)) << x << "," << y;
        continue;
      }
      if (!mask.at(x, y)) continue;
      ++inside;
      changed += wide.at(x, y) != narrow.at(x, y);
      agree += wide.at(x, y) == narrow.at(x, y);
    }
  ASSERT_GT(inside, 1000);
  // A different filter, tuned to the same flow and period: the same ridges,
  // a little smoother.
  EXPECT_GT(changed, 0);
  EXPECT_GT(agree, inside * 9 / 10);
}

bool SameCandidates(const std::vector<Candidate>& a, const std::vector<Candidate>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Candidate &x = a[i], &y = b[i];
    if (x.atX != y.atX || x.atY != y.atY || x.minutia.x != y.minutia.x || x.minutia.y != y.minutia.y ||
        x.minutia.angle != y.minutia.angle || x.minutia.type != y.minutia.type || x.spur != y.spur ||
        x.forkX != y.forkX || x.forkY != y.forkY || x.links != y.links)
      return false;
  }
  return true;
}

TEST(Enhancement, SkeletonAndMinutiaeBroughtUpToDateAroundChangedBlocksAreTheWholeOnesAgain) {
  const GrayImage image = testing::SyntheticImage(7, 2);
  const BlockMap blocks = AnalyseBlocks(image);
  const Grid<uint8_t> mask = PixelMask(blocks, image.width, image.height, 0);
  const Grid<uint8_t> before = EnhanceAndBinarise(image, blocks, mask);
  const Grid<uint8_t> skeleton = Thin(before);
  const std::vector<Candidate> found = DetectMinutiae(skeleton, mask, blocks);
  const int bw = blocks.width(), bh = blocks.height(), bs = blocks.blockSize;

  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> blocks;
    bool blob;  // the changed blocks filled solid instead of filtered wide
  };
  const Case cases[] = {
      {"one inner block", {{bw / 2, bh / 2}}, false},
      {"a row of three and a lone one", {{3, 5}, {4, 5}, {5, 5}, {bw - 4, bh - 5}}, false},
      {"corners and edges of the image, and one inside",
       {{0, 0}, {bw - 1, 0}, {0, bh - 1}, {bw - 1, bh - 1}, {bw / 2, 0}, {0, bh / 2}, {bw / 2, bh / 2 + 2}},
       false},
      {"every third block", {}, false},
      {"two blocks filled solid", {{bw / 2, bh / 2}, {bw / 2 + 1, bh / 2}}, true},
  };
  for (const Case& c : cases) {
    Grid<uint8_t> changed(bw, bh);
    for (auto [x, y] : c.blocks) changed.at(x, y) = 1;
    if (c.blocks.empty())
      for (int i = 0; i < bw * bh; i += 3) changed.cells[i] = 1;
    Grid<uint8_t> after = before;
    if (c.blob) {
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
          if (changed.at(x / bs, y / bs)) after.at(x, y) = 1;
    } else {
      EnhanceWider(image, blocks, mask, changed, after);
    }
    ASSERT_TRUE(after.cells != before.cells) << c.what;

    Grid<uint8_t> updated = skeleton;
    ThinAgain(after, changed, bs, updated);
    const Grid<uint8_t> whole = Thin(after);
    ASSERT_TRUE(whole.cells != skeleton.cells) << c.what;
    int differing = 0;
    for (size_t i = 0; i < whole.cells.size(); ++i) differing += updated.cells[i] != whole.cells[i];
    EXPECT_EQ(differing, 0) << c.what;
    EXPECT_TRUE(SameCandidates(DetectMinutiaeAgain(whole, mask, blocks, changed, found), DetectMinutiae(whole, mask, blocks)))
        << c.what;
  }
}

}  // namespace
}  // namespace kova::engine
