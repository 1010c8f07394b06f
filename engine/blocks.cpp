/*
 * Measures an image block by block and returns the results as one BlockMap, whose grids hold one
 * cell per block. AnalyseBlocks sizes the grids and runs the steps in an order that matters: the
 * period is sampled across the orientation found just before it, and the foreground mask needs
 * both the deviation and the coherence. Gaps in the period grid are filled last, from the blocks
 * that could be measured. The steps pass data to each other only through the map.
 */
#include "engine/blocks.h"

#include <algorithm>
#include <array>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kBinomial[5] = {1, 4, 6, 4, 1};

void Statistics(const GrayImage& image, BlockMap& map) {
  const int bs = map.blockSize;
  for (int by = 0; by < map.height(); ++by) {
    for (int bx = 0; bx < map.width(); ++bx) {
      std::array<int, 256> histogram{};
      int64_t sum = 0, sum2 = 0;
      int n = 0;
      for (int y = by * bs; y < std::min(image.height, (by + 1) * bs); ++y) {
        for (int x = bx * bs; x < std::min(image.width, (bx + 1) * bs); ++x) {
          const int v = image.at(x, y);
          ++histogram[v];
          sum += v;
          sum2 += v * v;
          ++n;
        }
      }
      // The grid size is rounded up from the image size, so even an edge block holds at least one
      // pixel and n is not zero.
      const double mean = static_cast<double>(sum) / n;
      const double variance = static_cast<double>(sum2) / n - mean * mean;
      // Rounding can push the variance of a flat block slightly below zero, hence the clamp before
      // the root.
      map.stdDev.at(bx, by) = static_cast<float>(Sqrt(std::max(0.0, variance)));
      // Both percentiles come from walking the histogram inwards until a tenth of the pixels has
      // been seen: in a block of 256 pixels the walk stops at the 26th, since 26 * 10 >= 256.
      int low = 0, high = 255, seen = 0;
      for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen * 10 >= n) {
          low = v;
          break;
        }
      }
      seen = 0;
      for (int v = 255; v >= 0; --v) {
        seen += histogram[v];
        if (seen * 10 >= n) {
          high = v;
          break;
        }
      }
      map.contrast.at(bx, by) = static_cast<uint8_t>(std::max(0, high - low));
    }
  }
}

// Separable binomial 1-4-6-4-1 blur, edges clamped. Rows and columns away
// from the edges take their five taps directly (the same integer sums).
GrayImage Blur(const GrayImage& image) {
  const int w = image.width, h = image.height;
  // Row sums stay unscaled (at most 16 * 255 = 4080), so the only rounding happens in the final
  // division by 256 = 16 * 16, where the added 128 is one half.
  std::vector<int> rows(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = &image.pixels[static_cast<size_t>(y) * w];
    int* out = &rows[static_cast<size_t>(y) * w];
    auto clamped = [&](int x) {
      int sum = 0;
      for (int k = -2; k <= 2; ++k) sum += kBinomial[k + 2] * in[std::clamp(x + k, 0, w - 1)];
      return sum;
    };
    // Keeps the two edge loops from overlapping on narrow images: at w = 3 the first does x = 0
    // and 1, the last does x = 2.
    const int inner = std::min(2, w);
    for (int x = 0; x < inner; ++x) out[x] = clamped(x);
    for (int x = 2; x < w - 2; ++x) out[x] = in[x - 2] + 4 * in[x - 1] + 6 * in[x] + 4 * in[x + 1] + in[x + 2];
    for (int x = std::max(inner, w - 2); x < w; ++x) out[x] = clamped(x);
  }
  GrayImage out;
  out.width = w;
  out.height = h;
  out.pixels.resize(rows.size());
  for (int y = 0; y < h; ++y) {
    const int* r[5];
    for (int k = -2; k <= 2; ++k) r[k + 2] = &rows[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w];
    uint8_t* o = &out.pixels[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x)
      o[x] = static_cast<uint8_t>((r[0][x] + 4 * r[1][x] + 6 * r[2][x] + 4 * r[3][x] + r[4][x] + 128) / 256);
  }
  return out;
}

