// The Gabor enhancement's second, wider pass over noisy blocks: it rewrites
// the flagged blocks only, and reads the same ridges as the narrow bank
// where the print is clean.
#include "engine/enhance.h"

#include <gtest/gtest.h>

#include "engine/blocks.h"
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

}  // namespace
}  // namespace kova::engine
