#include "engine/compact_matcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "engine/calibration.h"
#include "engine/fixed_math.h"
#include "engine/parameters.h"
#include "engine/reduction.h"

namespace kova::engine {
namespace {

namespace p = parameters;

// Inside the matcher angles run in half steps of the angle byte: 510 per
// turn, so that an edge read the other way round is exactly half a turn
// further on (255 steps has no integer half).
constexpr int kTurn = 2 * kCompactAnglePeriod;
constexpr int kHalfTurn = kCompactAnglePeriod;
constexpr int kTrigShift = 12;  // sine and cosine x 4096
// Length and direction of every edge vector within the longest edge length
// on each axis that points up the image (dy <= 0, which every edge does
// read one way round), from one table of 16-bit entries small enough for
// the first-level cache: (dx, dy) -> direction | length << 9.
constexpr int kReach = p::kCompactMaxEdgeLength;
constexpr int kGeometrySide = 2 * kReach + 1;
constexpr int kGeometryRows = kReach + 1;  // dy = -kReach .. 0
constexpr int kDirectionBits = 9;
constexpr uint16_t kDropped = 0x7f << kDirectionBits;  // length field of edges out of range
static_assert(p::kCompactMaxEdgeLength < 0x7f, "lengths fit the table's 7 bits");

constexpr int kMaxEdges = kCompactMaxEdges;
constexpr int kLengthBinShift = 3;
constexpr int kLengthBins = kCompactLengthBins;
constexpr int kAngleBins = kCompactAngleBins;
static_assert(kLengthBins == (p::kCompactMaxEdgeLength >> kLengthBinShift) + 1);
constexpr int kBuckets = kLengthBins * kAngleBins;
// Hough cells: rotation in bins of 8 half steps over the allowed range,
// translation in 16 px bins over -160..159 px.
constexpr int kRotationBinShift = 3;
constexpr int kMaxRotation = 2 * p::kCompactMaxRotation;  // half steps
constexpr int kRotationBins = (2 * kMaxRotation >> kRotationBinShift) + 1;
constexpr int kShiftBinShift = 4;
constexpr int kShiftRange = 160;
constexpr int kShiftBins = 2 * kShiftRange >> kShiftBinShift;
constexpr int kCells = kRotationBins * kShiftBins * kShiftBins;
constexpr int kMaxVotes = 1024;

struct Tables {
  std::array<int16_t, kTurn> cosine{}, sine{};
  std::array<uint16_t, kGeometryRows * kGeometrySide> geometry{};
  Tables() {
    for (int i = 0; i < kTurn; ++i) {
      const double a = kTwoPi * i / kTurn;
      const double c = Cos(a) * (1 << kTrigShift), s = Sin(a) * (1 << kTrigShift);
      cosine[i] = static_cast<int16_t>(c < 0 ? c - 0.5 : c + 0.5);
      sine[i] = static_cast<int16_t>(s < 0 ? s - 0.5 : s + 0.5);
    }
    constexpr int kMin2 = p::kCompactMinEdgeLength * p::kCompactMinEdgeLength;
    constexpr int kMax2 = p::kCompactMaxEdgeLength * p::kCompactMaxEdgeLength;
    for (int dy = -kReach; dy <= 0; ++dy)
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const int d2 = dx * dx + dy * dy;
        uint16_t& g = geometry[(dy + kReach) * kGeometrySide + dx + kReach];
        if (d2 < kMin2 || d2 > kMax2) {
          g = kDropped;
          continue;
        }
        // Counter-clockwise with y up, as the minutia angles.
        const double a = Atan2(-dy, dx) / kTwoPi * kTurn;
        const int direction = static_cast<int>(a < 0 ? a + kTurn + 0.5 : a + 0.5) % kTurn;
        g = static_cast<uint16_t>(direction | static_cast<int>(Sqrt(d2) + 0.5) << kDirectionBits);
      }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// The data decide every comparison here at random, so no branches: a
// mispredicted one costs more than the whole arithmetic.
// v in -510..1019 to 0..509.
inline int ModTurn(int v) {
  v += kTurn & (v >> 31);
  return v - (kTurn & -static_cast<int>(v >= kTurn));
}
// v in -510..1019 to -254..255.
inline int SignedTurn(int v) {
  v = ModTurn(v);
  return v - (kTurn & -static_cast<int>(v > kHalfTurn));
}
// |a - b| around the circle, for a and b in 0..509.
inline int AngleDistance(int a, int b) {
  const int d = std::abs(a - b);
  return std::min(d, kTurn - d);
}

// Edges are rotation- and translation-invariant apart from the direction.
using Edge = CompactEdge;
using Prepared = PreparedCompact;

void Prepare(const Tables& t, const CompactBlock& block, int n, Prepared& out) {
  // Locals, so that the compiler need not reload them around the edge stores.
  int16_t x[kCompactCapacity] = {}, y[kCompactCapacity] = {}, angle[kCompactCapacity] = {};
  for (int i = 0; i < n; ++i) {
    x[i] = block.points[i].x;
    y[i] = block.points[i].y;
    angle[i] = static_cast<int16_t>(2 * block.points[i].angle);
  }
  out.count = n;
  std::memcpy(out.x, x, sizeof x);
  std::memcpy(out.y, y, sizeof y);
  std::memcpy(out.angle, angle, sizeof angle);
  // First the pairs within reach on both axes, each minutia against all
  // at once (saturating differences keep far-off points far); the geometry
  // only for those, in the order of the pairs (i, j).
  int16_t px[24] = {}, py[24] = {};
  std::memcpy(px, x, sizeof x);
  std::memcpy(py, y, sizeof y);
  __m128i vx[3], vy[3];
  for (int v = 0; v < 3; ++v) {
    vx[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 8 * v));
    vy[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 8 * v));
  }
  const __m128i within = _mm_set1_epi16(kReach + 1);
  uint16_t near[kMaxEdges];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const __m128i xi = _mm_set1_epi16(x[i]), yi = _mm_set1_epi16(y[i]);
    __m128i ok[3];
    for (int v = 0; v < 3; ++v) {
      const __m128i dx = _mm_subs_epi16(vx[v], xi), dy = _mm_subs_epi16(vy[v], yi);
      const __m128i ax = _mm_max_epi16(dx, _mm_subs_epi16(_mm_setzero_si128(), dx));
      const __m128i ay = _mm_max_epi16(dy, _mm_subs_epi16(_mm_setzero_si128(), dy));
      ok[v] = _mm_and_si128(_mm_cmpgt_epi16(within, ax), _mm_cmpgt_epi16(within, ay));
    }
    uint32_t close = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(ok[0], ok[1]))) |
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(ok[2], _mm_setzero_si128()))) << 16;
    close &= ((1u << n) - 1) & ~((2u << i) - 1);
    for (; close; close &= close - 1) near[m++] = static_cast<uint16_t>(i << 8 | __builtin_ctz(close));
  }
  Edge* edges = out.edges;
  int e = 0;
  for (int k = 0; k < m; ++k) {
    const int i = near[k] >> 8, j = near[k] & 0xff;
    const int dx = x[j] - x[i], dy = y[j] - y[i];
    // Read the way round that points into the upper half turn, 0 up to
    // but not including 255 half steps (see BuildIndex).
    const bool flip = (dy > 0) | ((dy == 0) & (dx < 0));
    const int ux = flip ? -dx : dx, uy = flip ? -dy : dy;
    const int g = t.geometry[(uy + kReach) * kGeometrySide + ux + kReach];
    const int direction = g & ((1 << kDirectionBits) - 1);
    const int from = flip ? j : i, to = flip ? i : j;
    Edge& edge = edges[e];
    edge.length = static_cast<int16_t>(g >> kDirectionBits);
    edge.direction = static_cast<int16_t>(direction);
    edge.first = static_cast<int16_t>(ModTurn(angle[from] - direction));
    edge.second = static_cast<int16_t>(ModTurn(angle[to] - direction));
    edge.i = static_cast<uint8_t>(from);
    edge.j = static_cast<uint8_t>(to);
    e += (g & kDropped) != kDropped;
  }
  out.edgeCount = e;
}

