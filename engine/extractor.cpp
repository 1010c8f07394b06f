#include "engine/extractor.h"

#include <algorithm>
#include <vector>

#include "engine/blocks.h"
#include "engine/enhance.h"
#include "engine/minutiae.h"
#include "engine/parameters.h"
#include "engine/quality.h"
#include "engine/ridge_count.h"
#include "engine/skeleton.h"
#include "engine/transparency.h"

namespace kova::engine {
namespace {

namespace p = parameters;

// One 3 x 3 majority vote: removes single-pixel specks and pinholes.
inline uint8_t Majority(const Grid<uint8_t>& binary, int x, int y) {
  int on = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) on += binary.at(x + dx, y + dy);
  return on >= 5;
}

Grid<uint8_t> Smooth(const Grid<uint8_t>& binary, const Grid<uint8_t>& mask) {
  Grid<uint8_t> out(binary.width, binary.height);
  for (int y = 1; y < binary.height - 1; ++y)
    for (int x = 1; x < binary.width - 1; ++x)
      if (mask.at(x, y)) out.at(x, y) = Majority(binary, x, y);
  return out;
}

// Smooth again where `binary` changed: in the flagged blocks and one pixel
// around them.
void SmoothAgain(const Grid<uint8_t>& binary, const Grid<uint8_t>& mask, const Grid<uint8_t>& changed, int bs,
                 Grid<uint8_t>& out) {
  for (int by = 0; by < changed.height; ++by)
    for (int bx = 0; bx < changed.width; ++bx) {
      if (!changed.at(bx, by)) continue;
      for (int y = std::max(1, by * bs - 1); y <= std::min(binary.height - 2, by * bs + bs); ++y)
        for (int x = std::max(1, bx * bs - 1); x <= std::min(binary.width - 2, bx * bs + bs); ++x)
          out.at(x, y) = mask.at(x, y) ? Majority(binary, x, y) : 0;
    }
}

// Raw candidates per block; those in blocks at the foreground's edge (the
// rim, read apart) are left out.
Grid<int> CandidateCounts(const std::vector<Candidate>& candidates, const BlockMap& blocks) {
  const Grid<uint8_t>& fg = blocks.foreground;
  Grid<int> count(blocks.width(), blocks.height());
  for (const Candidate& c : candidates) {
    const int bx = std::clamp(c.minutia.x / blocks.blockSize, 0, blocks.width() - 1);
    const int by = std::clamp(c.minutia.y / blocks.blockSize, 0, blocks.height() - 1);
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) edge |= !fg.inside(bx + dx, by + dy) || !fg.at(bx + dx, by + dy);
    if (!edge) ++count.at(bx, by);
  }
  return count;
}

// The count over a block's 3 x 3 neighbourhood in the foreground.
int Around(const Grid<int>& count, const Grid<uint8_t>& fg, int bx, int by) {
  int n = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (fg.inside(bx + dx, by + dy) && fg.at(bx + dx, by + dy)) n += count.at(bx + dx, by + dy);
  return n;
}

// Blocks whose 3 x 3 neighbourhood holds more raw minutiae per foreground
// block than a real finger's clean ridges do (parameters.h).
Grid<uint8_t> NoisyBlocks(const std::vector<Candidate>& candidates, const BlockMap& blocks, int& flagged) {
  const Grid<uint8_t>& fg = blocks.foreground;
  const Grid<int> count = CandidateCounts(candidates, blocks);
  Grid<uint8_t> noisy(blocks.width(), blocks.height());
  flagged = 0;
  for (int by = 0; by < blocks.height(); ++by)
    for (int bx = 0; bx < blocks.width(); ++bx) {
      if (!fg.at(bx, by)) continue;
      const int n = Around(count, fg, bx, by);
      int area = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) area += fg.inside(bx + dx, by + dy) && fg.at(bx + dx, by + dy);
      const double relative = blocks.period.at(bx, by) / p::kDefaultRidgePeriod;
      const double scale = relative * relative;
      if (n * scale > p::kNoisyCandidatesPerBlock * area) noisy.at(bx, by) = 1, ++flagged;
    }
  return noisy;
}

// Puts the narrow ridges back into every flagged block whose 3 x 3
// neighbourhood holds fewer than kWideMinCleaned candidates less in `wide`
// than in `narrow`; marks the others, where the wide ridges stay, in `kept`.
// True when any block was put back.
bool KeepOnlyCleaner(const std::vector<Candidate>& narrow, const std::vector<Candidate>& wide, const BlockMap& blocks,
                     const Grid<uint8_t>& flagged, const Grid<uint8_t>& narrowRidges, Grid<uint8_t>& ridges,
                     Grid<uint8_t>& kept) {
  const Grid<int> before = CandidateCounts(narrow, blocks), after = CandidateCounts(wide, blocks);
  const int bs = blocks.blockSize;
  bool reverted = false;
  kept = Grid<uint8_t>(blocks.width(), blocks.height());
  for (int by = 0; by < blocks.height(); ++by)
    for (int bx = 0; bx < blocks.width(); ++bx) {
      if (!flagged.at(bx, by)) continue;
      if (Around(after, blocks.foreground, bx, by) <= Around(before, blocks.foreground, bx, by) - p::kWideMinCleaned) {
        kept.at(bx, by) = 1;
        continue;
      }
      reverted = true;
      for (int y = by * bs; y < std::min((by + 1) * bs, ridges.height); ++y)
        std::copy_n(&narrowRidges.at(bx * bs, y), std::min(bs, ridges.width - bx * bs), &ridges.at(bx * bs, y));
    }
  return reverted;
}

