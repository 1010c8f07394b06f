// Every tuned number of the engine, in one place. Distances are pixels at
// 500 dpi; angles in ISO units (256 per turn) unless named otherwise.
#pragma once

#include <cstdint>

namespace kova::engine::parameters {

// --- Block analysis -------------------------------------------------------
inline constexpr int kBlockSize = 16;
// Structure tensor averaged over (2r+1)^2 blocks.
inline constexpr int kOrientationBlockRadius = 1;
// Doubled-angle field smoothing passes (3x3 blocks, coherence-weighted).
inline constexpr int kOrientationSmoothingPasses = 2;
// Foreground: block standard deviation and coherence.
inline constexpr double kMinBlockStdDev = 10.0;
inline constexpr double kMinBlockCoherence = 0.20;
// Ridge period search window: length across the ridges, width along them.
inline constexpr int kPeriodWindowLength = 32;
inline constexpr int kPeriodWindowWidth = 16;
inline constexpr double kMinRidgePeriod = 5.0;
inline constexpr double kMaxRidgePeriod = 15.0;
inline constexpr double kDefaultRidgePeriod = 9.0;

// --- Image quality (0..100 capture gate) ----------------------------------
inline constexpr double kQualityGoodCoherence = 0.4;
inline constexpr int kQualityGoodContrast = 25;  // p90 - p10 grey levels
inline constexpr double kQualityReferenceArea = 0.45;  // of the image area
inline constexpr double kQualityBlankStdDev = 10.0;
inline constexpr double kQualityCoherenceFloor = 0.25;

// --- Enhancement (Gabor bank) ---------------------------------------------
inline constexpr int kGaborOrientations = 16;
inline constexpr double kGaborPeriodStep = 0.5;  // bank periods 5.0, 5.5, ... 15.0
inline constexpr double kGaborSigmaFactor = 0.5;  // sigma = factor x period
inline constexpr double kGaborMaxSigma = 4.0;
inline constexpr int kGaborRadius = 6;

// --- Skeleton and minutiae ------------------------------------------------
inline constexpr int kMaskErosionBlocks = 1;
inline constexpr int kBorderMargin = 10;           // px from the foreground edge
inline constexpr int kDirectionTraceLength = 14;   // px along the ridge for directions
inline constexpr int kSpurLength = 12;             // shorter branches are spurs
inline constexpr int kBrokenRidgeDistance = 12;    // facing endings closer than this join
inline constexpr int kBrokenRidgeAngle = 40;       // max deviation from facing, ISO units (~56 deg)
inline constexpr int kCloseMinutiaeDistance = 6;   // pairs closer than this are noise
inline constexpr int kCloudRadius = 16;
inline constexpr int kCloudMaxNeighbours = 4;
inline constexpr int kMaxMinutiae = 120;

}  // namespace kova::engine::parameters
