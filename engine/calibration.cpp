/*
 * Turns raw matcher values into score fractions by interpolating between table points; the three
 * wrappers differ only in their tables.
 */
#include "engine/calibration.h"

#include "engine/parameters.h"

namespace kova::engine {

namespace p = parameters;

double CalibrateScore(double raw, const double* at, const double* scores, int points) {
  if (raw <= at[0]) return 0.0;
  double score = 0;
  int k = 1;
  while (k < points - 1 && raw > at[k]) ++k;
  // Halfway between points scoring 10 and 20 gives 15, returned as 0.15. Values past the last
  // point extend the last segment, up to the cap of 100.
  const double span = at[k] - at[k - 1];
  score = span > 0 ? scores[k - 1] + (raw - at[k - 1]) / span * (scores[k] - scores[k - 1]) : scores[k];
  if (score < 0) score = 0;
  if (score > 100) score = 100;
  return score / 100.0;
}

double CalibrateFull(double raw) {
  return CalibrateScore(raw, p::kFullRawAtDecade, p::kCalibrationScores, p::kCalibrationPoints);
}

double CalibrateFullWithoutRidgeCounts(double raw) {
  return CalibrateScore(raw, p::kFullRawAtDecadeWithoutRidgeCounts, p::kCalibrationScores, p::kCalibrationPoints);
}

double CalibrateCompact(double raw) {
  return CalibrateScore(raw, p::kCompactRawAtScore, p::kCompactCalibrationScores, p::kCompactCalibrationPoints);
}

}  // namespace kova::engine