ForegroundCells CellsOf(const BlockMap& blocks) {
  ForegroundCells cells;
  cells.cellSize = blocks.blockSize;
  cells.width = blocks.width();
  cells.height = blocks.height();
  cells.cells = blocks.foreground.cells;
  return cells;
}

// Keeps the best kMaxMinutiae by quality, in a fixed order.
void Cap(std::vector<Minutia>& minutiae) {
  std::stable_sort(minutiae.begin(), minutiae.end(),
                   [](const Minutia& a, const Minutia& b) { return a.quality > b.quality; });
  if (minutiae.size() > static_cast<size_t>(p::kMaxMinutiae)) minutiae.resize(p::kMaxMinutiae);
  std::stable_sort(minutiae.begin(), minutiae.end(),
                   [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

}  // namespace

uint8_t RidgePeriodByte(double period) {
  if (period <= 0) return 0;
  return static_cast<uint8_t>(std::clamp(static_cast<int>((period - 3.0) * 16.0 + 0.5), 0, 255));
}

Features Extract(const GrayImage& image) {
  Features features;
  features.width = image.width;
  features.height = image.height;
  if (image.width < 32 || image.height < 32 || image.width > 2048 || image.height > 2048 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return features;
  TransparencySink* sink = CurrentTransparencySink();

  const BlockMap blocks = AnalyseBlocks(image);
  if (sink) sink->Bytes("blocks.foreground", blocks.foreground), sink->Floats("blocks.orientation", blocks.orientation),
      sink->Floats("blocks.period", blocks.period);
  features.quality = static_cast<uint8_t>(QualityFromBlocks(blocks));
  features.ridgePeriod = RidgePeriodByte(ForegroundMedian(blocks, blocks.period, &blocks.periodValid));
  features.foreground = CellsOf(blocks);

  const Grid<uint8_t> mask = PixelMask(blocks, image.width, image.height, 0);
  Grid<uint8_t> ridges = EnhanceAndBinarise(image, blocks, mask);
  Grid<uint8_t> binary = Smooth(ridges, mask);
  Grid<uint8_t> skeleton = Thin(binary);
  std::vector<Candidate> candidates = DetectMinutiae(skeleton, mask, blocks);
  // Where the skeleton is noisy, filter again wider and read it anew.
  int flagged = 0;
  const Grid<uint8_t> noisy = NoisyBlocks(candidates, blocks, flagged);
  if (flagged) {
    // Each pass changes the ridges of some blocks only; smoothing and
    // thinning are brought up to date around those.
    const int bs = blocks.blockSize;
    const Grid<uint8_t> narrowRidges = ridges, narrowBinary = binary, narrowSkeleton = skeleton;
    EnhanceWider(image, blocks, mask, noisy, ridges);
    SmoothAgain(ridges, mask, noisy, bs, binary);
    ThinAgain(binary, noisy, bs, skeleton);
    std::vector<Candidate> wide = DetectMinutiaeAgain(skeleton, mask, blocks, noisy, candidates);
    // The wide result stays only where it cleaned noise away: elsewhere it
    // merged true ridge detail (parameters.h). Where blocks were put back,
    // the narrow result is brought up to date with the blocks kept wide;
    // the seams where wide and narrow ridges now meet change the reading,
    // so the blocks kept are judged again on it, until all of them pass.
    Grid<uint8_t> kept;
    bool reverted = KeepOnlyCleaner(candidates, wide, blocks, noisy, narrowRidges, ridges, kept);
    while (reverted) {
      binary = narrowBinary, skeleton = narrowSkeleton;
      if (std::find(kept.cells.begin(), kept.cells.end(), 1) == kept.cells.end()) {
        wide = candidates;
        break;
      }
      SmoothAgain(ridges, mask, kept, bs, binary);
      ThinAgain(binary, kept, bs, skeleton);
      wide = DetectMinutiaeAgain(skeleton, mask, blocks, kept, candidates);
      const Grid<uint8_t> judged = kept;
      reverted = KeepOnlyCleaner(candidates, wide, blocks, judged, narrowRidges, ridges, kept);
    }
    candidates = std::move(wide);
  }
  if (sink) sink->Bytes("binary", binary), sink->Bytes("skeleton", skeleton);

  const Grid<uint8_t> inner =
      p::kMaskErosionBlocks ? PixelMask(blocks, image.width, image.height, p::kMaskErosionBlocks) : mask;
  if (sink) {
    std::vector<Minutia> raw;
    for (const Candidate& c : candidates) raw.push_back(c.minutia);
    sink->Minutiae("minutiae.raw", raw);
  }
  features.minutiae = FilterMinutiae(std::move(candidates), inner, &blocks);
  RateMinutiae(features.minutiae, blocks, mask);
  Cap(features.minutiae);
  features.ridgeCounts = CountRidges(features.minutiae, binary, mask);
  if (sink) sink->Minutiae("minutiae", features.minutiae);
  return features;
}

}  // namespace kova::engine
