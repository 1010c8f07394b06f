#include "engine/skeleton.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kova::engine {
namespace {

// Ring order P2..P9: N, NE, E, SE, S, SW, W, NW.
constexpr int kRingX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kRingY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

inline int Pixel(const Grid<uint8_t>& g, int x, int y) { return g.inside(x, y) ? g.at(x, y) : 0; }

// The thinning decisions depend on the 8-ring only: bit i of a ring code is
// P(i+2). removable[step][code] is whether a sub-iteration deletes the pixel;
// staircase[code] whether the corner pass does.
struct ThinningTables {
  bool removable[2][256] = {};
  bool staircase[256] = {};
  ThinningTables() {
    for (int code = 0; code < 256; ++code) {
      int p[8];
      int count = 0, transitions = 0;
      for (int i = 0; i < 8; ++i) count += p[i] = (code >> i) & 1;
      for (int i = 0; i < 8; ++i) transitions += !p[i] && p[(i + 1) & 7];
      const bool candidate = count >= 2 && count <= 6 && transitions == 1;
      removable[0][code] = candidate && !((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6]));
      removable[1][code] = candidate && !((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]));
      // N, E, S, W are p[0], p[2], p[4], p[6]; SW p[5], NW p[7], NE p[1], SE p[3].
      const bool corner = (p[0] && p[2] && !p[5]) || (p[2] && p[4] && !p[7]) || (p[4] && p[6] && !p[1]) ||
                          (p[6] && p[0] && !p[3]);
      staircase[code] = corner && transitions == 1 && count == 2;
    }
  }
};

const ThinningTables& Tables() {
  static const ThinningTables tables;
  return tables;
}

// The ring code of an interior pixel, from its index in the row-major cells.
inline int RingCode(const uint8_t* c, int w) {
  return c[-w] | c[1 - w] << 1 | c[1] << 2 | c[w + 1] << 3 | c[w] << 4 | c[w - 1] << 5 | c[-1] << 6 | c[-w - 1] << 7;
}

// Zhang-Suen sub-iterations over `candidates` (row-major indices of interior
// pixels, in row order) until none goes, then the staircase corners off the
// pixels that are left, in row order.
void ThinPixels(Grid<uint8_t>& image, std::vector<int> candidates) {
  const int w = image.width;
  std::vector<int> removal;
  const ThinningTables& tables = Tables();
  bool changed = true;
  while (changed) {
    changed = false;
    for (int step = 0; step < 2; ++step) {
      // Without branches: whether a pixel goes is close to a coin toss.
      const bool* removable = tables.removable[step];
      removal.resize(candidates.size());
      size_t removed = 0;
      for (int index : candidates) {
        removal[removed] = index;
        removed += (image.cells[index] != 0) & removable[RingCode(&image.cells[index], w)];
      }
      for (size_t i = 0; i < removed; ++i) image.cells[removal[i]] = 0;
      changed = changed || removed > 0;
    }
    size_t kept = 0;
    for (int index : candidates) {
      candidates[kept] = index;
      kept += image.cells[index] != 0;
    }
    candidates.resize(kept);
  }
  // Remove staircase corners so that every ridge pixel has at most two
  // neighbours along a line (keeps crossing numbers honest).
  for (int index : candidates) {
    uint8_t* cell = &image.cells[index];
    if (*cell && tables.staircase[RingCode(cell, w)]) *cell = 0;
  }
}

void ClearBorder(Grid<uint8_t>& image) {
  const int w = image.width, h = image.height;
  for (int x = 0; x < w; ++x) image.at(x, 0) = image.at(x, h - 1) = 0;
  for (int y = 0; y < h; ++y) image.at(0, y) = image.at(w - 1, y) = 0;
}

}  // namespace

Grid<uint8_t> DilateBlocks(const Grid<uint8_t>& set, int reach) {
  Grid<uint8_t> out(set.width, set.height);
  for (int by = 0; by < set.height; ++by)
    for (int bx = 0; bx < set.width; ++bx) {
      if (!set.at(bx, by)) continue;
      for (int y = std::max(0, by - reach); y <= std::min(set.height - 1, by + reach); ++y)
        for (int x = std::max(0, bx - reach); x <= std::min(set.width - 1, bx + reach); ++x) out.at(x, y) = 1;
    }
  return out;
}

Grid<uint8_t> Thin(Grid<uint8_t> image) {
  const int w = image.width, h = image.height;
  ClearBorder(image);
  std::vector<int> candidates;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (image.at(x, y)) candidates.push_back(y * w + x);
  ThinPixels(image, std::move(candidates));
  return image;
}

