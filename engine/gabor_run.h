// Filtering a run of neighbouring pixels of one row with the same Gabor
// kernel. Every pixel's response is the same sequential sum over the
// kernel's taps in the same order as a one-pixel loop would make it; the
// vector paths only do several pixels at once, one per lane, so the result
// is the same bit for bit on every path and target.
#pragma once

#include <cstdint>
#include <vector>

namespace kova::engine {

struct GaborKernel {
  std::vector<int> offsets;  // relative to the centre pixel, row stride applied
  std::vector<float> weights;
};

enum class VectorPath { kScalar, kSse2, kAvx2 };

// The widest path this processor runs (AVX2 only where the operating system
// saves its registers).
VectorPath WidestVectorPath();

// out[i] = 1 where the response at centre[i] is negative (a dark ridge),
// for i in 0..count-1. The vector paths finish a run with a whole vector:
// centre[i + offset] must be readable for i up to count + kRunOverread - 1.
inline constexpr int kRunOverread = 8;
void BinariseRun(const GaborKernel& kernel, const float* centre, int count, uint8_t* out,
                 VectorPath path = WidestVectorPath());

}  // namespace kova::engine
