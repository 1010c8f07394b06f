/*
 * Turns each minutia's surroundings into bit words and scores two such sets of words against each
 * other. Describe first marks which cells of a fixed disc fall inside the finger, then lets near
 * neighbours mark cells and classes, and finally drops marks on invalid cells. Bit k stands for
 * entry k of kCells in every word, so Similarity can compare descriptors with AND and XOR alone.
 * Building uses floating point; comparing uses integers, with the bit counter picked at run time.
 */
#include "engine/descriptor.h"

#include <algorithm>

#include "engine/fixed_math.h"
#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;

constexpr int kGrid = 8;  // cells per side of the square the disc is cut from

struct Cell {
  double u, v;  // centre in the minutia's frame: u along its direction, v to its left
};

struct Cells {
  Cell cell[kGrid * kGrid];
  int count = 0;
  constexpr Cells() : cell{} {
    const double half = kGrid * p::kDescriptorCell / 2.0;
    for (int row = 0; row < kGrid; ++row)
      for (int col = 0; col < kGrid; ++col) {
        const double u = -half + (col + 0.5) * p::kDescriptorCell, v = -half + (row + 0.5) * p::kDescriptorCell;
        // Kept cells are packed at the front in row order, and that position becomes the bit
        // number, so descriptors built with another order or disc cannot be compared with these.
        if (u * u + v * v <= static_cast<double>(p::kDescriptorRadius) * p::kDescriptorRadius) cell[count++] = {u, v};
      }
  }
};
constexpr Cells kCells;
static_assert(kCells.count <= 64, "one bit per cell in a word");

// The direction classes within the tolerance of a direction difference.
uint32_t ClassesOf(int turn) {
  uint32_t classes = 0;
  // A class reaches 16 units either side of its centre, plus the tolerance. A turn of 32 lies 16
  // from the centres of classes 0 and 1 (16 and 48), so it marks both.
  for (int c = 0; c < kDescriptorClasses; ++c)
    if (AbsIsoDifference(turn, c * 32 + 16) <= 16 + p::kDescriptorAngleTolerance) classes |= 1u << c;
  return classes;
}

// Population counts of a descriptor comparison, one word at a time: by the
// processor's instruction where it has one, else from bit arithmetic. Both
// give the same integers.
struct PortableCount {
  static int Of(uint64_t v) {
    v -= v >> 1 & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + (v >> 2 & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
    // The multiplication sums the eight byte counts into the top byte; the largest total, 64,
    // fits.
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
  }
};
struct BuiltinCount {
  static int Of(uint64_t v) { return __builtin_popcountll(v); }
};

// Forced inline so that the body is compiled with the popcnt target of SimilarityByInstruction,
// which may run only after HasPopcount returns true.
template <typename Count>
inline __attribute__((always_inline)) int Similarity(const MinutiaDescriptor& a, const MinutiaDescriptor& b) {
  const uint64_t mask = a.valid & b.valid;
  if (Count::Of(mask) < p::kDescriptorMinValidCells) return -1;
  int both = 0, differ = 0;
  for (int k = 0; k < kDescriptorClasses; ++k) {
    const uint64_t x = a.bits[k] & mask, y = b.bits[k] & mask;
    both += Count::Of(x & y);
    differ += Count::Of(x ^ y);
  }
  const int marked = differ + 2 * both;
  // With 10 marks against 12 and 8 shared, differ is 6 and marked 22, giving 256 - 1536 / 22 =
  // 187. Two descriptors without marks score 0, not 256.
  return marked ? 256 - 256 * differ / marked : 0;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("popcnt"))) int SimilarityByInstruction(const MinutiaDescriptor& a, const MinutiaDescriptor& b) {
  return Similarity<BuiltinCount>(a, b);
}
bool HasPopcount() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#else
int SimilarityByInstruction(const MinutiaDescriptor& a, const MinutiaDescriptor& b) { return Similarity<BuiltinCount>(a, b); }
bool HasPopcount() { return false; }
#endif

}  // namespace

std::vector<MinutiaDescriptor> Describe(const Features& features) {
  static_assert(kDescriptorClasses * 32 == 256);
  const auto& m = features.minutiae;
  const int n = static_cast<int>(m.size());
  std::vector<MinutiaDescriptor> out(n);
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < n; ++i) {
    minX = i ? std::min<int>(minX, m[i].x) : m[i].x, maxX = i ? std::max<int>(maxX, m[i].x) : m[i].x;
    minY = i ? std::min<int>(minY, m[i].y) : m[i].y, maxY = i ? std::max<int>(maxY, m[i].y) : m[i].y;
  }
  const ForegroundCells& fg = features.foreground;
  // Without a stored foreground, the minutiae's bounding box (one cell wider) stands in.
  auto inside = [&](int x, int y) {
    if (fg.cells.empty()) return x >= minX - p::kDescriptorCell && x <= maxX + p::kDescriptorCell && y >= minY - p::kDescriptorCell && y <= maxY + p::kDescriptorCell;
    return x >= 0 && y >= 0 && x < features.width && y < features.height && fg.Inside(x, y);
  };
  const double reach = p::kDescriptorRadius + p::kDescriptorTolerance;
  const double tolerance2 = static_cast<double>(p::kDescriptorTolerance) * p::kDescriptorTolerance;
  for (int i = 0; i < n; ++i) {
    MinutiaDescriptor& d = out[i];
    // Frame of the minutia in mathematical axes (y up): u = (c, s), v = (-s, c).
    const double c = CosIso(m[i].angle), s = SinIso(m[i].angle);
    for (int k = 0; k < kCells.count; ++k) {
      const Cell& cell = kCells.cell[k];
      const double x = m[i].x + cell.u * c - cell.v * s, y = m[i].y - (cell.u * s + cell.v * c);
      // The offset makes the cast round to nearest below zero too: -0.7 becomes -1, where a plain
      // cast after adding 0.5 would give 0, a pixel inside the image.
      if (inside(static_cast<int>(x + 10000.5) - 10000, static_cast<int>(y + 10000.5) - 10000)) d.valid |= uint64_t{1} << k;
    }
    for (int j = 0; j < n; ++j) {
      const double dx = m[j].x - m[i].x, dy = -(m[j].y - m[i].y);
      // Cell centres lie within the radius, so a neighbour farther than radius plus tolerance
      // cannot mark one.
      if (j == i || dx * dx + dy * dy > reach * reach) continue;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      uint64_t cells = 0;
      for (int k = 0; k < kCells.count; ++k) {
        const double du = u - kCells.cell[k].u, dv = v - kCells.cell[k].v;
        if (du * du + dv * dv <= tolerance2) cells |= uint64_t{1} << k;
      }
      // The cast wraps the difference to one turn: from 250 to 10 is 16.
      const uint32_t classes = ClassesOf(static_cast<uint8_t>(m[j].angle - m[i].angle));
      for (int b = 0; b < kDescriptorClasses; ++b)
        if (classes >> b & 1) d.bits[b] |= cells;
    }
    for (uint64_t& word : d.bits) word &= d.valid;
  }
  return out;
}

int DescriptorSimilarity(const MinutiaDescriptor& a, const MinutiaDescriptor& b) {
  return HasPopcount() ? SimilarityByInstruction(a, b) : Similarity<PortableCount>(a, b);
}

int PortableDescriptorSimilarity(const MinutiaDescriptor& a, const MinutiaDescriptor& b) { return Similarity<PortableCount>(a, b); }

}  // namespace kova::engine
