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
// Neighbour cells: 24 px (wider than the tolerance range) over -120..119 px,
// and 4 direction cells of 64 angle steps.
constexpr int kCellSize = 24;
constexpr int kCells = 10;
constexpr int kCellOrigin = 120;
constexpr int kDirectionCellSize = 64;
constexpr int kDirectionCells = 4;
constexpr int kCompactCandidates = 24;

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
  // Cells of neighbour positions (and directions) in b's minutia frames,
  // each a bit set of the b minutiae with a neighbour there, filed in every
  // cell the tolerance reaches. a's neighbours look their cells up.
  std::array<uint32_t, kCells * kCells * kDirectionCells> cells;
  cells.fill(0);
  auto cellRange = [](int v, int tolerance, int size, int count, int (&out)[2]) {
    const int lo = (v - tolerance + kCellOrigin) / size, hi = (v + tolerance + kCellOrigin) / size;
    int n = 0;
    if (lo >= 0 && lo < count) out[n++] = lo;
    if (hi != lo && hi >= 0 && hi < count) out[n++] = hi;
    return n;
  };
  for (int j = 0; j < nb; ++j)
    for (int e = 0; e < lb[j].count; ++e) {
      int xs[2], ys[2];
      const int nx = cellRange(lb[j].along[e], p::kCompactLocalDistance, kCellSize, kCells, xs);
      const int ny = cellRange(lb[j].across[e], p::kCompactLocalDistance, kCellSize, kCells, ys);
      const int d = lb[j].direction[e];
      int ds[2] = {d / kDirectionCellSize, -1};
      const int dlo = Mod255(d - p::kCompactPairAngle) / kDirectionCellSize;
      const int dhi = Mod255(d + p::kCompactPairAngle) / kDirectionCellSize;
      if (dlo != ds[0]) ds[1] = dlo;
      else if (dhi != ds[0]) ds[1] = dhi;
      for (int x = 0; x < nx; ++x)
        for (int y = 0; y < ny; ++y)
          for (int k = 0; k < 2; ++k)
            if (ds[k] >= 0) cells[(ys[y] * kCells + xs[x]) * kDirectionCells + ds[k]] |= 1u << j;
    }
  // Pairs agreeing on three neighbours first, then two, then one.
  struct Root {
    int votes, i, j;
  };
  std::array<Root, kCompactCandidates> candidates;
  int candidateCount = 0;
  std::array<uint32_t, kCompactCapacity> agree3{}, agree2{}, agree1{};
  for (int i = 0; i < na; ++i) {
    uint32_t m[kCompactNeighbours] = {};
    for (int e = 0; e < la[i].count; ++e) {
      const int x = (la[i].along[e] + kCellOrigin) / kCellSize, y = (la[i].across[e] + kCellOrigin) / kCellSize;
      if (la[i].along[e] + kCellOrigin < 0 || la[i].across[e] + kCellOrigin < 0 || x >= kCells || y >= kCells) continue;
      m[e] = cells[(y * kCells + x) * kDirectionCells + la[i].direction[e] / kDirectionCellSize];
    }
    uint32_t one = 0, two = 0, three = ~0u;
    for (int e = 0; e < kCompactNeighbours; ++e) {
      two |= one & m[e];
      one |= m[e];
      three &= m[e];
    }
    agree3[i] = three;
    agree2[i] = two & ~three;
    agree1[i] = one & ~two;
  }
  for (const auto* level : {&agree3, &agree2, &agree1})
    for (int i = 0; i < na && candidateCount < kCompactCandidates; ++i)
      for (uint32_t bits = (*level)[i]; bits && candidateCount < kCompactCandidates; bits &= bits - 1) {
        const int j = __builtin_ctz(bits);
        candidates[candidateCount++] = {LocalSimilarity(la[i], lb[j]), i, j};
      }
  // The exact neighbour agreement ranks the candidates; the best become roots.
  const int rootCount = std::min(candidateCount, kCompactRoots);
  std::partial_sort(candidates.begin(), candidates.begin() + rootCount, candidates.begin() + candidateCount,
                    [](const Root& l, const Root& r) { return l.votes != r.votes ? l.votes > r.votes : (l.i != r.i ? l.i < r.i : l.j < r.j); });
  const auto& roots = candidates;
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
