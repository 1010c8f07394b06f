// Ground-truth minutiae of the noise-free master: the ridges are binarised,
// thinned to one-pixel skeletons (Zhang-Suen), and skeleton points with one
// neighbour (endings) or three (bifurcations) become minutiae. Points near
// the finger's edge and close pairs (skeleton spurs, tiny islands) are
// dropped, as a careful human marker would.
#include <cmath>

#include "synth/master.h"

namespace kova::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kEdgeMargin = 14;     // px from the finger's edge
constexpr double kMinPairGap = 7;   // px between two minutiae
constexpr int kTraceSteps = 9;      // skeleton px followed to find a direction

// The 8 neighbours, clockwise from north.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

void Thin(std::vector<uint8_t>* image, int w, int h) {
  std::vector<uint8_t>& im = *image;
  std::vector<size_t> remove;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int step = 0; step < 2; ++step) {
      remove.clear();
      for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          if (!im[i]) continue;
          int p[8];
          for (int k = 0; k < 8; ++k) p[k] = im[static_cast<size_t>(y + kDy[k]) * w + x + kDx[k]];
          int b = 0, a = 0;
          for (int k = 0; k < 8; ++k) {
            b += p[k];
            if (!p[k] && p[(k + 1) % 8]) ++a;
          }
          if (b < 2 || b > 6 || a != 1) continue;
          // p[0]=N, p[2]=E, p[4]=S, p[6]=W
          if (step == 0 && ((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6]))) continue;
          if (step == 1 && ((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))) continue;
          remove.push_back(i);
        }
      }
      for (size_t i : remove) im[i] = 0;
      if (!remove.empty()) changed = true;
    }
  }
}

// Follows one branch of the skeleton from (x, y): the branch leaves through
// the run of set ring pixels `p` that starts at neighbour `first`. Returns the
// point reached after kTraceSteps pixels (or where the line ends). The
// minutia and its whole ring count as visited, so the walk never turns into
// another branch; it leaves the run from whichever of its pixels the line
// continues (a run of a 4- and a diagonal neighbour often continues from the
// diagonal one, which also touches the minutia).
void Trace(const std::vector<uint8_t>& sk, int w, int x, int y, const int (&p)[8], int first, double* ex,
           double* ey) {
  int visitedX[kTraceSteps + 9], visitedY[kTraceSteps + 9], visited = 0;
  auto seen = [&](int qx, int qy) {
    for (int i = 0; i < visited; ++i)
      if (visitedX[i] == qx && visitedY[i] == qy) return true;
    return false;
  };
  auto next = [&](int cx, int cy, int* nx, int* ny) {
    for (int pass = 0; pass < 2; ++pass)  // 4-neighbours first: the line, not its corner
      for (int k = pass; k < 8; k += 2) {
        const int qx = cx + kDx[k], qy = cy + kDy[k];
        if (qx < 0 || qy < 0 || qx >= w || qy >= kMasterHeight) continue;
        if (sk[static_cast<size_t>(qy) * w + qx] && !seen(qx, qy)) return *nx = qx, *ny = qy, true;
      }
    return false;
  };
  visitedX[visited] = x, visitedY[visited++] = y;
  for (int k = 0; k < 8; ++k)
    if (p[k]) visitedX[visited] = x + kDx[k], visitedY[visited++] = y + kDy[k];
  int cx = x + kDx[first], cy = y + kDy[first], nx = 0, ny = 0;
  for (int k = first; p[k % 8] && k < first + 8; ++k)
    if (next(x + kDx[k % 8], y + kDy[k % 8], &nx, &ny)) {
      cx = x + kDx[k % 8], cy = y + kDy[k % 8];
      break;
    }
  for (int s = 1; s < kTraceSteps && next(cx, cy, &nx, &ny); ++s) {
    visitedX[visited] = nx, visitedY[visited++] = ny;
    cx = nx, cy = ny;
  }
  *ex = cx, *ey = cy;
}

// The ISO-sense angle (counter-clockwise as seen) of the image vector (dx, dy).
double IsoAngle(double dx, double dy) {
  double a = std::atan2(-dy, dx) * 180.0 / kPi;
  if (a < 0) a += 360.0;
  return a;
}

}  // namespace

