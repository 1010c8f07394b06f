#include "engine/enhance.h"

#include <algorithm>
#include <vector>

#include "engine/fixed_math.h"
#include "engine/gabor_run.h"
#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kSide = 2 * p::kGaborRadius + 1;
constexpr int kPeriods = static_cast<int>((p::kMaxRidgePeriod - p::kMinRidgePeriod) / p::kGaborPeriodStep) + 1;

// A bank: kGaborOrientations x kPeriods zero-mean even Gabor kernels, their
// envelope at most maxSigma across the ridges.
std::vector<GaborKernel> BuildBank(int stride, double maxSigma) {
  std::vector<GaborKernel> bank(p::kGaborOrientations * kPeriods);
  for (int o = 0; o < p::kGaborOrientations; ++o) {
    const double theta = kPi * o / p::kGaborOrientations;  // ridge direction
    const double tx = Cos(theta), ty = Sin(theta);
    for (int f = 0; f < kPeriods; ++f) {
      const double period = p::kMinRidgePeriod + f * p::kGaborPeriodStep;
      // Narrow across the ridges, so that endings and forks keep their
      // place; longer along them, which bridges noise and pores.
      const double sigma = std::min(maxSigma, p::kGaborSigmaFactor * period);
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
      GaborKernel& k = bank[o * kPeriods + f];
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

// The bank orientation of a doubled-angle vector (vc, vs): the index that
// round(0.5 * Atan2(vs, vc) / pi * N) mod N gives. The orientation field is
// smooth, so most pixels lie in the previous pixel's sector or next to it;
// that is tested with two cross products against a sector's boundary
// directions, and a pixel closer than 1e-6 rad to a boundary (Atan2 is
// exact to 1e-9) takes the full computation. Either way the index is the same.
class OrientationIndexer {
 public:
  OrientationIndexer() {
    for (int k = 0; k < p::kGaborOrientations; ++k) {
      const double beta = kTwoPi * (k + 0.5) / p::kGaborOrientations;  // between sectors k and k + 1
      cosBoundary_[k] = Cos(beta);
      sinBoundary_[k] = Sin(beta);
    }
  }

  int operator()(double vc, double vs) {
    const double r2 = vc * vc + vs * vs;
    if (r2 > kTiny) {
      const double margin = kMarginSquared * r2;
      // The previous pixel's sector, then its two neighbours.
      for (int step : {0, 1, p::kGaborOrientations - 1}) {
        const int o = (last_ + step) % p::kGaborOrientations;
        const int low = o == 0 ? p::kGaborOrientations - 1 : o - 1;
        const double above = cosBoundary_[low] * vs - sinBoundary_[low] * vc;  // > 0: counter-clockwise of it
        const double below = cosBoundary_[o] * vs - sinBoundary_[o] * vc;      // < 0: clockwise of it
        if (above > 0 && below < 0 && above * above > margin && below * below > margin) return last_ = o;
      }
    }
    double theta = 0.5 * Atan2(vs, vc);
    if (theta < 0) theta += kPi;
    last_ = static_cast<int>(theta / kPi * p::kGaborOrientations + 0.5) % p::kGaborOrientations;
    return last_;
  }

 private:
  static constexpr double kMarginSquared = 1e-12;  // (1e-6 rad)^2, as |v|^2 sin^2
  static constexpr double kTiny = 1e-200;          // keeps the squares clear of underflow
  double cosBoundary_[p::kGaborOrientations];
  double sinBoundary_[p::kGaborOrientations];
  int last_ = 0;
};

// Kernel offsets carry the row stride: a bank is rebuilt when the width changes.
struct BankCache {
  std::vector<GaborKernel> bank;
  int stride = -1;
  const std::vector<GaborKernel>& For(int width, double maxSigma) {
    if (stride != width) bank = BuildBank(width, maxSigma), stride = width;
    return bank;
  }
};

// Filters the pixels of `mask` (of the flagged blocks only, when given) with
// the bank's kernel for their orientation and period, into `binary`.
void Filter(const GrayImage& image, const BlockMap& blocks, const Grid<uint8_t>& mask,
            const std::vector<GaborKernel>& bank, const Grid<uint8_t>* onlyBlocks, Grid<uint8_t>& binary) {
  const int w = image.width, h = image.height;
  // Per-pixel orientation: doubled-angle interpolation between block centres.
  const int bs = blocks.blockSize;
  Grid<float> c2(blocks.width(), blocks.height()), s2(blocks.width(), blocks.height());
  for (int i = 0; i < static_cast<int>(c2.cells.size()); ++i) {
    c2.cells[i] = static_cast<float>(Cos(2.0 * blocks.orientation.cells[i]));
    s2.cells[i] = static_cast<float>(Sin(2.0 * blocks.orientation.cells[i]));
  }
  // Padded for the whole vectors that end a run (they read past the last row).
  std::vector<float> centred(image.pixels.size() + kRunOverread);
  for (size_t i = 0; i < image.pixels.size(); ++i) centred[i] = image.pixels[i];
  // The horizontal interpolation terms depend on the column only.
  std::vector<int> column0(w), column1(w);
  std::vector<double> weight1(w);
  for (int x = 0; x < w; ++x) {
    const double fx = std::clamp((x - bs / 2.0) / bs, 0.0, blocks.width() - 1.0);
    column0[x] = static_cast<int>(fx);
    column1[x] = std::min(column0[x] + 1, blocks.width() - 1);
    weight1[x] = fx - column0[x];
  }
  std::vector<int> kernelOf(w);  // bank index per pixel of the row, -1 outside the mask
  OrientationIndexer orientationIndex;
  const int r = p::kGaborRadius;
  // The columns to filter in each row of blocks: all, or from the first
  // flagged block to the last (none when first > last).
  std::vector<int> first(blocks.height(), r), last(blocks.height(), w - r);
  if (onlyBlocks)
    for (int by = 0; by < blocks.height(); ++by) {
      first[by] = w, last[by] = 0;
      for (int bx = 0; bx < blocks.width(); ++bx)
        if (onlyBlocks->at(bx, by)) first[by] = std::min(first[by], std::max(r, bx * bs)), last[by] = std::min(w - r, (bx + 1) * bs);
    }
  for (int y = r; y < h - r; ++y) {
    const int from = first[y / bs], to = last[y / bs];
    if (from >= to) continue;
    const double fy = std::clamp((y - bs / 2.0) / bs, 0.0, blocks.height() - 1.0);
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, blocks.height() - 1);
    const double ay = fy - y0;
    for (int x = from; x < to; ++x) {
      kernelOf[x] = -1;
      if (!mask.at(x, y) || (onlyBlocks && !onlyBlocks->at(x / bs, y / bs))) continue;
      const int x0 = column0[x], x1 = column1[x];
      const double ax = weight1[x];
      const double vc = (1 - ay) * ((1 - ax) * c2.at(x0, y0) + ax * c2.at(x1, y0)) +
                        ay * ((1 - ax) * c2.at(x0, y1) + ax * c2.at(x1, y1));
      const double vs = (1 - ay) * ((1 - ax) * s2.at(x0, y0) + ax * s2.at(x1, y0)) +
                        ay * ((1 - ax) * s2.at(x0, y1) + ax * s2.at(x1, y1));
      const int o = orientationIndex(vc, vs);
      const double period = blocks.period.at(x / bs, y / bs);
      const int f = std::clamp(static_cast<int>((period - p::kMinRidgePeriod) / p::kGaborPeriodStep + 0.5), 0, kPeriods - 1);
      kernelOf[x] = o * kPeriods + f;
    }
    // Runs of neighbours with the same kernel are filtered together.
    // Ridges are dark: a negative response to the cosine is a ridge.
    const float* row = &centred[static_cast<size_t>(y) * w];
    uint8_t* out = &binary.at(0, y);
    for (int x = from; x < to;) {
      const int k = kernelOf[x];
      int end = x + 1;
      while (end < to && kernelOf[end] == k) ++end;
      if (k >= 0) BinariseRun(bank[k], row + x, end - x, out + x);
      x = end;
    }
  }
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
  static thread_local BankCache narrow;
  Grid<uint8_t> binary(image.width, image.height);
  Filter(image, blocks, mask, narrow.For(image.width, p::kGaborMaxSigma), nullptr, binary);
  return binary;
}

void EnhanceWider(const GrayImage& image, const BlockMap& blocks, const Grid<uint8_t>& mask,
                  const Grid<uint8_t>& wideBlocks, Grid<uint8_t>& binary) {
  static thread_local BankCache wide;
  Filter(image, blocks, mask, wide.For(image.width, p::kGaborWideMaxSigma), &wideBlocks, binary);
}

}  // namespace kova::engine
