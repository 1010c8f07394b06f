// Master ridges grown from noise by repeated oriented filtering: each pass
// convolves the pattern with a Gabor kernel tuned to the local ridge
// direction and period and squashes the result back into [-1, 1]. After a few
// passes the noise has become a ridge pattern with natural endings and
// bifurcations wherever the field forces ridges to appear or vanish.
#include <algorithm>
#include <cmath>

#include "synth/master.h"
#include "synth/random.h"

namespace kova::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Kernels are 15 x 15, and filtered pixels must keep this distance from the canvas border.
constexpr int kRadius = 7;
constexpr int kSide = 2 * kRadius + 1;
// Half a turn in 36 steps of 5 degrees; a ridge direction repeats after 180 degrees.
constexpr int kAngleBins = 36;
constexpr double kPeriodMin = 7.0, kPeriodStep = 0.5;
constexpr int kPeriodBins = 11;  // 7.0 .. 12.0
constexpr int kPasses = 7;

// Computes every kernel once, 36 * 11 of them with 225 weights each, so that a pixel needs only a
// pointer. The vector keeps its size after construction, which keeps those pointers valid.
struct KernelBank {
  std::vector<float> weights;  // [angle][period][kSide * kSide]
  KernelBank() : weights(static_cast<size_t>(kAngleBins) * kPeriodBins * kSide * kSide) {
    for (int a = 0; a < kAngleBins; ++a) {
      const double theta = a * kPi / kAngleBins;
      // The unit normal of the ridge direction: across is measured along it, along at right angles
      // to it.
      const double nx = -std::sin(theta), ny = std::cos(theta);
      for (int p = 0; p < kPeriodBins; ++p) {
        const double period = kPeriodMin + p * kPeriodStep;
        const double sigmaAcross = 0.45 * period, sigmaAlong = 0.6 * period;
        float* k = Kernel(a, p);
        double sum = 0, weightSum = 0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
          for (int dx = -kRadius; dx <= kRadius; ++dx) {
            const double across = dx * nx + dy * ny;
            const double along = dx * ny - dy * nx;
            const double envelope = std::exp(-across * across / (2 * sigmaAcross * sigmaAcross) -
                                             along * along / (2 * sigmaAlong * sigmaAlong));
            // The cosine rewards a ridge through the centre and, half a period to either side, a
            // valley.
            const double w = envelope * std::cos(2 * kPi * across / period);
            k[(dy + kRadius) * kSide + dx + kRadius] = static_cast<float>(w);
            sum += w;
            weightSum += envelope;
          }
        }
        // No response to a flat area: remove the kernel's mean under its envelope.
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
          for (int dx = -kRadius; dx <= kRadius; ++dx) {
            const double across = dx * nx + dy * ny;
            const double along = dx * ny - dy * nx;
            const double envelope = std::exp(-across * across / (2 * sigmaAcross * sigmaAcross) -
                                             along * along / (2 * sigmaAlong * sigmaAlong));
            // Needs the sums of the finished first loop. With sum 5 and weightSum 50, a tenth of
            // the envelope is subtracted, 5 in total, leaving weights that add up to zero apart
            // from rounding.
            k[(dy + kRadius) * kSide + dx + kRadius] -= static_cast<float>(envelope * sum / weightSum);
          }
        }
      }
    }
  }
  float* Kernel(int a, int p) { return &weights[(static_cast<size_t>(a) * kPeriodBins + p) * kSide * kSide]; }
};

// Built on the first call and shared by all fingers. The language makes concurrent first callers
// wait for the construction, and GrowRidges only reads it afterwards.
KernelBank& Bank() {
  static KernelBank bank;
  return bank;
}

}  // namespace

// Reads the mask, orientation and period, so BuildFields must have run first.
void GrowRidges(uint32_t finger, MasterFinger* m) {
  const int w = kMasterWidth, h = kMasterHeight;
  const size_t n = static_cast<size_t>(w) * h;
  // The active area: the finger and a band around it, so its edge is not cut.
  std::vector<uint8_t> active(n, 0);
  // The box starts inverted, so the first mask pixel sets all four bounds.
  int x0 = w, x1 = 0, y0 = h, y1 = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!m->mask[static_cast<size_t>(y) * w + x]) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  // Widens the box by 12 px but keeps it kRadius from the border; otherwise the filter would read
  // outside the canvas.
  x0 = std::max(kRadius, x0 - 12), x1 = std::min(w - 1 - kRadius, x1 + 12);
  y0 = std::max(kRadius, y0 - 12), y1 = std::min(h - 1 - kRadius, y1 + 12);

  std::vector<const float*> kernel(n, nullptr);
  KernelBank& bank = Bank();
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // Directions just below pi round up to bin 36, which wraps to bin 0: 179 degrees is nearest
      // to 180, the same line as 0.
      const int a = static_cast<int>(std::lround(m->orientation[i] / kPi * kAngleBins)) % kAngleBins;
      const int p = std::clamp(static_cast<int>(std::lround((m->period[i] - kPeriodMin) / kPeriodStep)), 0,
                               kPeriodBins - 1);
      kernel[i] = bank.Kernel(a, p);
    }
  }

  // A stream apart from the one BuildFields uses, so a changed number of draws there leaves this
  // noise as it was.
  Random random(finger, 0, 2);
  std::vector<float> current(n, 0.0f), next(n, 0.0f);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) current[static_cast<size_t>(y) * w + x] = static_cast<float>(random.Gaussian());

  // Results collect in next while current stays untouched, so each pixel sees its neighbours from
  // the same pass.
  for (int pass = 0; pass < kPasses; ++pass) {
    double energy = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const float* k = kernel[i];
        float sum = 0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
          const float* row = &current[(static_cast<size_t>(y + dy)) * w + x - kRadius];
          const float* kr = k + (dy + kRadius) * kSide;
          for (int dx = 0; dx < kSide; ++dx) sum += row[dx] * kr[dx];
        }
        next[i] = sum;
        energy += static_cast<double>(sum) * sum;
      }
    }
    const double count = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
    // Scales the pass to a root mean square of 2.5 before tanh, which maps 2.5 to about 0.99, so
    // typical values end close to full ridge or valley. The small constant avoids dividing by zero
    // if there is no response at all.
    const float gain = static_cast<float>(2.5 / std::sqrt(energy / count + 1e-12));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        current[i] = std::tanh(next[i] * gain);
      }
  }
  // Pixels outside the box are still 0, which FindMasterMinutiae does not count as ridge.
  m->ridge = std::move(current);
}

}  // namespace kova::synth