constexpr int16_t kNeverLength = 0x4000;

inline int BucketOf(int length, int first) {
  return first * kAngleBins / kTurn * kLengthBins + (length >> kLengthBinShift);
}

// b's edges (see BuildIndex), filed by first angle and then length, so
// that a range of lengths is one run of the table.
static_assert(sizeof(PreparedCompact::start) / sizeof(uint16_t) == kBuckets + 1);

void BuildIndex(Prepared& b) {
  std::array<uint16_t, kBuckets + 1> count{};
  Edge both[2 * kMaxEdges];
  // Every edge points into the upper half turn, and an edge of a can only
  // meet one of b that points within the largest rotation of its own
  // direction. So b's edges are filed that way round, and the other way
  // round too where that lies within the largest rotation of the upper half
  // turn: about half of them.
  int n = 0;
  for (int e = 0; e < b.edgeCount; ++e) {
    const Edge& f = b.edges[e];
    both[n++] = f;
    Edge& r = both[n];
    r.length = f.length;
    r.direction = static_cast<int16_t>(f.direction + kHalfTurn);
    r.first = static_cast<int16_t>(ModTurn(f.second - kHalfTurn));
    r.second = static_cast<int16_t>(ModTurn(f.first - kHalfTurn));
    r.i = f.j;
    r.j = f.i;
    n += (f.direction < kMaxRotation) | (f.direction >= kHalfTurn - kMaxRotation);
  }
  uint16_t bucket[2 * kMaxEdges];
  for (int k = 0; k < n; ++k) ++count[(bucket[k] = static_cast<uint16_t>(BucketOf(both[k].length, both[k].first))) + 1];
  b.start[0] = 0;
  for (int k = 1; k <= kBuckets; ++k) b.start[k] = static_cast<uint16_t>(b.start[k - 1] + count[k]);
  std::array<uint16_t, kBuckets> at;
  std::memcpy(at.data(), b.start, sizeof at);
  for (int k = 0; k < n; ++k) {
    const int to = at[bucket[k]]++;
    b.filedLength[to] = both[k].length;
    b.filedFirst[to] = both[k].first;
    b.filedSecond[to] = both[k].second;
    b.filedDirection[to] = both[k].direction;
    b.filedI[to] = both[k].i;
    b.filedJ[to] = both[k].j;
  }
  // Padding that agrees with no edge.
  for (int k = n; k < n + 8; ++k) b.filedLength[k] = kNeverLength, b.filedFirst[k] = b.filedSecond[k] = b.filedDirection[k] = 0;
}

