/*
 * Checks the image quality score from both ends: inputs without a usable print must score at or
 * near 0, and good captures must reach exactly 100. One synthetic impression is then degraded by
 * smaller contact, noise, blur or reduced contrast, with an upper bound for each result. Further
 * tests read stored captures and compare whole fingers by their mean score. The synthetic tests
 * use fixed seeds and impression numbers, so their inputs repeat from run to run.
 */
#include "engine/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "synth/synth.h"
#include "test_images.h"

namespace kova::engine {
namespace {

using Pixels = std::vector<uint8_t>;

int QualityOf(const Pixels& pixels, int width, int height) { return ImageQuality(pixels.data(), width, height); }

TEST(ImageQuality, BlankAndDegenerateImagesScoreZero) {
  Pixels white(300 * 300, 255), grey(300 * 300, 128);
  EXPECT_EQ(QualityOf(white, 300, 300), 0);
  EXPECT_EQ(QualityOf(grey, 300, 300), 0);
  EXPECT_EQ(ImageQuality(nullptr, 300, 300), 0);
  EXPECT_EQ(QualityOf(white, 10, 10), 0);
}

TEST(ImageQuality, NoiseIsNotAFinger) {
  Pixels noise(300 * 300);
  uint32_t state = 12345;
  // Unsigned overflow wraps, which is the generator's modulus. The top byte is taken because the
  // low bits of such a generator repeat after short cycles.
  for (auto& v : noise) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  EXPECT_LT(QualityOf(noise, 300, 300), 20);
}

// Clean, well-placed synthetic impressions are what a gate of 100 must let
// through: every factor of the measure reaches 1.
TEST(ImageQuality, GoodCapturesSaturate) {
  for (uint32_t finger : {2u, 3u, 5u, 8u}) {
    const GrayImage image = testing::SyntheticImage(finger, 0);
    const QualityFactors f = QualityFactorsFromBlocks(AnalyseBlocks(image));
    EXPECT_EQ(f.quality, 100) << finger;
    // Exact comparison: a factor that only approaches 1.0 fails, even if the score rounds to 100.
    EXPECT_EQ(f.area, 1.0) << finger;
    EXPECT_EQ(f.flow, 1.0) << finger;
    EXPECT_EQ(f.periods, 1.0) << finger;
    EXPECT_EQ(QualityOf(image.pixels, image.width, image.height), 100) << finger;
  }
}

// The same good capture, made deficient in one respect at a time.
TEST(ImageQuality, DeficientCapturesReadClearlyLower) {
  const synth::Impression imp = synth::MakeImpression(3, 0);
  const int w = imp.width, h = imp.height;
  // Stops here if the starting image is not at 100, since the upper bounds below would then prove
  // little about each deficiency.
  ASSERT_EQ(QualityOf(imp.pixels, w, h), 100);

  // The side must not exceed either dimension, or the indices leave the image. With w = 300, side
  // 96 keeps columns 102 to 197.
  auto contact = [&](int side) {  // only a central square touches the platen
    Pixels out(imp.pixels.size(), 255);
    for (int y = (h - side) / 2; y < (h + side) / 2; ++y)
      for (int x = (w - side) / 2; x < (w + side) / 2; ++x) out[y * w + x] = imp.pixels[y * w + x];
    return out;
  };
  auto noisy = [&](int amplitude) {  // uniform noise of +-amplitude grey levels
    Pixels out = imp.pixels;
    uint32_t state = 99;
    for (auto& v : out) {
      state = state * 1103515245u + 12345u;
      // For amplitude 140 the remainder is 0 to 280, so n is -140 to 140. The cast comes before
      // the subtraction, which would wrap in unsigned arithmetic.
      const int n = static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude;
      v = static_cast<uint8_t>(std::clamp(v + n, 0, 255));
    }
    return out;
  };
  auto blurred = [&](int radius, int passes) {  // separable box blur
    Pixels out = imp.pixels, rows(out.size());
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int sum = 0;
          // Clamping repeats the border pixel, so the divisor holds at the edges too: with radius
          // 3 at x = 0, column 0 counts four times and columns 1 to 3 once each.
          for (int k = -radius; k <= radius; ++k) sum += out[y * w + std::clamp(x + k, 0, w - 1)];
          rows[y * w + x] = static_cast<uint8_t>(sum / (2 * radius + 1));
        }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int sum = 0;
          // Reads the finished horizontal pass from rows, so out can be overwritten in place and
          // feed the next pass.
          for (int k = -radius; k <= radius; ++k) sum += rows[std::clamp(y + k, 0, h - 1) * w + x];
          out[y * w + x] = static_cast<uint8_t>(sum / (2 * radius + 1));
        }
    }
    return out;
  };
  auto faint = [&](int divisor) {  // ridges pressed lightly: contrast / divisor
    Pixels out = imp.pixels;
    // White stays 255; with divisor 8, black becomes 255 - 31 = 224.
    for (auto& v : out) v = static_cast<uint8_t>(255 - (255 - v) / divisor);
    return out;
  };
  const struct {
    const char* what;
    Pixels pixels;
    int atMost;
  } cases[] = {
      {"contact 160 x 160 px", contact(160), 65},
      {"contact 128 x 128 px", contact(128), 45},
      {"contact 96 x 96 px", contact(96), 25},
      {"noise +-140", noisy(140), 85},
      {"blur 7 x 7, three passes", blurred(3, 3), 10},
      {"contrast / 8", faint(8), 0},
  };
  for (const auto& c : cases) EXPECT_LE(QualityOf(c.pixels, w, h), c.atMost) << c.what;
  // Smaller contact reads lower.
  EXPECT_LT(QualityOf(contact(96), w, h), QualityOf(contact(128), w, h));
  EXPECT_LT(QualityOf(contact(128), w, h), QualityOf(contact(160), w, h));
}

