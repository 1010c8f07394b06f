#include "engine/minutiae.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/edge_distance.h"
#include "engine/fixed_math.h"
#include "engine/parameters.h"
#include "engine/skeleton.h"

namespace kova::engine {
namespace {

namespace p = parameters;

// Angle between two directions taken as lines, 0..64 ISO units.
int LineDifference(int a, int b) {
  const int d = AbsIsoDifference(a, b);
  return d > 64 ? 128 - d : d;
}

int DistanceSquared(const Minutia& a, const Minutia& b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The ridge flow at (x, y), bilinear in the doubled angle between block
// centres, as a unit vector whose sense agrees with the image vector (dx, dy).
// Skeleton chords bend with the branch they follow (a fork's arms diverge,
// a short ending curls); the flow gives the line, the chord only its sense.
uint8_t FlowDirection(const BlockMap& blocks, int x, int y, double dx, double dy) {
  const double bs = blocks.blockSize;
  const double gx = std::clamp((x + 0.5) / bs - 0.5, 0.0, blocks.width() - 1.0);
  const double gy = std::clamp((y + 0.5) / bs - 0.5, 0.0, blocks.height() - 1.0);
  const int x0 = std::min(static_cast<int>(gx), blocks.width() - 1), y0 = std::min(static_cast<int>(gy), blocks.height() - 1);
  const int x1 = std::min(x0 + 1, blocks.width() - 1), y1 = std::min(y0 + 1, blocks.height() - 1);
  const double fx = gx - x0, fy = gy - y0;
  double c = 0, s = 0;
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const double wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const double w = wx[i] * wy[j] * (0.05 + blocks.coherence.at(xs[i], ys[j]));
      const double theta = blocks.orientation.at(xs[i], ys[j]);
      c += w * Cos(2 * theta), s += w * Sin(2 * theta);
    }
  if (c == 0 && s == 0) return IsoAngleOf(dx, dy);
  const double theta = Atan2(s, c) / 2;
  double tx = Cos(theta), ty = Sin(theta);
  if (tx * dx + ty * dy < 0) tx = -tx, ty = -ty;
  return IsoAngleOf(tx, ty);
}

// Mean contrast of the foreground blocks among the 3 x 3 around (x, y).
double LocalContrast(const BlockMap& blocks, int x, int y) {
  const int bx = std::clamp(x / blocks.blockSize, 0, blocks.width() - 1);
  const int by = std::clamp(y / blocks.blockSize, 0, blocks.height() - 1);
  double sum = 0;
  int n = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (blocks.contrast.inside(bx + dx, by + dy) && blocks.foreground.at(bx + dx, by + dy))
        sum += blocks.contrast.at(bx + dx, by + dy), ++n;
  return n ? sum / n : 0;
}

// Blocks among the 3 x 3 around (x, y) whose ridge period was measured.
int PeriodSupport(const BlockMap& blocks, int x, int y) {
  const int bx = std::clamp(x / blocks.blockSize, 0, blocks.width() - 1);
  const int by = std::clamp(y / blocks.blockSize, 0, blocks.height() - 1);
  int measured = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (blocks.periodValid.inside(bx + dx, by + dy)) measured += blocks.periodValid.at(bx + dx, by + dy);
  return measured;
}

// Distance from (x, y) to the nearest block that is background or has no
// measured ridge period, up to limit (the blocks' own edges, not their centres).
int UnmeasuredDistance(const BlockMap& blocks, int x, int y, int limit) {
  const int bs = blocks.blockSize;
  const int bx = std::clamp(x / bs, 0, blocks.width() - 1), by = std::clamp(y / bs, 0, blocks.height() - 1);
  const int reach = limit / bs + 1;
  int nearest = limit + 1;
  for (int yy = std::max(0, by - reach); yy <= std::min(blocks.height() - 1, by + reach); ++yy)
    for (int xx = std::max(0, bx - reach); xx <= std::min(blocks.width() - 1, bx + reach); ++xx) {
      if (blocks.foreground.at(xx, yy) && blocks.periodValid.at(xx, yy)) continue;
      const int dx = std::max({xx * bs - x, 0, x - (xx * bs + bs - 1)});
      const int dy = std::max({yy * bs - y, 0, y - (yy * bs + bs - 1)});
      nearest = std::min(nearest, std::max(dx, dy));
    }
  return nearest;
}

// The other fork at the end of a fork's branch: the walk stops on the first
// pixel with three branches, next to the fork's own pixel or on it.
int ForkAt(const std::vector<Candidate>& candidates, size_t self, int x, int y) {
  for (size_t j = 0; j < candidates.size(); ++j)
    if (j != self && candidates[j].minutia.type == MinutiaType::kBifurcation &&
        std::abs(candidates[j].minutia.x - x) <= 1 && std::abs(candidates[j].minutia.y - y) <= 1)
      return static_cast<int>(j);
  return -1;
}

// Forks of a bridge (a short branch to another fork, across the flow: wet
// ridges touching, or the rungs of a ladder) and of a lake (two branches of
// one fork meeting again at another within a short loop: a pore or a hole
// in a wet ridge). Marked, not dropped: real forks on tightly curved or
// crowded ridges look alike, and the matcher weighs them by their quality.
std::vector<uint8_t> BridgesAndLakes(const std::vector<Candidate>& candidates) {
  std::vector<uint8_t> marked(candidates.size(), 0);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.minutia.type != MinutiaType::kBifurcation) continue;
    int other[3];
    for (int k = 0; k < c.links; ++k) {
      other[k] = ForkAt(candidates, i, c.linkX[k], c.linkY[k]);
      if (other[k] < 0 || c.linkLength[k] > p::kBridgeLength) continue;
      // The fork's own angle is the flow's; the link's chord crosses it.
      const uint8_t link = IsoAngleOf(c.linkX[k] - c.minutia.x, c.linkY[k] - c.minutia.y);
      if (LineDifference(link, c.minutia.angle) >= p::kBridgeAngle) marked[i] = marked[other[k]] = 1;
    }
    for (int k = 0; k < c.links; ++k)
      for (int l = k + 1; l < c.links; ++l)
        if (other[k] >= 0 && other[k] == other[l] && c.linkLength[k] + c.linkLength[l] <= p::kLakeLength)
          marked[i] = marked[other[k]] = 1;
  }
  return marked;
}

