/*
 * Checks the observation hook of the extractor and matcher, and the byte that holds an image's
 * ridge period. The first test installs a sink that collects step names, runs extraction and
 * matching, takes the sink out and extracts again to see it stay silent. The installed sink
 * outlasts a single call, so it is removed before the recorder goes out of scope.
 */
#include "engine/transparency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/extractor.h"
#include "engine/matcher.h"
#include "synth/synth.h"
#include "test_images.h"

namespace kova::engine {
namespace {

// Names go into a set, so a step reported several times counts once.
struct Recorder : TransparencySink {
  std::set<std::string> steps;
  size_t minutiae = 0;
  void Bytes(std::string_view step, const Grid<uint8_t>&) override { steps.insert(std::string(step)); }
  void Floats(std::string_view step, const Grid<float>&) override { steps.insert(std::string(step)); }
  void Minutiae(std::string_view step, const std::vector<Minutia>& m) override {
    steps.insert(std::string(step));
    // The exact comparison keeps the count of "minutiae.raw" out.
    if (step == "minutiae") minutiae = m.size();
  }
  void Pairing(std::string_view step, const std::vector<std::pair<int, int>>&) override { steps.insert(std::string(step)); }
  void Value(std::string_view step, double) override { steps.insert(std::string(step)); }
};

TEST(Transparency, OffByDefaultAndSeesEveryStepWhenOn) {
  EXPECT_EQ(CurrentTransparencySink(), nullptr);
  const GrayImage image = testing::SyntheticImage(2, 1);
  Recorder recorder;
  // The setter hands back the sink it replaces: null here, the recorder on removal.
  EXPECT_EQ(SetTransparencySink(&recorder), nullptr);
  const Features features = Extract(image);
  Match(Prepare(features), Prepare(features));
  EXPECT_EQ(SetTransparencySink(nullptr), &recorder);
  for (const char* step : {"blocks.foreground", "blocks.orientation", "binary", "skeleton", "minutiae.raw", "minutiae",
                           "pairing", "score.raw", "score"})
    EXPECT_TRUE(recorder.steps.count(step)) << step;
  EXPECT_EQ(recorder.minutiae, features.minutiae.size());
  // Off again: nothing more arrives.
  recorder.steps.clear();
  Extract(image);
  EXPECT_TRUE(recorder.steps.empty());
}

}  // namespace
}  // namespace kova::engine

namespace kova::engine {
namespace {

TEST(ImageStatistic, StaysCloseAcrossImpressionsOfOneFinger) {
  for (uint32_t finger : {1u, 6u}) {
    int low = 255, high = 0;
    for (uint32_t impression = 1; impression <= 4; ++impression) {
      const GrayImage image = testing::SyntheticImage(finger, impression);
      const int stat = Extract(image).ridgePeriod;
      EXPECT_GT(stat, 0);
      low = std::min(low, stat);
      high = std::max(high, stat);
    }
    // Within one pixel of ridge period (16 steps).
    EXPECT_LE(high - low, 16) << "finger " << finger;
  }
  // At 16 steps a pixel, 96 for 9.0 puts zero at 3.0 pixels, (9 - 3) * 16; 2.0 lies below that and
  // 40.0 would give 592, so the ends of the byte are expected.
  EXPECT_EQ(RidgePeriodByte(9.0), 96);
  EXPECT_EQ(RidgePeriodByte(2.0), 0);
  EXPECT_EQ(RidgePeriodByte(40.0), 255);
}

}  // namespace
}  // namespace kova::engine