double MeanQualityOfFinger(int finger) {
  double sum = 0;
  for (int impression = 1; impression <= 8; ++impression) {
    GrayImage image;
    // A failed read fails the test but does not stop the loop, as ASSERT_TRUE cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(testing::ReadPgm(testing::RealImagePath(finger, impression), image));
    sum += ImageQuality(image.pixels.data(), image.width, image.height);
  }
  return sum / 8;
}

TEST(ImageQuality, RealFingersInOrder) {
  GrayImage image;
  // Only this first image decides on skipping; if it is present, another missing one fails the
  // test.
  if (!testing::ReadPgm(testing::RealImagePath(101, 1), image)) GTEST_SKIP() << "development images absent";
  // Clean, well-placed captures saturate.
  for (const auto& [finger, impression] : {std::pair{102, 1}, {104, 2}, {105, 1}, {106, 1}, {106, 5}}) {
    ASSERT_TRUE(testing::ReadPgm(testing::RealImagePath(finger, impression), image));
    EXPECT_EQ(ImageQuality(image.pixels.data(), image.width, image.height), 100) << finger << "_" << impression;
  }
  // A smeared capture (101_4) and a dry, dotted one (109_6) read low.
  for (const auto& [finger, impression] : {std::pair{101, 4}, {109, 6}}) {
    ASSERT_TRUE(testing::ReadPgm(testing::RealImagePath(finger, impression), image));
    EXPECT_LT(ImageQuality(image.pixels.data(), image.width, image.height), 40) << finger << "_" << impression;
  }
  // The dry, dotted fingers stay below the clean ones.
  const double dry = std::max(MeanQualityOfFinger(109), MeanQualityOfFinger(110));
  // The better of the two dry means must trail each clean mean by more than 20 points: 50 against
  // 70 fails.
  for (int clean : {102, 104, 105, 106, 108}) EXPECT_LT(dry + 20, MeanQualityOfFinger(clean)) << clean;
}

}  // namespace
}  // namespace kova::engine
