// Rendering one touch: the master's ridges sampled through the inverse map,
// inked according to pressure (ridge thickness) and dryness (broken ridges),
// faded at the edge of the pressed area, then blurred and noised like a
// sensor image on its background.
#include <algorithm>
#include <cmath>

#include "synth/impression_model.h"

namespace kova::synth {
namespace {

// Also the node spacing that RenderImpression divides by: pixel x = 6 lies in cell 1 at fraction
// 0.5, halfway between the nodes at 4 and 8.
constexpr int kGridStep = 4;  // the inverse map is solved on this grid and interpolated
constexpr int kMinutiaMargin = 10;
constexpr double kEdgeFade = 14;  // px over which a print fades at the finger's outline

// Cubic step from 0 at e0 to 1 at e1, flat at both ends so fades show no visible crease. The two
// edges must differ, since their difference is the divisor. Smooth(0, 14, 7) has t = 0.5 and gives
// 0.5; at 3.5, t = 0.25 gives about 0.16.
double Smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Bilinear sample of the ridge map. The upper bound stops just short of the last column and row
// because the right and lower neighbours are read too: x = 378.9 uses columns 378 and 379. Points
// off the canvas give 0, midway between valley and ridge.
double SampleRidge(const MasterFinger& m, double x, double y) {
  if (x < 0 || y < 0 || x > kMasterWidth - 1.001 || y > kMasterHeight - 1.001) return 0.0;
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const double fx = x - x0, fy = y - y0;
  const size_t i = static_cast<size_t>(y0) * kMasterWidth + x0;
  const auto& f = m.ridge;
  return (f[i] * (1 - fx) + f[i + 1] * fx) * (1 - fy) +
         (f[i + kMasterWidth] * (1 - fx) + f[i + kMasterWidth + 1] * fx) * fy;
}

bool InMask(const MasterFinger& m, double x, double y) {
  const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
  if (ix < 0 || iy < 0 || ix >= kMasterWidth || iy >= kMasterHeight) return false;
  return m.mask[static_cast<size_t>(iy) * kMasterWidth + ix] != 0;
}

// One 3x3 smoothing pass split into a row pass and a column pass. The row result goes to t so that
// no pixel reads an already blurred neighbour. The weights sum to 1, which leaves flat areas at
// their grey level, and border pixels stand in for their missing neighbours.
void Blur(std::vector<float>* image, int w, int h) {
  std::vector<float> t(image->size());
  const auto& in = *image;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int xl = std::max(0, x - 1), xr = std::min(w - 1, x + 1);
      const size_t r = static_cast<size_t>(y) * w;
      t[r + x] = 0.25f * in[r + xl] + 0.5f * in[r + x] + 0.25f * in[r + xr];
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int yu = std::max(0, y - 1), yd = std::min(h - 1, y + 1);
      (*image)[static_cast<size_t>(y) * w + x] = 0.25f * t[static_cast<size_t>(yu) * w + x] +
                                                 0.5f * t[static_cast<size_t>(y) * w + x] +
                                                 0.25f * t[static_cast<size_t>(yd) * w + x];
    }
}

// Image y grows downwards, hence the negated dy: (0, -1) points up and gives 90. The second wrap
// matters for a tiny negative angle, where adding 360 can round to exactly 360 and leave the range
// [0, 360).
double IsoAngle(double dx, double dy) {
  double a = std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846;
  if (a < 0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  return a;
}

}  // namespace

// All random values continue the touch's own generator, so the order of the draws is part of the
// result: adding or moving one changes every later value for the same finger and impression.
Impression RenderImpression(const MasterFinger& master, TouchModel& touch) {
  const int w = kImpressionWidth, h = kImpressionHeight;
  Random& random = touch.random();
  // Pressure: a positive level thins the ridges (light, dry touch), a
  // negative one thickens and merges them (heavy, wet touch).
  const double level = random.Uniform(-0.3, 0.35);
  // The negative third of the range is cut to 0, so about one touch in three has no dry breaks.
  const double dryness = std::max(0.0, random.Uniform(-0.4, 0.8));
  const double background = random.Uniform(205, 245);
  const double contrast = random.Uniform(150, 215);
  const double noiseSigma = random.Uniform(3, 11);
  const int blurPasses = static_cast<int>(random.Uniform(1, 3));
  CoarseNoise dryField(random, w, h, 10);
  CoarseNoise inkField(random, w, h, 60);

  // Each pixel reads the node to its right and the one below as well, so the grid must reach past
  // the last pixel. With w = 300 there are 77 columns; x = 299 lies in cell 74 and reads nodes 74
  // and 75.
  const int gw = w / kGridStep + 2, gh = h / kGridStep + 2;
  std::vector<double> gridX(static_cast<size_t>(gw) * gh), gridY(gridX.size());
  for (int gy = 0; gy < gh; ++gy)
    for (int gx = 0; gx < gw; ++gx)
      touch.Inverse(gx * kGridStep, gy * kGridStep, &gridX[static_cast<size_t>(gy) * gw + gx],
                    &gridY[static_cast<size_t>(gy) * gw + gx]);

  std::vector<float> image(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int gx = x / kGridStep, gy = y / kGridStep;
      const double fx = static_cast<double>(x % kGridStep) / kGridStep;
      const double fy = static_cast<double>(y % kGridStep) / kGridStep;
      const size_t g = static_cast<size_t>(gy) * gw + gx;
      const double px = (gridX[g] * (1 - fx) + gridX[g + 1] * fx) * (1 - fy) +
                        (gridX[g + gw] * (1 - fx) + gridX[g + gw + 1] * fx) * fy;
      const double py = (gridY[g] * (1 - fx) + gridY[g + 1] * fx) * (1 - fy) +
                        (gridY[g + gw] * (1 - fx) + gridY[g + gw + 1] * fx) * fy;
      double value = background;
      // Pressure and the outline fade multiply, so either can remove the print. A point 7 px
      // inside the outline keeps half of its contact; one outside the mask stays plain background.
      const double contact =
          InMask(master, px, py) ? touch.Contact(x, y) * Smooth(0, kEdgeFade, FingerEdgeDistance(master, px, py)) : 0.0;
      if (contact > 0) {
        // Only the positive half of the dry field counts, so dryness can remove ink but not add
        // it. Dryness 0.5 where the field is 0.5 raises the level by 0.3.
        const double localLevel = level + dryness * std::max(0.0, dryField.At(x, y)) * 1.2;
        // The level moves the ridge threshold: at 0.3 a ridge value of 0.3 gets half ink, 0.6 or
        // more full ink, and 0 none.
        const double ink = Smooth(-0.3, 0.3, SampleRidge(master, px, py) - localLevel);
        const double strength = contrast * (0.85 + 0.15 * inkField.At(x, y));
        // The last term darkens valleys too wherever the skin touches, by up to 12 grey levels.
        value = background - ink * strength * contact - 12 * contact;
      }
      image[static_cast<size_t>(y) * w + x] = static_cast<float>(value);
    }
  }
  // Blurring comes before the noise, which therefore stays sharp from pixel to pixel.
  for (int i = 0; i < blurPasses; ++i) Blur(&image, w, h);