// The candidate at skeleton pixel (x, y), if it is an ending or a fork.
bool DetectAt(const Grid<uint8_t>& skeleton, const BlockMap& blocks, int x, int y, Candidate& c) {
  const int length = p::kDirectionTraceLength;
  const int cn = CrossingNumber(skeleton, x, y);
  if (cn != 1 && cn != 3) return false;
  int bx[4], by[4];
  const int branches = BranchStarts(skeleton, x, y, bx, by);
  c.minutia.x = static_cast<int16_t>(x);
  c.minutia.y = static_cast<int16_t>(y);
  if (cn == 1 && branches == 1) {
    const TraceResult t = Trace(skeleton, x, y, bx[0], by[0], length);
    if (t.length < 3) return false;
    c.minutia.type = MinutiaType::kEnding;
    // Endings point from the tip into the ridge.
    c.minutia.angle = FlowDirection(blocks, x, y, t.x - x, t.y - y);
    if (t.reachedFork && t.length <= p::kSpurLength) c.spur = true, c.forkX = t.x, c.forkY = t.y;
    // Thinning eats into a ridge from its tip; the ridge ends further out.
    c.minutia.x = static_cast<int16_t>(std::floor(x - p::kEndingTipShift * CosIso(c.minutia.angle) + 0.5));
    c.minutia.y = static_cast<int16_t>(std::floor(y + p::kEndingTipShift * SinIso(c.minutia.angle) + 0.5));
  } else if (cn == 3 && branches == 3) {
    double dx[3], dy[3];
    uint8_t a[3];
    for (int i = 0; i < 3; ++i) {
      const TraceResult t = Trace(skeleton, x, y, bx[i], by[i], length);
      if (t.reachedFork) {
        c.linkX[c.links] = t.x, c.linkY[c.links] = t.y, c.linkLength[c.links] = t.length;
        ++c.links;
      }
      dx[i] = t.x - x;
      dy[i] = t.y - y;
      a[i] = IsoAngleOf(dx[i], dy[i]);
    }
    // The two branches closest in direction are the fork's arms; the
    // minutia points between them, into the opening.
    int best = 0, bestGap = 1000;
    for (int i = 0; i < 3; ++i) {
      const int gap = AbsIsoDifference(a[i], a[(i + 1) % 3]);
      if (gap < bestGap) bestGap = gap, best = i;
    }
    const int j = (best + 1) % 3;
    const uint8_t mid = static_cast<uint8_t>(a[best] + IsoDifference(a[j], a[best]) / 2);
    c.minutia.type = MinutiaType::kBifurcation;
    c.minutia.angle = FlowDirection(blocks, x, y, CosIso(mid), -SinIso(mid));
  } else {
    return false;
  }
  c.atX = x, c.atY = y;
  return true;
}

}  // namespace

