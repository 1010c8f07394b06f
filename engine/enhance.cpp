#include "engine/enhance.h"

#include <algorithm>
#include <vector>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kSide = 2 * p::kGaborRadius + 1;
constexpr int kPeriods = static_cast<int>((p::kMaxRidgePeriod - p::kMinRidgePeriod) / p::kGaborPeriodStep) + 1;

struct Kernel {
  std::vector<int> offsets;  // relative to the centre pixel, row stride applied
  std::vector<float> weights;
};

// The bank: kGaborOrientations x kPeriods zero-mean even Gabor kernels.
std::vector<Kernel> BuildBank(int stride) {
  std::vector<Kernel> bank(p::kGaborOrientations * kPeriods);
  for (int o = 0; o < p::kGaborOrientations; ++o) {
    const double theta = kPi * o / p::kGaborOrientations;  // ridge direction
    const double tx = Cos(theta), ty = Sin(theta);
    for (int f = 0; f < kPeriods; ++f) {
      const double period = p::kMinRidgePeriod + f * p::kGaborPeriodStep;
      // Narrow across the ridges, so that endings and forks keep their
      // place; longer along them, which bridges noise and pores.
      const double sigma = std::min(p::kGaborMaxSigma, p::kGaborSigmaFactor * period);
      const double sigmaAlong = sigma * p::kGaborAlongFactor;
      std::vector<double> raw(kSide * kSide), gauss(kSide * kSide);
      double sum = 0, envelope = 0;
      for (int dy = -p::kGaborRadius; dy <= p::kGaborRadius; ++dy)
        for (int dx = -p::kGaborRadius; dx <= p::kGaborRadius; ++dx) {
          const double along = dx * tx + dy * ty;
          const double across = -dx * ty + dy * tx;
          const double g =
              Exp(-(along * along) / (2 * sigmaAlong * sigmaAlong) - (across * across) / (2 * sigma * sigma));
          const double w = g * Cos(kTwoPi * across / period);
          raw[(dy + p::kGaborRadius) * kSide + dx + p::kGaborRadius] = w;
          gauss[(dy + p::kGaborRadius) * kSide + dx + p::kGaborRadius] = g;
          sum += w;
          envelope += g;
        }
      Kernel& k = bank[o * kPeriods + f];
      for (int dy = -p::kGaborRadius; dy <= p::kGaborRadius; ++dy)
        for (int dx = -p::kGaborRadius; dx <= p::kGaborRadius; ++dx) {
          const int i = (dy + p::kGaborRadius) * kSide + dx + p::kGaborRadius;
          // Remove the mean in proportion to the envelope: zero response to flat grey.
          const double w = raw[i] - sum * gauss[i] / envelope;
          if (w > 1e-3 || w < -1e-3) {
            k.offsets.push_back(dy * stride + dx);
            k.weights.push_back(static_cast<float>(w));
          }
        }
    }
  }
  return bank;
}

}  // namespace

Grid<uint8_t> PixelMask(const BlockMap& blocks, int width, int height, int erodeBlocks) {
  Grid<uint8_t> eroded = blocks.foreground;
  for (int pass = 0; pass < erodeBlocks; ++pass) {
    Grid<uint8_t> next = eroded;
    for (int by = 0; by < eroded.height; ++by)
      for (int bx = 0; bx < eroded.width; ++bx) {
        if (!eroded.at(bx, by)) continue;
        for (int d = 0; d < 4; ++d) {
          const int nx = bx + (d == 0) - (d == 1), ny = by + (d == 2) - (d == 3);
          if (!eroded.inside(nx, ny) || !eroded.at(nx, ny)) next.at(bx, by) = 0;
        }
      }
    eroded = std::move(next);
  }
  // Filled by block spans: the per-pixel lookup was a noticeable share of extraction.
  Grid<uint8_t> mask(width, height);
  const int bs = blocks.blockSize;
  for (int y = 0; y < height; ++y)
    for (int bx = 0; bx * bs < width; ++bx)
      if (eroded.at(bx, y / bs)) std::fill_n(&mask.at(bx * bs, y), std::min(bs, width - bx * bs), uint8_t{1});
  return mask;
}

Grid<uint8_t> EnhanceAndBinarise(const GrayImage& image, const BlockMap& blocks, const Grid<uint8_t>& mask) {
  const int w = image.width, h = image.height;
  static thread_local std::vector<Kernel> bank;
  static thread_local int bankStride = -1;
  if (bankStride != w) bank = BuildBank(w), bankStride = w;
  // Per-pixel orientation: doubled-angle interpolation between block centres.
  const int bs = blocks.blockSize;
  Grid<float> c2(blocks.width(), blocks.height()), s2(blocks.width(), blocks.height());
  for (int i = 0; i < static_cast<int>(c2.cells.size()); ++i) {
    c2.cells[i] = static_cast<float>(Cos(2.0 * blocks.orientation.cells[i]));
    s2.cells[i] = static_cast<float>(Sin(2.0 * blocks.orientation.cells[i]));
  }
  std::vector<float> centred(image.pixels.size());
  for (size_t i = 0; i < centred.size(); ++i) centred[i] = image.pixels[i];
  Grid<uint8_t> binary(w, h);
  const int r = p::kGaborRadius;
  for (int y = r; y < h - r; ++y) {
    for (int x = r; x < w - r; ++x) {
      if (!mask.at(x, y)) continue;
      const double fx = std::clamp((x - bs / 2.0) / bs, 0.0, blocks.width() - 1.0);
      const double fy = std::clamp((y - bs / 2.0) / bs, 0.0, blocks.height() - 1.0);
      const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
      const int x1 = std::min(x0 + 1, blocks.width() - 1), y1 = std::min(y0 + 1, blocks.height() - 1);
      const double ax = fx - x0, ay = fy - y0;
      const double vc = (1 - ay) * ((1 - ax) * c2.at(x0, y0) + ax * c2.at(x1, y0)) +
                        ay * ((1 - ax) * c2.at(x0, y1) + ax * c2.at(x1, y1));
      const double vs = (1 - ay) * ((1 - ax) * s2.at(x0, y0) + ax * s2.at(x1, y0)) +
                        ay * ((1 - ax) * s2.at(x0, y1) + ax * s2.at(x1, y1));
      double theta = 0.5 * Atan2(vs, vc);
      if (theta < 0) theta += kPi;
      int o = static_cast<int>(theta / kPi * p::kGaborOrientations + 0.5) % p::kGaborOrientations;
      const double period = blocks.period.at(x / bs, y / bs);
      const int f = std::clamp(static_cast<int>((period - p::kMinRidgePeriod) / p::kGaborPeriodStep + 0.5), 0, kPeriods - 1);
      const Kernel& k = bank[o * kPeriods + f];
      const float* centre = &centred[static_cast<size_t>(y) * w + x];
      float response = 0;
      const size_t n = k.offsets.size();
      for (size_t i = 0; i < n; ++i) response += k.weights[i] * centre[k.offsets[i]];
      // Ridges are dark: a negative response to the cosine is a ridge.
      binary.at(x, y) = response < 0;
    }
  }
  return binary;
}

}  // namespace kova::engine