// Structure tensor of Sobel gradients per block, averaged over neighbours,
// then the doubled-angle field smoothed with coherence weights.
void Orientation(const GrayImage& raw, BlockMap& map) {
  // Gradients of a blurred copy: dotted, dry ridges flow again.
  const GrayImage image = Blur(raw);
  const int bs = map.blockSize;
  const int bw = map.width(), bh = map.height();
  Grid<double> gxx(bw, bh), gyy(bw, bh), gxy(bw, bh);
  // The outermost pixels are left out because the 3 x 3 Sobel kernel needs a neighbour on every
  // side.
  for (int y = 1; y < image.height - 1; ++y) {
    const uint8_t* up = &image.pixels[static_cast<size_t>(y - 1) * image.width];
    const uint8_t* mid = up + image.width;
    const uint8_t* down = mid + image.width;
    double* rxx = &gxx.at(0, y / bs);
    double* ryy = &gyy.at(0, y / bs);
    double* rxy = &gxy.at(0, y / bs);
    for (int x = 1; x < image.width - 1; ++x) {
      const int gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      const int b = x / bs;
      // Products are summed rather than the gradients themselves: the two flanks of a ridge have
      // opposite gradients, which would cancel, while their products add up.
      rxx[b] += gx * gx;
      ryy[b] += gy * gy;
      rxy[b] += gx * gy;
    }
  }
  Grid<double> vx(bw, bh), vy(bw, bh), weight(bw, bh);
  const int r = p::kOrientationBlockRadius;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double sxx = 0, syy = 0, sxy = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if (gxx.inside(bx + dx, by + dy)) {
            sxx += gxx.at(bx + dx, by + dy);
            syy += gyy.at(bx + dx, by + dy);
            sxy += gxy.at(bx + dx, by + dy);
          }
      // (a, b) is the summed gradient at twice its angle, so opposite directions coincide. A lone
      // gradient (10, 0) gives a = 100, b = 0 and total 100, a coherence of 1; adding (0, 10)
      // brings a to 0 and the coherence to 0.
      const double a = sxx - syy, b = 2 * sxy;
      const double strength = Sqrt(a * a + b * b);
      const double total = sxx + syy;
      map.coherence.at(bx, by) = total > 0 ? static_cast<float>(strength / total) : 0.0f;
      // The vectors keep their length, so blocks with strong, parallel ridges outweigh faint or
      // confused ones in the smoothing below.
      vx.at(bx, by) = a;
      vy.at(bx, by) = b;
      weight.at(bx, by) = strength;
    }
  }
  // Each pass reads the old field and writes a new one, so the result does not depend on the order
  // of the blocks. The sums need no division, because only the ratio of the two components sets
  // the angle. Coherence is already stored and stays unsmoothed.
  for (int pass = 0; pass < p::kOrientationSmoothingPasses; ++pass) {
    Grid<double> nx(bw, bh), ny(bw, bh);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        double sx = 0, sy = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (vx.inside(bx + dx, by + dy)) {
              const double w = (dx == 0 && dy == 0) ? 2.0 : 1.0;
              sx += w * vx.at(bx + dx, by + dy);
              sy += w * vy.at(bx + dx, by + dy);
            }
        nx.at(bx, by) = sx;
        ny.at(bx, by) = sy;
      }
    vx = std::move(nx);
    vy = std::move(ny);
  }
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      // Gradient direction is half the doubled angle; ridges run across it.
      double theta = 0.5 * Atan2(vy.at(bx, by), vx.at(bx, by)) + kPi / 2;
      // Directions half a turn apart are the same ridge, so pi folds back to 0. Purely horizontal
      // gradients (vx > 0, vy = 0) give pi / 2, which is a vertical ridge.
      if (theta >= kPi) theta -= kPi;
      if (theta < 0) theta += kPi;
      map.orientation.at(bx, by) = static_cast<float>(theta);
    }
}