struct Vote {
  int16_t rotation, tx, ty;
  uint16_t cell;
  uint8_t a1, a2, b1, b2;  // the minutiae the two edges pair
};

struct Hypothesis {
  int rotation, tx, ty;
};

// Greedy pairing of a's minutiae, moved by the hypothesis, with b's: the
// closest pairs first. Returns the pair count; the overlap counts are the
// minutiae of each side inside the other's bounding box.
struct Pairing {
  int paired, overlapA, overlapB;
};

Pairing PairUnder(const Tables& t, const Prepared& a, const Prepared& b, const Hypothesis& h, const uint32_t* support) {
  const int c = t.cosine[ModTurn(h.rotation)], s = t.sine[ModTurn(h.rotation)];
  int mx[kCompactCapacity], my[kCompactCapacity], ma[kCompactCapacity];
  int loX = 1 << 20, hiX = -(1 << 20), loY = 1 << 20, hiY = -(1 << 20);
  for (int i = 0; i < a.count; ++i) {
    mx[i] = ((c * a.x[i] + s * a.y[i]) >> kTrigShift) + h.tx;
    my[i] = ((-s * a.x[i] + c * a.y[i]) >> kTrigShift) + h.ty;
    ma[i] = ModTurn(a.angle[i] + h.rotation);
    loX = std::min(loX, mx[i]), hiX = std::max(hiX, mx[i]);
    loY = std::min(loY, my[i]), hiY = std::max(hiY, my[i]);
  }
  const int bLoX = b.loX, bHiX = b.hiX, bLoY = b.loY, bHiY = b.hiY;
  constexpr int m = p::kCompactOverlapMargin;
  Pairing result{0, 0, 0};
  for (int i = 0; i < a.count; ++i)
    result.overlapA += mx[i] >= bLoX - m && mx[i] <= bHiX + m && my[i] >= bLoY - m && my[i] <= bHiY + m;
  for (int j = 0; j < b.count; ++j)
    result.overlapB += b.x[j] >= loX - m && b.x[j] <= hiX + m && b.y[j] >= loY - m && b.y[j] <= hiY + m;

  // b's side padded to the full capacity (PreparePairing), so that the
  // inner loop has a fixed length and runs without branches (the compiler
  // vectorises it).
  const int* bx = b.pairX;
  const int* by = b.pairY;
  const int* ba = b.pairAngle;
  const int* tolerance2 = b.pairTolerance2;
  constexpr int angleTolerance = 2 * p::kCompactPairAngle;
  uint32_t keys[kCompactCapacity * kCompactCapacity];
  int count = 0;
  for (int i = 0; i < a.count; ++i) {
    // Clamped: far-off points of a strange block must not overflow the square.
    const int x = std::clamp(mx[i], -4096, 4096), y = std::clamp(my[i], -4096, 4096), angle = ma[i];
    uint32_t close = 0;
    if (b.pairNear) {
      // Differences within 16 bits and squares summed without overflow, so
      // four points at a time give the results of the general loop below.
      static_assert(kCompactCapacity % 4 == 0);
      const __m128i xy = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 |
                                                         static_cast<uint16_t>(x)));
      const __m128i toward = _mm_set1_epi32(angle), near = _mm_set1_epi32(angleTolerance + 1),
                    far = _mm_set1_epi32(kTurn - angleTolerance - 1);
      for (int j = 0; j < kCompactCapacity; j += 4) {
        const __m128i d = _mm_sub_epi16(xy, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.pairXY + 2 * j)));
        const __m128i d2 = _mm_madd_epi16(d, d);
        const __m128i inReach =
            _mm_andnot_si128(_mm_cmpgt_epi32(d2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tolerance2 + j))),
                             _mm_set1_epi32(-1));
        __m128i da = _mm_sub_epi32(toward, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ba + j)));
        const __m128i sign = _mm_srai_epi32(da, 31);
        da = _mm_sub_epi32(_mm_xor_si128(da, sign), sign);
        const __m128i turned = _mm_or_si128(_mm_cmpgt_epi32(near, da), _mm_cmpgt_epi32(da, far));
        close |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(inReach, turned)))) << j;
      }
    } else {
      for (int j = 0; j < kCompactCapacity; ++j) {
        // In 64 bits: a point far off in b and one clamped in a are 36,864 px apart on each axis.
        const int64_t dx = x - bx[j], dy = y - by[j];
        const int d2 = static_cast<int>(std::min<int64_t>(dx * dx + dy * dy, 1 << 24));
        const int da = AngleDistance(angle, ba[j]);
        close |= static_cast<uint32_t>((d2 <= tolerance2[j]) & (da <= angleTolerance)) << j;
      }
    }
    for (; close; close &= close - 1) {
      const int j = __builtin_ctz(close);
      const int dx = x - bx[j], dy = y - by[j];
      const uint32_t cost = static_cast<uint32_t>((dx * dx + dy * dy) * 64 / tolerance2[j] +
                                                  AngleDistance(angle, ba[j]) * 64 / angleTolerance);
      keys[count++] = cost << 10 | static_cast<uint32_t>(i) << 5 | static_cast<uint32_t>(j);
    }
  }
  std::sort(keys, keys + count);
  uint32_t usedA = 0, usedB = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t ba = 1u << (keys[k] >> 5 & 31), bb = 1u << (keys[k] & 31);
    if ((usedA & ba) || (usedB & bb)) continue;
    usedA |= ba;
    usedB |= bb;
    result.paired += (support[keys[k] >> 5 & 31] & bb) ? p::kCompactSupportedWeight : p::kCompactUnsupportedWeight;
  }
  return result;
}

int FloorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

struct Cells {
  uint8_t counts[kCells];
};
thread_local Cells theCells;

bool WellFormed(const CompactBlock& block) {
  const int n = std::min<int>(block.count, kCompactCapacity);
  for (int i = 0; i < n; ++i)
    if (block.points[i].angle >= kCompactAnglePeriod) return false;
  return true;
}

// -1 for malformed blocks, 0 for those too small to compare, 1 otherwise.
int Admit(const CompactBlock& a, bool aWellFormed, const CompactBlock& b, bool bWellFormed, int maxMinutiae) {
  const int limit = std::min(maxMinutiae, kCompactCapacity);
  if (limit < 1 || a.count > limit || b.count > limit) return -1;
  if (!aWellFormed || !bWellFormed) return -1;
  return a.count >= 2 && b.count >= 2;
}

// Where each edge looks as one of the first block: the run of b's table
// from (binLo, lo) to (binHi, hi) holds every edge of those buckets in the
// order of the table, and the edges in it outside the length bins fail the
// length test, so testing the whole run finds the same agreeing edges in
// the same order as visiting the buckets. Across the wrap-around of the
// angle bins it is two runs.
void PrepareReach(Prepared& a) {
  constexpr int angleTolerance = 2 * p::kCompactEdgeAngle;
  for (int e = 0; e < a.edgeCount; ++e) {
    const Edge& ea = a.edges[e];
    CompactEdgeReach& reach = a.reach[e];
    const int lengthTolerance = p::kCompactEdgeLength + (ea.length >> p::kCompactEdgeLengthGrowthShift);
    const int lo = std::max(0, ea.length - lengthTolerance) >> kLengthBinShift;
    const int hi = std::min(p::kCompactMaxEdgeLength, ea.length + lengthTolerance) >> kLengthBinShift;
    const int binLo = ModTurn(ea.first - angleTolerance) * kAngleBins / kTurn;
    const int binHi = ModTurn(ea.first + angleTolerance) * kAngleBins / kTurn;
    const bool wraps = binLo > binHi;
    reach.from = static_cast<uint16_t>(binLo * kLengthBins + lo);
    reach.to = static_cast<uint16_t>(wraps ? kBuckets : binHi * kLengthBins + hi + 1);
    reach.wrapFrom = static_cast<uint16_t>(wraps ? lo : 0);
    reach.wrapTo = static_cast<uint16_t>(wraps ? binHi * kLengthBins + hi + 1 : 0);
    reach.lengthTolerance = lengthTolerance;
    reach.sumX = a.x[ea.i] + a.x[ea.j];
    reach.sumY = a.y[ea.i] + a.y[ea.j];
  }
}