void FindMasterMinutiae(MasterFinger* m) {
  const int w = kMasterWidth, h = kMasterHeight;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> skeleton(n, 0);
  for (size_t i = 0; i < n; ++i) skeleton[i] = (m->mask[i] && m->ridge[i] > 0) ? 1 : 0;
  Thin(&skeleton, w, h);

  auto deepInside = [&](int x, int y) {
    for (int k = 0; k < 16; ++k) {
      const double a = k * kPi / 8;
      const int qx = x + static_cast<int>(std::lround(kEdgeMargin * std::cos(a)));
      const int qy = y + static_cast<int>(std::lround(kEdgeMargin * std::sin(a)));
      if (qx < 0 || qy < 0 || qx >= w || qy >= h || !m->mask[static_cast<size_t>(qy) * w + qx]) return false;
    }
    return true;
  };

  std::vector<Minutia> found;
  for (int y = 2; y < h - 2; ++y) {
    for (int x = 2; x < w - 2; ++x) {
      if (!skeleton[static_cast<size_t>(y) * w + x]) continue;
      int p[8], crossings = 0;
      for (int k = 0; k < 8; ++k) p[k] = skeleton[static_cast<size_t>(y + kDy[k]) * w + x + kDx[k]];
      for (int k = 0; k < 8; ++k) crossings += std::abs(p[k] - p[(k + 1) % 8]);
      crossings /= 2;
      if (crossings != 1 && crossings != 3) continue;
      if (!deepInside(x, y)) continue;

      // Branch starts: one neighbour per run of set neighbours.
      int starts[3], count = 0;
      for (int k = 0; k < 8 && count < 3; ++k)
        if (p[k] && !p[(k + 7) % 8]) starts[count++] = k;
      if (count != crossings) continue;

      const double theta = m->orientation[static_cast<size_t>(y) * w + x];
      double dirX, dirY;  // image vector the minutia points along
      if (crossings == 1) {
        double ex, ey;
        Trace(skeleton, w, x, y, p, starts[0], &ex, &ey);
        dirX = ex - x, dirY = ey - y;  // into the ridge
      } else {
        // The stem is the branch most opposed to the other two; the minutia
        // points away from it, into the opening.
        double vx[3], vy[3];
        for (int b = 0; b < 3; ++b) {
          double ex, ey;
          Trace(skeleton, w, x, y, p, starts[b], &ex, &ey);
          const double len = std::hypot(ex - x, ey - y) + 1e-9;
          vx[b] = (ex - x) / len, vy[b] = (ey - y) / len;
        }
        int stem = 0;
        double best = 1e9;
        for (int b = 0; b < 3; ++b) {
          const double s = vx[b] * vx[(b + 1) % 3] + vy[b] * vy[(b + 1) % 3] + vx[b] * vx[(b + 2) % 3] +
                           vy[b] * vy[(b + 2) % 3];
          if (s < best) best = s, stem = b;
        }
        dirX = -vx[stem], dirY = -vy[stem];
      }
      // The field gives the precise line; the skeleton chooses its sense.
      double fx = std::cos(theta), fy = std::sin(theta);
      if (fx * dirX + fy * dirY < 0) fx = -fx, fy = -fy;
      found.push_back({x, y, IsoAngle(fx, fy),
                       crossings == 1 ? MinutiaType::kEnding : MinutiaType::kBifurcation});
    }
  }

  // Close pairs are artefacts of thinning (spurs, bridges, islands): drop both.
  std::vector<uint8_t> dropped(found.size(), 0);
  for (size_t i = 0; i < found.size(); ++i)
    for (size_t j = i + 1; j < found.size(); ++j)
      if (std::hypot(found[i].x - found[j].x, found[i].y - found[j].y) < kMinPairGap) dropped[i] = dropped[j] = 1;
  m->minutiae.clear();
  for (size_t i = 0; i < found.size(); ++i)
    if (!dropped[i]) m->minutiae.push_back(found[i]);
}

MasterFinger MakeMaster(uint32_t finger) {
  MasterFinger master;
  BuildFields(finger, &master);
  GrowRidges(finger, &master);
  FindMasterMinutiae(&master);
  return master;
}

}  // namespace kova::synth