// Ridge period from the grey-level profile across the ridges: the mean
// spacing of its maxima.
void Period(const GrayImage& image, BlockMap& map) {
  const int bs = map.blockSize;
  const int length = p::kPeriodWindowLength, width = p::kPeriodWindowWidth;
  for (int by = 0; by < map.height(); ++by) {
    for (int bx = 0; bx < map.width(); ++bx) {
      const double theta = map.orientation.at(bx, by);
      const double tx = Cos(theta), ty = Sin(theta);  // along the ridge
      const double nx = -ty, ny = tx;                 // across
      const double cx = bx * bs + bs / 2.0, cy = by * bs + bs / 2.0;
      std::array<double, p::kPeriodWindowLength> profile{};
      bool complete = true;
      // Each profile entry averages samples along the ridge, which evens out pores and noise
      // without blurring the ridges into each other.
      for (int k = 0; k < length && complete; ++k) {
        double sum = 0;
        for (int w = 0; w < width; ++w) {
          const double u = k - length / 2.0 + 0.5, v = w - width / 2.0 + 0.5;
          // The offset turns truncation into rounding down for small negative values: -0.5 becomes
          // 999 - 1000 = -1 and fails the bounds test, where a plain cast would give 0 and pass.
          const int x = static_cast<int>(cx + u * nx + v * tx + 1000.0) - 1000;
          const int y = static_cast<int>(cy + u * ny + v * ty + 1000.0) - 1000;
          if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
            complete = false;
            break;
          }
          sum += image.at(x, y);
        }
        profile[k] = sum / width;
      }
      map.periodValid.at(bx, by) = 0;
      map.period.at(bx, by) = 0;
      // A window that leaves the image gives no measurement; such blocks get their period from
      // FillPeriods.
      if (!complete) continue;
      std::array<double, p::kPeriodWindowLength> smooth{};
      for (int k = 0; k < length; ++k) {
        const double left = profile[k > 0 ? k - 1 : k], right = profile[k < length - 1 ? k + 1 : k];
        smooth[k] = (left + 2 * profile[k] + right) / 4;
      }
      double lowest = smooth[0], highest = smooth[0];
      for (double v : smooth) lowest = std::min(lowest, v), highest = std::max(highest, v);
      const double swing = highest - lowest;
      // A profile that varies by less than 8 grey levels is too flat for its maxima to mean
      // anything.
      if (swing < 8) continue;
      int first = -1, last = -1, peaks = 0;
      for (int k = 1; k < length - 1; ++k) {
        // Strict on the left and not on the right, so a flat top counts once: in 5, 9, 9, 5 only
        // the first 9 is a peak. The height limit skips ripples in the valleys.
        if (smooth[k] > smooth[k - 1] && smooth[k] >= smooth[k + 1] && smooth[k] - lowest > 0.3 * swing) {
          if (first < 0) first = k;
          last = k;
          ++peaks;
        }
      }
      if (peaks < 2) continue;
      // Peaks at 4, 13 and 22 give (22 - 4) / 2 = 9 px. One peak has no spacing, hence the minimum
      // of two above.
      const double period = static_cast<double>(last - first) / (peaks - 1);
      if (period < p::kMinRidgePeriod || period > p::kMaxRidgePeriod) continue;
      map.period.at(bx, by) = static_cast<float>(period);
      map.periodValid.at(bx, by) = 1;
    }
  }
}

// A block must pass both limits: the deviation rejects blank areas, the coherence rejects texture
// without a common direction.
void Foreground(BlockMap& map) {
  const int bw = map.width(), bh = map.height();
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx)
      map.foreground.at(bx, by) = map.stdDev.at(bx, by) >= p::kMinBlockStdDev &&
                                  map.coherence.at(bx, by) >= p::kMinBlockCoherence;
  // Majority vote over 3 x 3 blocks, twice: removes specks, fills holes.
  for (int pass = 0; pass < 2; ++pass) {
    // Votes are written to a separate grid so that each pass counts only the state before it.
    Grid<uint8_t> next(bw, bh);
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        int on = 0, all = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (map.foreground.inside(bx + dx, by + dy)) {
              ++all;
              on += map.foreground.at(bx + dx, by + dy);
            }
        // A tie goes to the background. Only blocks inside the grid vote, so a corner block sees 4
        // and needs 3 of them.
        next.at(bx, by) = 2 * on > all;
      }
    map.foreground = std::move(next);
  }
}

