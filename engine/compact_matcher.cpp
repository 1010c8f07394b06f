#include "engine/compact_matcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/calibration.h"
#include "engine/fixed_math.h"
#include "engine/parameters.h"
#include "engine/reduction.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kScale = 4096;
constexpr int kGrid = 32;  // translation cells per axis, centred on 0
constexpr int kNearRotation = 12;  // angle steps around a rotation peak

struct Trig {
  std::array<int, kCompactAnglePeriod> cosine{}, sine{};
  Trig() {
    for (int i = 0; i < kCompactAnglePeriod; ++i) {
      const double a = kTwoPi * i / kCompactAnglePeriod;
      const double c = Cos(a) * kScale, s = Sin(a) * kScale;
      cosine[i] = static_cast<int>(c < 0 ? c - 0.5 : c + 0.5);
      sine[i] = static_cast<int>(s < 0 ? s - 0.5 : s + 0.5);
    }
  }
};

const Trig& Table() {
  static const Trig trig;
  return trig;
}

int Mod255(int v) {
  v %= kCompactAnglePeriod;
  return v < 0 ? v + kCompactAnglePeriod : v;
}

struct Pair {
  int cost;
  uint8_t a, b;
};

// Pairs under rotation r and translation (tx, ty); returns the count.
int PairUnder(const CompactBlock& a, const CompactBlock& b, int na, int nb, int r, int tx, int ty) {
  const int c = Table().cosine[r], s = Table().sine[r];
  std::array<Pair, kCompactCapacity * kCompactCapacity> pairs;
  int count = 0;
  const int tol2 = p::kCompactPairDistance * p::kCompactPairDistance;
  for (int i = 0; i < na; ++i) {
    const CompactPoint& q = a.points[i];
    const int x = (q.x * c + q.y * s) / kScale + tx, y = (-q.x * s + q.y * c) / kScale + ty;
    const int angle = Mod255(q.angle + r);
    for (int j = 0; j < nb; ++j) {
      const int dx = x - b.points[j].x, dy = y - b.points[j].y;
      const int d2 = dx * dx + dy * dy;
      if (d2 > tol2) continue;
      const int da = std::abs(CompactAngleDifference(angle, b.points[j].angle));
      if (da > p::kCompactPairAngle) continue;
      pairs[count++] = {d2 * 64 / tol2 + da * 64 / p::kCompactPairAngle, static_cast<uint8_t>(i), static_cast<uint8_t>(j)};
    }
  }
  std::sort(pairs.begin(), pairs.begin() + count, [](const Pair& l, const Pair& m) {
    return l.cost != m.cost ? l.cost < m.cost : (l.a != m.a ? l.a < m.a : l.b < m.b);
  });
  uint32_t usedA = 0, usedB = 0;
  int paired = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t ba = 1u << pairs[k].a, bb = 1u << pairs[k].b;
    if ((usedA & ba) || (usedB & bb)) continue;
    usedA |= ba;
    usedB |= bb;
    ++paired;
  }
  return paired;
}

}  // namespace

int CompactAngleDifference(int a, int b) {
  int d = Mod255(a - b);
  return d > kCompactAnglePeriod / 2 ? d - kCompactAnglePeriod : d;
}

