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
constexpr int kCompactNeighbours = parameters::kCompactNeighbours;
constexpr int kCompactRoots = parameters::kCompactRoots;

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

// Angle sums and differences of two bytes 0..254 lie in -254..508.
int Mod255(int v) {
  if (v < 0) return v + kCompactAnglePeriod;
  return v >= kCompactAnglePeriod ? (v >= 2 * kCompactAnglePeriod ? v - 2 * kCompactAnglePeriod : v - kCompactAnglePeriod) : v;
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

namespace {

// Each minutia's nearest neighbours in its own frame (x along its
// direction): rotation- and translation-invariant.
struct Local {
  int16_t along[kCompactNeighbours];
  int16_t across[kCompactNeighbours];
  uint8_t direction[kCompactNeighbours];  // neighbour angle minus own, mod 255
  int count;
};

void Describe(const CompactBlock& block, int n, std::array<Local, kCompactCapacity>& out) {
  for (int i = 0; i < n; ++i) {
    int best[kCompactNeighbours], bestD[kCompactNeighbours];
    int k = 0;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      const int dx = block.points[j].x - block.points[i].x, dy = block.points[j].y - block.points[i].y;
      const int d = dx * dx + dy * dy;
      int at = k < kCompactNeighbours ? k++ : kCompactNeighbours;
      if (at == kCompactNeighbours) {
        if (d >= bestD[kCompactNeighbours - 1]) continue;
        at = kCompactNeighbours - 1;
      }
      while (at > 0 && bestD[at - 1] > d) best[at] = best[at - 1], bestD[at] = bestD[at - 1], --at;
      best[at] = j;
      bestD[at] = d;
    }
    Local& l = out[i];
    l.count = k;
    // Frame of minutia i: its direction as a unit vector in image axes (y down).
    const int c = Table().cosine[block.points[i].angle], s = Table().sine[block.points[i].angle];
    for (int e = 0; e < k; ++e) {
      const CompactPoint& q = block.points[best[e]];
      const int dx = q.x - block.points[i].x, dy = q.y - block.points[i].y;
      l.along[e] = static_cast<int16_t>((dx * c - dy * s) / kScale);
      l.across[e] = static_cast<int16_t>((dx * s + dy * c) / kScale);
      l.direction[e] = static_cast<uint8_t>(Mod255(q.angle - block.points[i].angle));
    }
  }
}

int LocalSimilarity(const Local& a, const Local& b) {
  int agree = 0;
  constexpr int tol2 = p::kCompactLocalDistance * p::kCompactLocalDistance;
  for (int e = 0; e < a.count; ++e)
    for (int f = 0; f < b.count; ++f) {
      const int dx = a.along[e] - b.along[f], dy = a.across[e] - b.across[f];
      if (dx * dx + dy * dy <= tol2 && std::abs(CompactAngleDifference(a.direction[e], b.direction[f])) <= p::kCompactPairAngle) {
        ++agree;
        break;
      }
    }
  return agree;
}

}  // namespace

int CompactMatchRaw(const CompactBlock& a, const CompactBlock& b, int maxMinutiae) {
  const int limit = std::min(maxMinutiae, kCompactCapacity);
  if (limit < 1 || a.count > limit || b.count > limit) return -1;
  const int na = a.count, nb = b.count;
  for (int i = 0; i < na; ++i)
    if (a.points[i].angle >= kCompactAnglePeriod) return -1;
  for (int j = 0; j < nb; ++j)
    if (b.points[j].angle >= kCompactAnglePeriod) return -1;
  if (na < 2 || nb < 2) return 0;

  std::array<Local, kCompactCapacity> la, lb;
  Describe(a, na, la);
  Describe(b, nb, lb);
  // The pairs whose neighbourhoods agree best propose alignments.
  struct Root {
    int votes, i, j;
  };
  std::array<Root, kCompactRoots> roots;
  int rootCount = 0;
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) {
      const int v = LocalSimilarity(la[i], lb[j]);
      if (v == 0) continue;
      int at = rootCount < kCompactRoots ? rootCount++ : kCompactRoots;
      if (at == kCompactRoots) {
        if (v <= roots[kCompactRoots - 1].votes) continue;
        at = kCompactRoots - 1;
      }
      while (at > 0 && roots[at - 1].votes < v) roots[at] = roots[at - 1], --at;
      roots[at] = {v, i, j};
    }
  int best = 0;
  for (int r = 0; r < rootCount; ++r) {
    const CompactPoint& pa = a.points[roots[r].i];
    const CompactPoint& pb = b.points[roots[r].j];
    const int rotation = Mod255(pb.angle - pa.angle);
    const int c = Table().cosine[rotation], s = Table().sine[rotation];
    const int tx = pb.x - (pa.x * c + pa.y * s) / kScale, ty = pb.y - (-pa.x * s + pa.y * c) / kScale;
    best = std::max(best, PairUnder(a, b, na, nb, rotation, tx, ty));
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