// Distortion grows away from the middle of the print, and so does the
// distance allowed (positions are relative to the centroid). Padding never
// pairs.
void PreparePairing(Prepared& b) {
  b.loX = b.loY = 1 << 20;
  b.hiX = b.hiY = -(1 << 20);
  for (int j = 0; j < b.count; ++j) {
    b.loX = std::min<int>(b.loX, b.x[j]), b.hiX = std::max<int>(b.hiX, b.x[j]);
    b.loY = std::min<int>(b.loY, b.y[j]), b.hiY = std::max<int>(b.hiY, b.y[j]);
  }
  for (int j = 0; j < kCompactCapacity; ++j) {
    const bool real = j < b.count;
    b.pairX[j] = real ? b.x[j] : 0;
    b.pairY[j] = real ? b.y[j] : 0;
    b.pairAngle[j] = real ? b.angle[j] : 0;
    const int reach = std::min(std::max(std::abs(b.pairX[j]), std::abs(b.pairY[j])), 256);
    const int tolerance = p::kCompactPairDistance + (reach >> p::kCompactPairDistanceGrowthShift);
    b.pairTolerance2[j] = real ? tolerance * tolerance : -1;
    b.pairXY[2 * j] = static_cast<int16_t>(b.pairX[j]);
    b.pairXY[2 * j + 1] = static_cast<int16_t>(b.pairY[j]);
  }
  b.pairNear = true;
  for (int j = 0; j < b.count; ++j) b.pairNear &= std::abs(b.pairX[j]) <= 8192 && std::abs(b.pairY[j]) <= 8192;
}

// Only the points and edges: what the first block of a comparison uses.
void PreparePoints(const CompactBlock& block, Prepared& out) {
  std::memcpy(&out.block, &block, sizeof block);
  out.wellFormed = WellFormed(block);
  Prepare(TheTables(), block, std::min<int>(block.count, kCompactCapacity), out);
  PrepareReach(out);
}

