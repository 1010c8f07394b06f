#include "engine/gabor_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova::engine {
namespace {

// Every vector path must give the one-pixel loop's signs bit for bit (that
// loop is compiled with the engine's pinned floating point), for runs of
// every length around the vector widths (the ends are whole vectors whose
// extra lanes are dropped), on responses of either sign.
TEST(BinariseRun, VectorPathsGiveThePixelLoopsResult) {
  constexpr int kStride = 64, kRows = 17;
  uint32_t state = 2024;
  auto next = [&]() { return (state = state * 1664525u + 1013904223u) >> 8; };
  std::vector<float> image(kStride * kRows + kRunOverread);
  for (size_t i = 0; i + kRunOverread < image.size(); ++i) image[i] = static_cast<float>(next() % 256);
  GaborKernel kernel;
  float sum = 0;
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -6; dx <= 6; ++dx) {
      kernel.offsets.push_back(dy * kStride + dx);
      kernel.weights.push_back(static_cast<float>(static_cast<int>(next() % 2001) - 1000) / 997.0f);
      sum += kernel.weights.back();
    }
  kernel.weights.back() -= sum;  // near zero mean: small responses of either sign
  const float* centre = &image[8 * kStride + 6];
  for (int count = 1; count <= 40; ++count) {
    std::vector<uint8_t> expected(count, 2);
    BinariseRun(kernel, centre, count, expected.data(), VectorPath::kScalar);
    int ridges = 0;
    for (uint8_t v : expected) ridges += v;
    EXPECT_TRUE(count < 8 || (ridges > 0 && ridges < count)) << count;  // both signs occur
    for (VectorPath path : {VectorPath::kSse2, VectorPath::kAvx2}) {
      if (path == VectorPath::kAvx2 && WidestVectorPath() != VectorPath::kAvx2) continue;
      std::vector<uint8_t> out(count + 1, 2);
      BinariseRun(kernel, centre, count, out.data(), path);
      EXPECT_EQ(out.back(), 2) << "wrote past the run, count " << count;
      out.pop_back();
      EXPECT_EQ(out, expected) << "path " << static_cast<int>(path) << ", count " << count;
    }
  }
}

}  // namespace
}  // namespace kova::engine
