// Raw matcher values to the system's score scale (fraction, x 100 = score),
// by the tables in parameters.h.
#pragma once

namespace kova::engine {

// Piecewise-linear through (raw[k], scores[k]); 0..1.
double CalibrateScore(double raw, const double* rawAtDecade, const double* scores, int points);
double CalibrateFull(double raw);
double CalibrateFullWithoutRidgeCounts(double raw);
double CalibrateCompact(double raw);

}  // namespace kova::engine