void ThinAgain(const Grid<uint8_t>& binary, const Grid<uint8_t>& changed, int blockSize, Grid<uint8_t>& skeleton) {
  const int w = binary.width, h = binary.height;
  // A pixel's fate depends on its 8-ring, so a change reaches one pixel
  // further per sub-iteration, about a ridge's width in all: one block
  // around the changed ones takes it in, and the thinning runs over one
  // block more, so that its own edge (pixels it does not thin) stays
  // outside what is kept.
  const Grid<uint8_t> kept = DilateBlocks(changed, 1), work = DilateBlocks(changed, 2);
  Grid<uint8_t> image = binary;
  ClearBorder(image);
  std::vector<int> candidates;
  for (int y = 1; y < h - 1; ++y) {
    const int by = y / blockSize;
    for (int bx = 0; bx < work.width; ++bx) {
      if (!work.at(bx, by)) continue;
      for (int x = std::max(1, bx * blockSize); x < std::min(w - 1, (bx + 1) * blockSize); ++x)
        if (image.at(x, y)) candidates.push_back(y * w + x);
    }
  }
  ThinPixels(image, std::move(candidates));
  for (int y = 0; y < h; ++y)
    for (int bx = 0; bx * blockSize < w; ++bx)
      if (kept.at(bx, y / blockSize))
        std::copy_n(&image.at(bx * blockSize, y), std::min(blockSize, w - bx * blockSize), &skeleton.at(bx * blockSize, y));
}

int CrossingNumber(const Grid<uint8_t>& g, int x, int y) {
  int p[8];
  for (int i = 0; i < 8; ++i) p[i] = Pixel(g, x + kRingX[i], y + kRingY[i]);
  int sum = 0;
  for (int i = 0; i < 8; ++i) sum += p[i] != p[(i + 1) & 7];
  return sum / 2;
}

int BranchStarts(const Grid<uint8_t>& g, int x, int y, int (&xs)[4], int (&ys)[4]) {
  int p[8];
  for (int i = 0; i < 8; ++i) p[i] = Pixel(g, x + kRingX[i], y + kRingY[i]);
  int n = 0;
  for (int i = 0; i < 8 && n < 4; ++i) {
    if (!p[i] || p[(i + 7) & 7]) continue;
    // Start of a run; prefer its 4-neighbour pixel when the run has one.
    int best = i;
    for (int j = i; p[j & 7] && j < i + 8; ++j)
      if ((j & 1) == 0) {
        best = j & 7;
        break;
      }
    xs[n] = x + kRingX[best];
    ys[n] = y + kRingY[best];
    ++n;
  }
  return n;
}

TraceResult Trace(const Grid<uint8_t>& g, int x, int y, int firstX, int firstY, int maxSteps) {
  TraceResult result;
  int prevX = x, prevY = y, prev2X = x, prev2Y = y;
  int cx = firstX, cy = firstY;
  for (int step = 1; step <= maxSteps; ++step) {
    result.x = cx;
    result.y = cy;
    result.length = step;
    const int cn = CrossingNumber(g, cx, cy);
    if (cn >= 3) {
      result.reachedFork = true;
      return result;
    }
    if (cn <= 1 && step > 1) {
      result.reachedEnd = true;
      return result;
    }
    int nextX = -1, nextY = -1;
    // Pixels touching the one we came from are usually the same ridge behind
    // us; only where nothing else continues the line (a right-angle turn of
    // the skeleton) is one taken, and never one beside the start.
    for (int pass = 0; pass < 4 && nextX < 0; ++pass)
      for (int i = pass & 1; i < 8; i += 2) {
        const int nx = cx + kRingX[i], ny = cy + kRingY[i];
        if (!Pixel(g, nx, ny)) continue;
        if ((nx == prevX && ny == prevY) || (nx == prev2X && ny == prev2Y) || (nx == x && ny == y)) continue;
        const bool touchesPrevious = std::abs(nx - prevX) <= 1 && std::abs(ny - prevY) <= 1;
        if (pass < 2 && touchesPrevious && !(step == 1 && pass == 0)) continue;
        if (pass >= 2 && (!touchesPrevious || (std::abs(nx - x) <= 1 && std::abs(ny - y) <= 1))) continue;
        nextX = nx;
        nextY = ny;
        break;
      }
    if (nextX < 0) {
      result.reachedEnd = true;
      return result;
    }
    prev2X = prevX;
    prev2Y = prevY;
    prevX = cx;
    prevY = cy;
    cx = nextX;
    cy = nextY;
  }
  return result;
}

}  // namespace kova::engine
