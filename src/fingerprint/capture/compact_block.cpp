/*
 * Turns the engine's current features into a fixed-size block: the first pass reads each minutia
 * and sums the coordinates, the second stores each position relative to the truncated mean.
 */
#include "fingerprint/capture/probe.h"

namespace kova::fingerprint {

int32_t BuildCompactBlock(CompactMinutiae* block) {
  int32_t n = 0;
  const int32_t counted = EngineMinutiaCount(&n);
  if (counted != 0) return counted;
  if (n > kCompactMaxMinutiae) {
    (void)EngineReduceMinutiae(kCompactMaxMinutiae);
    // The reduction acts on the engine's own features, so they stay reduced after this call.
    n = kCompactMaxMinutiae;
  }
  if (n < 0) n = 0;
  block->count = static_cast<uint8_t>(n);
  if (n == 0) return 0;

  int32_t xs[kCompactMaxMinutiae];
  int32_t ys[kCompactMaxMinutiae];
  int64_t sumX = 0;
  int64_t sumY = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t angle = 0;
    int32_t quality = 0;
    const int32_t got = EngineGetMinutia(i, &xs[i], &ys[i], &angle, &quality);
    // count is already set here and some points may be filled, so the block is usable only when 0
    // is returned.
    if (got != 0) return got;
    sumX += xs[i];
    sumY += ys[i];
    // Degrees onto a byte of period 255; angles outside 0..359 are folded in.
    angle %= 360;
    if (angle < 0) angle += 360;
    // 90 degrees gives 22950 / 360 = 63; -90 is folded to 270 and gives 191.
    block->points[i].angle = static_cast<uint8_t>(angle * 255 / 360);
    block->points[i].quality = static_cast<uint8_t>(quality < 0 ? 0 : quality > 100 ? 100 : quality);
  }
  // Signed division truncates toward zero, as the matcher expects.
  const int32_t meanX = static_cast<int32_t>(sumX / n);
  const int32_t meanY = static_cast<int32_t>(sumY / n);
  for (int32_t i = 0; i < n; ++i) {
    block->points[i].x = static_cast<int16_t>(xs[i] - meanX);
    block->points[i].y = static_cast<int16_t>(ys[i] - meanY);
  }
  return 0;
}

}  // namespace kova::fingerprint