  Impression out;
  out.width = w, out.height = h, out.pattern = master.pattern;
  out.pixels.resize(image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    const double v = image[i] + noiseSigma * random.Gaussian();
    // Clamp before narrowing, or a bright pixel such as 260 would wrap round to 4.
    out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }

  for (const Minutia& m : master.minutiae) {
    double qx, qy;
    touch.Forward(m.x, m.y, &qx, &qy);
    if (qx < kMinutiaMargin || qy < kMinutiaMargin || qx > w - 1 - kMinutiaMargin || qy > h - 1 - kMinutiaMargin)
      continue;
    if (touch.Contact(qx, qy) < 0.999) continue;
    // The direction through the map's local derivative.
    const double a = m.angle * 3.14159265358979323846 / 180;
    double tx, ty;
    // Maps a second point 3 px along the minutia's direction, so rotation and local stretch both
    // turn the angle. The sine is subtracted because angles run counter-clockwise while y runs
    // down. The difference uses the unrounded qx and qy; rounding first would disturb the angle
    // over so short a step.
    touch.Forward(m.x + 3 * std::cos(a), m.y - 3 * std::sin(a), &tx, &ty);
    out.minutiae.push_back({static_cast<int32_t>(std::lround(qx)), static_cast<int32_t>(std::lround(qy)),
                            IsoAngle(tx - qx, ty - qy), m.type});
  }
  return out;
}

}  // namespace kova::synth