int MatchPrepared(const Prepared& pa, const Prepared& pb) {
  const Tables& t = TheTables();
  const Prepared& index = pb;

  // Every pair of edges that agree in length and in both relative angles,
  // within the allowed rotation, votes for the rotation and translation that
  // lays one on the other.
  // Per thread and left all zero after each comparison: the few cells
  // voted for are cleared again, not the whole grid.
  uint8_t* const cells = theCells.counts;
  Vote votes[kMaxVotes];
  int voteCount = 0;
  constexpr int angleTolerance = 2 * p::kCompactEdgeAngle;
  for (int e = 0; e < pa.edgeCount && voteCount < kMaxVotes; ++e) {
    const Edge& ea = pa.edges[e];
    const CompactEdgeReach& reach = pa.reach[e];
    const int lengthTolerance = reach.lengthTolerance, sumX = reach.sumX, sumY = reach.sumY;
    const __m128i length = _mm_set1_epi16(ea.length), lengthOk = _mm_set1_epi16(static_cast<int16_t>(lengthTolerance + 1));
    const __m128i first = _mm_set1_epi16(ea.first), second = _mm_set1_epi16(ea.second);
    const __m128i direction = _mm_set1_epi16(ea.direction);
    const __m128i angleNear = _mm_set1_epi16(angleTolerance + 1), angleFar = _mm_set1_epi16(kTurn - angleTolerance - 1);
    const __m128i rotationNear = _mm_set1_epi16(kMaxRotation + 1), rotationFar = _mm_set1_epi16(kTurn - kMaxRotation - 1);
    const int runs[2][2] = {{index.start[reach.from], index.start[reach.to]},
                            {index.start[reach.wrapFrom], index.start[reach.wrapTo]}};
    for (int r = 0; r < 2 && voteCount < kMaxVotes; ++r) {
      const int end = runs[r][1];
      for (int k0 = runs[r][0]; k0 < end && voteCount < kMaxVotes; k0 += 8) {
        auto absolute = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
        const __m128i dl = absolute(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index.filedLength + k0)), length));
        const __m128i d1 = absolute(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index.filedFirst + k0)), first));
        const __m128i d2 = absolute(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index.filedSecond + k0)), second));
        const __m128i dd = absolute(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index.filedDirection + k0)), direction));
        // |d| <= t around the circle: |d| <= t or |d| >= turn - t.
        const __m128i ok1 = _mm_or_si128(_mm_cmpgt_epi16(angleNear, d1), _mm_cmpgt_epi16(d1, angleFar));
        const __m128i ok2 = _mm_or_si128(_mm_cmpgt_epi16(angleNear, d2), _mm_cmpgt_epi16(d2, angleFar));
        const __m128i okd = _mm_or_si128(_mm_cmpgt_epi16(rotationNear, dd), _mm_cmpgt_epi16(dd, rotationFar));
        const __m128i ok = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(lengthOk, dl), ok1), _mm_and_si128(ok2, okd));
        uint32_t lanes = static_cast<uint32_t>(_mm_movemask_epi8(ok)) & 0x5555u;
        if (end - k0 < 8) lanes &= (1u << 2 * (end - k0)) - 1;
        for (; lanes; lanes &= lanes - 1) {
          const int k = k0 + (__builtin_ctz(lanes) >> 1);
          const int bi = index.filedI[k], bj = index.filedJ[k];
          const int rotation = SignedTurn(index.filedDirection[k] - ea.direction);
          const int c = t.cosine[ModTurn(rotation)], s = t.sine[ModTurn(rotation)];
          const int tx = (pb.x[bi] + pb.x[bj] - ((c * sumX + s * sumY) >> kTrigShift)) >> 1;
          const int ty = (pb.y[bi] + pb.y[bj] - ((-s * sumX + c * sumY) >> kTrigShift)) >> 1;
          if (tx < -kShiftRange || tx >= kShiftRange || ty < -kShiftRange || ty >= kShiftRange) continue;
          const int cell = (((rotation + kMaxRotation) >> kRotationBinShift) * kShiftBins +
                            ((tx + kShiftRange) >> kShiftBinShift)) * kShiftBins +
                           ((ty + kShiftRange) >> kShiftBinShift);
          if (cells[cell] < 255) ++cells[cell];
          votes[voteCount++] = {static_cast<int16_t>(rotation), static_cast<int16_t>(tx), static_cast<int16_t>(ty),
                                static_cast<uint16_t>(cell), ea.i, ea.j, static_cast<uint8_t>(bi), static_cast<uint8_t>(bj)};
          if (voteCount == kMaxVotes) break;
        }
      }
    }
  }
  if (voteCount == 0) return 0;

  // The strongest cells, none next to a stronger one already taken; each
  // hypothesis is the mean of the votes in and around its cell.
  auto rotationBin = [](int cell) { return cell / (kShiftBins * kShiftBins); };
  auto xBin = [](int cell) { return cell / kShiftBins % kShiftBins; };
  auto yBin = [](int cell) { return cell % kShiftBins; };
  auto near = [&](int c1, int c2) {
    return std::abs(rotationBin(c1) - rotationBin(c2)) <= 1 && std::abs(xBin(c1) - xBin(c2)) <= 1 &&
           std::abs(yBin(c1) - yBin(c2)) <= 1;
  };
  int peaks[p::kCompactHypotheses];
  int peakCount = 0;
  for (int h = 0; h < p::kCompactHypotheses; ++h) {
    int best = -1, bestVotes = 0;
    for (int v = 0; v < voteCount; ++v) {
      const int cell = votes[v].cell;
      if (cells[cell] <= bestVotes) continue;
      bool taken = false;
      for (int q = 0; q < peakCount && !taken; ++q) taken = near(cell, peaks[q]);
      if (taken) continue;
      best = cell;
      bestVotes = cells[cell];
    }
    if (best < 0) break;
    peaks[peakCount++] = best;
  }
  for (int v = 0; v < voteCount; ++v) cells[votes[v].cell] = 0;
  int bestScore = 0;
  for (int h = 0; h < peakCount; ++h) {
    int sumR = 0, sumX = 0, sumY = 0, n = 0;
    uint32_t support[kCompactCapacity] = {};
    for (int v = 0; v < voteCount; ++v)
      if (near(votes[v].cell, peaks[h])) {
        const Vote& vote = votes[v];
        sumR += vote.rotation, sumX += vote.tx, sumY += vote.ty, ++n;
        support[vote.a1] |= 1u << vote.b1;
        support[vote.a2] |= 1u << vote.b2;
      }
    // Chance alignments of two different fingers rest on one or two edge
    // pairs; a finger's own on many.
    if (n < p::kCompactMinVotes) continue;
    const Hypothesis hypothesis{FloorDiv(2 * sumR + n, 2 * n), FloorDiv(2 * sumX + n, 2 * n), FloorDiv(2 * sumY + n, 2 * n)};
    const Pairing pairing = PairUnder(t, pa, pb, hypothesis, support);
    const int da = std::max(pairing.overlapA, p::kCompactMinCount), db = std::max(pairing.overlapB, p::kCompactMinCount);
    constexpr int w = p::kCompactSupportedWeight;
    bestScore = std::max(bestScore, std::min(1000, 1000 * pairing.paired * pairing.paired / (da * db * w * w)));
  }
  return bestScore;
}