int CompactMatchRaw(const CompactBlock& a, const CompactBlock& b, int maxMinutiae) {
  const int limit = std::min(maxMinutiae, kCompactCapacity);
  if (limit < 1 || a.count > limit || b.count > limit) return -1;
  const int na = a.count, nb = b.count;
  for (int i = 0; i < na; ++i)
    if (a.points[i].angle >= kCompactAnglePeriod) return -1;
  for (int j = 0; j < nb; ++j)
    if (b.points[j].angle >= kCompactAnglePeriod) return -1;
  if (na < 2 || nb < 2) return 0;

  // Rotation votes of every pair.
  std::array<uint8_t, kCompactCapacity * kCompactCapacity> difference;
  std::array<int, p::kCompactRotationBins> histogram{};
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) {
      const int d = Mod255(b.points[j].angle - a.points[i].angle);
      difference[i * kCompactCapacity + j] = static_cast<uint8_t>(d);
      ++histogram[d * p::kCompactRotationBins / kCompactAnglePeriod];
    }
  int best = 0;
  const int bins = p::kCompactRotationBins;
  std::array<int, 2> peaks = {-1, -1};
  std::array<int, 2> peakVotes = {-1, -1};
  for (int k = 0; k < bins; ++k) {
    const int v = histogram[(k + bins - 1) % bins] + 2 * histogram[k] + histogram[(k + 1) % bins];
    if (v > peakVotes[0]) {
      peaks[1] = peaks[0], peakVotes[1] = peakVotes[0];
      peaks[0] = k, peakVotes[0] = v;
    } else if (v > peakVotes[1]) {
      peaks[1] = k, peakVotes[1] = v;
    }
  }
  for (int peak : peaks) {
    if (peak < 0) continue;
    const int centre = (peak * kCompactAnglePeriod + kCompactAnglePeriod / 2) / bins;
    // Refine the rotation: mean offset of the votes near the peak.
    int sum = 0, n = 0;
    for (int i = 0; i < na; ++i)
      for (int j = 0; j < nb; ++j) {
        const int off = CompactAngleDifference(difference[i * kCompactCapacity + j], centre);
        if (std::abs(off) <= kNearRotation) sum += off, ++n;
      }
    if (n == 0) continue;
    const int rotation = Mod255(centre + sum / n);
    const int c = Table().cosine[rotation], s = Table().sine[rotation];
    // Translation votes of the pairs that agree with this rotation.
    std::array<uint8_t, kGrid * kGrid> grid;
    grid.fill(0);
    std::array<int16_t, kCompactCapacity * kCompactCapacity> txs, tys;
    int votes = 0;
    for (int i = 0; i < na; ++i) {
      const CompactPoint& q = a.points[i];
      const int x = (q.x * c + q.y * s) / kScale, y = (-q.x * s + q.y * c) / kScale;
      for (int j = 0; j < nb; ++j) {
        if (std::abs(CompactAngleDifference(difference[i * kCompactCapacity + j], rotation)) > kNearRotation) continue;
        const int tx = b.points[j].x - x, ty = b.points[j].y - y;
        const int gx = tx / p::kCompactTranslationBin + kGrid / 2 + (tx < 0 ? -1 : 0);
        const int gy = ty / p::kCompactTranslationBin + kGrid / 2 + (ty < 0 ? -1 : 0);
        if (gx < 0 || gy < 0 || gx >= kGrid || gy >= kGrid) continue;
        ++grid[gy * kGrid + gx];
        txs[votes] = static_cast<int16_t>(tx);
        tys[votes] = static_cast<int16_t>(ty);
        ++votes;
      }
    }
    if (votes == 0) continue;
    int bestCell = 0, bestVotes = -1;
    for (int gy = 0; gy + 1 < kGrid; ++gy)
      for (int gx = 0; gx + 1 < kGrid; ++gx) {
        const int v = grid[gy * kGrid + gx] + grid[gy * kGrid + gx + 1] + grid[(gy + 1) * kGrid + gx] +
                      grid[(gy + 1) * kGrid + gx + 1];
        if (v > bestVotes) bestVotes = v, bestCell = gy * kGrid + gx;
      }
    const int lowX = (bestCell % kGrid - kGrid / 2) * p::kCompactTranslationBin;
    const int lowY = (bestCell / kGrid - kGrid / 2) * p::kCompactTranslationBin;
    int sx = 0, sy = 0, m = 0;
    for (int v = 0; v < votes; ++v)
      if (txs[v] >= lowX && txs[v] < lowX + 2 * p::kCompactTranslationBin && tys[v] >= lowY &&
          tys[v] < lowY + 2 * p::kCompactTranslationBin)
        sx += txs[v], sy += tys[v], ++m;
    if (m == 0) continue;
    best = std::max(best, PairUnder(a, b, na, nb, rotation, sx / m, sy / m));
  }
  const int da = std::max(na, p::kCompactMinCount), db = std::max(nb, p::kCompactMinCount);
  return std::min(1000, 1000 * best * best / (da * db));
}

int CompactMatch(const CompactBlock& a, const CompactBlock& b, int maxMinutiae) {
  const int raw = CompactMatchRaw(a, b, maxMinutiae);
  if (raw < 0) return -1;
  const int score = static_cast<int>(CalibrateCompact(raw / 1000.0) * 100.0);
  return std::min(score, 255);
}

CompactBlock MakeCompactBlock(const Features& features) {
  CompactBlock block;
  std::memset(&block, 0, sizeof block);
  const int n = static_cast<int>(std::min<size_t>(features.minutiae.size(), kCompactCapacity));
  block.count = static_cast<uint8_t>(n);
  if (n == 0) return block;
  int sx = 0, sy = 0;
  for (int i = 0; i < n; ++i) sx += features.minutiae[i].x, sy += features.minutiae[i].y;
  const int mx = sx / n, my = sy / n;
  for (int i = 0; i < n; ++i) {
    const Minutia& m = features.minutiae[i];
    block.points[i].x = static_cast<int16_t>(m.x - mx);
    block.points[i].y = static_cast<int16_t>(m.y - my);
    block.points[i].angle = static_cast<uint8_t>(DegreesOf(m.angle) * 255 / 360);
    block.points[i].quality = m.quality;
  }
  return block;
}

}  // namespace kova::engine