std::vector<Candidate> DetectMinutiae(const Grid<uint8_t>& skeleton, const Grid<uint8_t>& mask,
                                      const BlockMap& blocks) {
  std::vector<Candidate> found;
  for (int y = 1; y < skeleton.height - 1; ++y)
    for (int x = 1; x < skeleton.width - 1; ++x) {
      Candidate c;
      if (skeleton.at(x, y) && mask.at(x, y) && DetectAt(skeleton, blocks, x, y, c)) found.push_back(c);
    }
  return found;
}

std::vector<Candidate> DetectMinutiaeAgain(const Grid<uint8_t>& skeleton, const Grid<uint8_t>& mask,
                                           const BlockMap& blocks, const Grid<uint8_t>& changed,
                                           const std::vector<Candidate>& previous) {
  // A candidate's walks go kDirectionTraceLength steps at most: within one
  // block more than the skeleton changed, the ones found before still hold.
  static_assert(p::kDirectionTraceLength < 15, "a walk and the rings it reads stay within a block");
  const Grid<uint8_t> region = DilateBlocks(changed, 2);
  const int bs = blocks.blockSize;
  std::vector<Candidate> found;
  size_t k = 0;  // the previous candidates, in scan order
  for (int y = 1; y < skeleton.height - 1; ++y) {
    const int by = y / bs;
    for (int bx = 0; bx < region.width; ++bx) {
      const int from = std::max(1, bx * bs), to = std::min(skeleton.width - 1, (bx + 1) * bs);
      const bool anew = region.at(bx, by) != 0;
      for (; k < previous.size() && (previous[k].atY < y || (previous[k].atY == y && previous[k].atX < to)); ++k)
        if (!anew) found.push_back(previous[k]);
      if (!anew) continue;
      for (int x = from; x < to; ++x) {
        Candidate c;
        if (skeleton.at(x, y) && mask.at(x, y) && DetectAt(skeleton, blocks, x, y, c)) found.push_back(c);
      }
    }
  }
  return found;
}