int Calibrated(int raw) {
  if (raw < 0) return -1;
  const int score = static_cast<int>(CalibrateCompact(raw / 1000.0) * 100.0);
  return std::min(score, 255);
}

// The first block of the last comparison on this thread. Trivially
// constructible, so that it costs nothing in threads that never compare.
struct ProbeCache {
  bool filled;
  Prepared prepared;
};
thread_local ProbeCache probeCache;

}  // namespace

int CompactAngleDifference(int a, int b) {
  int d = a - b;
  if (d < 0) d += kCompactAnglePeriod;
  if (d < 0) d += kCompactAnglePeriod;
  if (d >= kCompactAnglePeriod) d -= kCompactAnglePeriod;
  if (d >= kCompactAnglePeriod) d -= kCompactAnglePeriod;
  return d > kCompactAnglePeriod / 2 ? d - kCompactAnglePeriod : d;
}

void PrepareCompact(const CompactBlock& block, PreparedCompact& out) {
  PreparePoints(block, out);
  BuildIndex(out);
  PreparePairing(out);
}

int CompactMatchRaw(const PreparedCompact& a, const PreparedCompact& b, int maxMinutiae) {
  const int admitted = Admit(a.block, a.wellFormed, b.block, b.wellFormed, maxMinutiae);
  return admitted <= 0 ? admitted : MatchPrepared(a, b);
}

int CompactMatch(const PreparedCompact& a, const PreparedCompact& b, int maxMinutiae) {
  return Calibrated(CompactMatchRaw(a, b, maxMinutiae));
}

int CompactMatchRaw(const CompactBlock& a, const CompactBlock& b, int maxMinutiae) {
  const int admitted = Admit(a, WellFormed(a), b, WellFormed(b), maxMinutiae);
  if (admitted <= 0) return admitted;
  ProbeCache& cache = probeCache;
  if (!cache.filled || std::memcmp(&cache.prepared.block, &a, sizeof a) != 0) {
    cache.filled = false;
    PreparePoints(a, cache.prepared);
    cache.filled = true;
  }
  // b only as the second block: no reach, and its bytes are not kept.
  PreparedCompact pb;
  Prepare(TheTables(), b, b.count, pb);
  BuildIndex(pb);
  PreparePairing(pb);
  return MatchPrepared(cache.prepared, pb);
}

int CompactMatch(const CompactBlock& a, const CompactBlock& b, int maxMinutiae) {
  return Calibrated(CompactMatchRaw(a, b, maxMinutiae));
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