// Unmeasured periods take the mean of measured neighbours, growing outward.
void FillPeriods(BlockMap& map) {
  const int bw = map.width(), bh = map.height();
  double total = 0;
  int count = 0;
  for (int i = 0; i < bw * bh; ++i)
    if (map.periodValid.cells[i]) total += map.period.cells[i], ++count;
  // With nothing measured at all, the default period stands in for the mean.
  const float fallback = count ? static_cast<float>(total / count) : static_cast<float>(p::kDefaultRidgePeriod);
  // Works on a copy, so periodValid goes on marking only the measured blocks after the gaps are
  // filled.
  Grid<uint8_t> known = map.periodValid;
  for (int round = 0; round < 4; ++round) {
    // Blocks filled in this round count as known only from the next one. Each round thus grows one
    // block outward whatever the scan order, up to four blocks from a measurement.
    Grid<uint8_t> next = known;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        if (known.at(bx, by)) continue;
        double sum = 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (known.inside(bx + dx, by + dy) && known.at(bx + dx, by + dy)) sum += map.period.at(bx + dx, by + dy), ++n;
        if (n) map.period.at(bx, by) = static_cast<float>(sum / n), next.at(bx, by) = 1;
      }
    known = std::move(next);
  }
  // Blocks further away than the four rounds reach take the overall mean.
  for (int i = 0; i < bw * bh; ++i)
    if (!known.cells[i]) map.period.cells[i] = fallback;
  // One smoothing pass over the filled field.
  Grid<float> smooth = map.period;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      double sum = 0;
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (map.period.inside(bx + dx, by + dy)) sum += map.period.at(bx + dx, by + dy), ++n;
      smooth.at(bx, by) = static_cast<float>(sum / n);
    }
  // The smoothing also changes measured blocks, so their final period is no longer exactly the
  // measured value.
  map.period = std::move(smooth);
}

}  // namespace

BlockMap AnalyseBlocks(const GrayImage& image) {
  BlockMap map;
  map.blockSize = p::kBlockSize;
  // Rounds up, so a partial block at the edge gets its own cell: 100 px in blocks of 16 make 115 /
  // 16 = 7 blocks, the last 4 px wide.
  const int bw = (image.width + map.blockSize - 1) / map.blockSize;
  const int bh = (image.height + map.blockSize - 1) / map.blockSize;
  map.stdDev = Grid<float>(bw, bh);
  map.contrast = Grid<uint8_t>(bw, bh);
  map.orientation = Grid<float>(bw, bh);
  map.coherence = Grid<float>(bw, bh);
  map.period = Grid<float>(bw, bh);
  map.periodValid = Grid<uint8_t>(bw, bh);
  map.foreground = Grid<uint8_t>(bw, bh);
  // Too small for a single Sobel gradient: the grids are returned at their size with no step run.
  if (image.width < 3 || image.height < 3) return map;
  Statistics(image, map);
  Orientation(image, map);
  Period(image, map);
  Foreground(map);
  FillPeriods(map);
  return map;
}

// Takes the block that contains the pixel, without interpolation; coordinates outside the grid use
// the nearest edge block. The map must have at least one block, or the clamp has no valid range.
float OrientationAt(const BlockMap& blocks, int x, int y) {
  const int bx = std::clamp(x / blocks.blockSize, 0, blocks.width() - 1);
  const int by = std::clamp(y / blocks.blockSize, 0, blocks.height() - 1);
  return blocks.orientation.at(bx, by);
}

}  // namespace kova::engine