std::vector<Minutia> FilterMinutiae(std::vector<Candidate> candidates, const Grid<uint8_t>& mask,
                                    const BlockMap* blocks) {
  const size_t n = candidates.size();
  std::vector<uint8_t> drop(n, 0);
  const std::vector<uint8_t> bridged = BridgesAndLakes(candidates);
  // Spurs: the ending and the fork it hangs from.
  for (size_t i = 0; i < n; ++i) {
    if (!candidates[i].spur) continue;
    drop[i] = 1;
    for (size_t j = 0; j < n; ++j)
      if (candidates[j].minutia.type == MinutiaType::kBifurcation &&
          std::abs(candidates[j].minutia.x - candidates[i].forkX) <= 1 &&
          std::abs(candidates[j].minutia.y - candidates[i].forkY) <= 1)
        drop[j] = 1;
  }
  // Broken ridges: two endings facing each other across a short gap, on one
  // line. Each points into its own ridge, so facing endings point apart and
  // each points away from the other; endings of two neighbouring ridges that
  // point apart side by side are real.
  const int gap2 = p::kBrokenRidgeDistance * p::kBrokenRidgeDistance;
  for (size_t i = 0; i < n; ++i) {
    const Minutia& a = candidates[i].minutia;
    if (a.type != MinutiaType::kEnding) continue;
    for (size_t j = i + 1; j < n; ++j) {
      const Minutia& b = candidates[j].minutia;
      if (b.type != MinutiaType::kEnding || DistanceSquared(a, b) > gap2) continue;
      const int opposite = AbsIsoDifference(a.angle, static_cast<uint8_t>(b.angle + 128));
      if (opposite > p::kBrokenRidgeAngle) continue;
      const uint8_t ab = IsoAngleOf(b.x - a.x, b.y - a.y);
      if (AbsIsoDifference(ab, static_cast<uint8_t>(a.angle + 128)) > p::kBrokenRidgeAlignment ||
          AbsIsoDifference(ab, b.angle) > p::kBrokenRidgeAlignment)
        continue;
      drop[i] = drop[j] = 1;
    }
  }
  // Pairs too close to be real (bridges, holes, ragged ridge edges).
  const int close2 = p::kCloseMinutiaeDistance * p::kCloseMinutiaeDistance;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (DistanceSquared(candidates[i].minutia, candidates[j].minutia) <= close2) drop[i] = drop[j] = 1;
  // Clouds of minutiae mark noise, not ridges.
  const int cloud2 = p::kCloudRadius * p::kCloudRadius;
  std::vector<uint8_t> cloud(n, 0);
  for (size_t i = 0; i < n; ++i) {
    int neighbours = 0;
    for (size_t j = 0; j < n; ++j)
      if (j != i && !drop[j] && DistanceSquared(candidates[i].minutia, candidates[j].minutia) <= cloud2) ++neighbours;
    cloud[i] = neighbours > p::kCloudMaxNeighbours;
  }
  // Near the edge of the foreground: always within the margin, and further
  // in where the ridges fade (a rim pressed lightly, whose ridges break and
  // merge), judged against the finger's own median contrast so that a faint
  // print keeps its minutiae.
  std::vector<Minutia> kept;
  const double fadedContrast = blocks ? p::kFadedContrastFraction * ForegroundMedian(*blocks, blocks->contrast) : 0;
  const EdgeDistances edges(mask);
  for (size_t i = 0; i < n; ++i) {
    if (drop[i] || cloud[i]) continue;
    const Minutia& m = candidates[i].minutia;
    const int edge = edges.At(m.x, m.y, p::kFadedBorderMargin);
    if (edge <= p::kBorderMargin) continue;
    if (blocks && edge <= p::kFadedBorderMargin && LocalContrast(*blocks, m.x, m.y) < fadedContrast) continue;
    // Where no regular ridge spacing is measured around it (sensor streaks,
    // a sweep's smeared rows, noise read as foreground), a minutia is noise.
    if (blocks && PeriodSupport(*blocks, m.x, m.y) < p::kMinPeriodSupport) continue;
    // Noise leaves candidates that the rules above removed; a minutia among
    // them is less likely real.
    int removed = 0;
    const int noise2 = p::kNoiseRadius * p::kNoiseRadius;
    for (size_t j = 0; j < n; ++j)
      if (j != i && (drop[j] || cloud[j]) && DistanceSquared(m, candidates[j].minutia) <= noise2) ++removed;
    const double confidence = (bridged[i] ? p::kBridgeQuality : 100) / (1.0 + p::kNoiseWeight * removed);
    kept.push_back(m);
    kept.back().quality = static_cast<uint8_t>(std::clamp(static_cast<int>(confidence + 0.5), 1, 100));
  }
  return kept;
}

void RateMinutiae(std::vector<Minutia>& minutiae, const BlockMap& blocks, const Grid<uint8_t>& mask) {
  const EdgeDistances edges(mask);
  for (Minutia& m : minutiae) {
    const int bx = std::clamp(m.x / blocks.blockSize, 0, blocks.width() - 1);
    const int by = std::clamp(m.y / blocks.blockSize, 0, blocks.height() - 1);
    double coherence = 0;
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (blocks.coherence.inside(bx + dx, by + dy)) coherence += blocks.coherence.at(bx + dx, by + dy), ++n;
    coherence /= n;
    const double flow = std::clamp((coherence - 0.15) / 0.6, 0.0, 1.0);
    const double contrast = std::clamp(blocks.contrast.at(bx, by) / 80.0, 0.0, 1.0);
    // Away from the edge of the finger and of the regions whose ridge
    // spacing is measured: a streak or smear read as foreground ends the
    // reliable part of the print as the background does.
    const int edge = std::min(edges.At(m.x, m.y, 40), UnmeasuredDistance(blocks, m.x, m.y, 40));
    const double inner = std::clamp(edge / 40.0, 0.0, 1.0);
    // Ridges with a measured spacing all around are the surest; where part
    // of the neighbourhood has none (streaks, smears, noise beside the
    // ridges), the minutia is doubtful and weighs less in the matchers.
    const double periodic = PeriodSupport(blocks, m.x, m.y) / 9.0;
    const double q = m.quality * flow * (0.5 + 0.5 * contrast) * (0.6 + 0.4 * inner) * periodic;
    m.quality = static_cast<uint8_t>(std::clamp(static_cast<int>(q + 0.5), 1, 100));
  }
}

}  // namespace kova::engine
