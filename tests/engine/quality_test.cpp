#include "engine/quality.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_images.h"

namespace kova::engine {
namespace {

TEST(ImageQuality, BlankAndDegenerateImagesScoreZero) {
  std::vector<uint8_t> white(300 * 300, 255), grey(300 * 300, 128);
  EXPECT_EQ(ImageQuality(white.data(), 300, 300), 0);
  EXPECT_EQ(ImageQuality(grey.data(), 300, 300), 0);
  EXPECT_EQ(ImageQuality(nullptr, 300, 300), 0);
  EXPECT_EQ(ImageQuality(white.data(), 10, 10), 0);
}

TEST(ImageQuality, NoiseIsNotAFinger) {
  std::vector<uint8_t> noise(300 * 300);
  uint32_t state = 12345;
  for (auto& v : noise) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  EXPECT_LT(ImageQuality(noise.data(), 300, 300), 20);
}

TEST(ImageQuality, RealFingersPassTheGate) {
  GrayImage image;
  if (!testing::ReadPgm(testing::RealImagePath(101, 1), image)) GTEST_SKIP() << "development images absent";
  for (int finger : {101, 104, 108}) {
    ASSERT_TRUE(testing::ReadPgm(testing::RealImagePath(finger, 2), image));
    const int q = ImageQuality(image.pixels.data(), image.width, image.height);
    EXPECT_GE(q, 30) << finger;
    EXPECT_LE(q, 100);
  }
}

}  // namespace
}  // namespace kova::engine
