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
inline constexpr int kOrientationSmoothingPasses = 1;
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
// Good block: coherence and contrast above these, ridge period measured.
inline constexpr double kQualityGoodCoherence = 0.4;
inline constexpr int kQualityGoodContrast = 25;  // p90 - p10 grey levels
// Good blocks covering this fraction of the image count as a full contact.
inline constexpr double kQualityReferenceArea = 0.40;
inline constexpr double kQualityBlankStdDev = 10.0;
// The flow factor rises from 0 at this mean foreground coherence ...
inline constexpr double kQualityCoherenceFloor = 0.30;
// ... to 1 here: clean ridges of a real finger read 0.65 and more.
inline constexpr double kQualityFullCoherence = 0.65;
// Measured ridge periods in this fraction of the measurable foreground
// count fully; the foreground's edge blocks miss some even on a good image.
inline constexpr double kQualityFullPeriodFraction = 0.85;

// --- Enhancement (Gabor bank) ---------------------------------------------
inline constexpr int kGaborOrientations = 16;
inline constexpr double kGaborPeriodStep = 0.5;  // bank periods 5.0, 5.5, ... 15.0
inline constexpr double kGaborSigmaFactor = 0.5;  // sigma across the ridges = factor x period ...
inline constexpr double kGaborMaxSigma = 2.0;     // ... at most this (4 blurred forks and endings away)
inline constexpr double kGaborAlongFactor = 1.5;  // sigma along the ridges = this x sigma across
inline constexpr int kGaborRadius = 6;
// Noisy regions are filtered again with a wider envelope across the ridges
// (along it stays kGaborAlongFactor x): blocks where the narrow bank's
// skeleton holds more than kNoisyCandidatesPerBlock raw minutiae per
// foreground block over their 3 x 3 blocks, the count scaled by
// (period / kDefaultRidgePeriod)^2 so that finer ridges may hold more;
// candidates in blocks touching the background (the rim, read apart) are
// not counted. A real finger's clean ridges give about 0.4 per block. The
// wide result is kept only in flagged blocks whose 3 x 3 neighbourhood it
// leaves with at least kWideMinCleaned candidates fewer (judged again on
// the reading with the other blocks put back); the others get the narrow
// ridges back. Noise leaves candidates in twos (a bridge or a lake: two
// forks; a broken ridge: two endings; a spur: an ending and its fork), and
// merging a true fork or ending into a ridge costs one: a neighbourhood is
// cleaned when it loses at least one such pair beyond that one.
inline constexpr double kGaborWideMaxSigma = 2.25;
inline constexpr double kNoisyCandidatesPerBlock = 0.9;
inline constexpr int kWideMinCleaned = 3;

// --- Skeleton and minutiae ------------------------------------------------
inline constexpr int kMaskErosionBlocks = 0;
inline constexpr int kBorderMargin = 12;           // px from the foreground edge
// Up to this far from the edge, minutiae where the 3 x 3 blocks' contrast is
// below this fraction of the foreground's median contrast are dropped too.
inline constexpr int kFadedBorderMargin = 32;
inline constexpr double kFadedContrastFraction = 0.8;
// Minutiae need a measured ridge period in at least this many of the 3 x 3
// blocks around them: streaks, smears and noise have no regular spacing.
inline constexpr int kMinPeriodSupport = 2;
// Endings sit this far beyond the skeleton's tip (thinning shortens ridges).
inline constexpr double kEndingTipShift = 2.0;
inline constexpr int kDirectionTraceLength = 14;   // px along the ridge for directions
inline constexpr int kSpurLength = 6;              // shorter branches are spurs (longer: short real ridges)
inline constexpr int kBrokenRidgeDistance = 8;     // facing endings closer than this join (tips shifted)
inline constexpr int kBrokenRidgeAngle = 40;       // max deviation from facing, ISO units (~56 deg)
inline constexpr int kBrokenRidgeAlignment = 28;   // max angle between each direction and the gap (~39 deg)
inline constexpr int kCloseMinutiaeDistance = 6;   // pairs closer than this are noise
inline constexpr int kCloudRadius = 16;
inline constexpr int kCloudMaxNeighbours = 4;
// Bridges and lakes: a fork whose branch reaches another fork within
// kBridgeLength steps of the skeleton, at least kBridgeAngle off the flow
// (~39 deg), or whose two branches meet at one fork within kLakeLength steps
// together. Both forks keep kBridgeQuality of 100 as their confidence.
inline constexpr int kBridgeLength = 14;           // at most kDirectionTraceLength (the walk)
inline constexpr int kBridgeAngle = 28;
inline constexpr int kLakeLength = 28;
inline constexpr int kBridgeQuality = 30;
// Confidence divided by 1 + kNoiseWeight x the candidates removed within
// kNoiseRadius px (spurs, broken ridges, close pairs, clouds).
inline constexpr int kNoiseRadius = 16;
inline constexpr double kNoiseWeight = 0.4;
inline constexpr int kMaxMinutiae = 120;

// Ridges crossed between neighbouring minutiae (ridge_count.h), read on the
// smoothed binary ridges along the segment and along two beside it, this
// many px to either side (the median of the three: a break or a speck on
// one of them does not change the count). Ridges that end within kTrim px
// of either end are the minutiae's own. A segment whose share of ridge
// pixels lies further than kBalance from one half crosses merged (wet,
// dark) or broken (dry) ridges and has no count.
inline constexpr int kRidgeCountBeside = 2;
inline constexpr int kRidgeCountTrim = 2;
inline constexpr double kRidgeCountBalance = 0.1;

}  // namespace kova::engine::parameters

namespace kova::engine::parameters {

// --- Full matcher -----------------------------------------------------------
inline constexpr int kNeighbours = 8;            // edges per minutia to its nearest neighbours
inline constexpr int kMaxEdgeLength = 199;       // px
inline constexpr int kEdgeLengthTolerance = 6;   // px
inline constexpr int kEdgeAngleTolerance = 10;   // ISO units (~14 deg)
inline constexpr int kEdgeLengthBin = 7;         // hash bins; each edge is filed in every bin
inline constexpr int kEdgeAngleBin = 11;         // its tolerance reaches
inline constexpr int kRefinements = 1;           // least-squares refits of the best alignment
// The refitted alignment's placement searched around it: turned by one ISO
// unit either way (the refit rounds its rotation to whole units, 1.4 deg,
// up to 1.8 px at 150 px from the centre) and shifted by kNudgeShift px
// along x and y either way, each move kept where it pairs kNudgeMorePairs
// minutiae more and raises the raw value.
// Only for alignments of raw kNudgeMinRaw (about the table's 1e-4
// point, score 25: below it no decision turns on a few pairs) up to
// kNudgeMaxRaw (about its last point, 1e-7: beyond it nothing is left
// to decide), both before the bending and the chance's count, so that most
// comparisons of a search cost no more; and only where both sides carry
// ridge counts, whose factor discounts the chance pairs a move may find
// (without them the search cost the capacitive and the sweep set a pair
// each at 44).
inline constexpr double kNudgeShift = 2.0;
inline constexpr double kNudgeMinRaw = 0.08;
inline constexpr double kNudgeMaxRaw = 0.16;
inline constexpr int kNudgeMorePairs = 2;
inline constexpr int kMaxRoots = 10;            // root pairs tried, best local votes first
inline constexpr int kMinRootVotes = 2;
// Roots are ranked by pairing every (n / this)-th probe minutia (at least
// every one), so that dense templates rank their roots at the cost of
// sparse ones; the best root is then paired with all.
inline constexpr int kRankMinutiae = 30;
inline constexpr double kPairDistance = 8.0;     // px at the root ...
inline constexpr double kPairDistanceGrowth = 0.06;  // ... plus this fraction of the distance from it
inline constexpr int kPairAngle = 14;            // ISO units (~20 deg)
// The chance pairs of the final alignment are counted from the reference
// minutiae that agree in direction with a probe minutia between the root's
// pairing disc and this radius (px; about three ridge periods).
inline constexpr double kChanceNeighbourhood = 32.0;
// After the rigid pairing, unpaired minutiae are moved by the mean residual
// of their kLocalAnchors nearest pairs (all within kLocalAnchorRadius px)
// and paired within kLocalPairDistance px plus kPairDistanceGrowth of the
// mean distance to those pairs; kLocalPasses rounds, each leading on from
// the pairs the one before added.
inline constexpr int kLocalPasses = 2;
inline constexpr int kLocalAnchors = 3;
inline constexpr double kLocalAnchorRadius = 80.0;
inline constexpr double kLocalPairDistance = 6.0;
// Only alignments that pair this raw fraction rigidly are grown (far below
// every threshold: about one impostor in ten reaches it), so that most
// impostor comparisons cost no more.
inline constexpr double kLocalMinRaw = 0.03;
// The best alignment refitted with a linear map whose two principal scales
// lie within kMinStretch..kMaxStretch (the sweep's speed and the skin's
// stretch between two impressions: 10 % either way), over at least
// kStretchMinPairs pairs, where the first fit shows a scale at least
// kStretchShown from 1 (half the fits over chance pairs of other fingers
// lie within 5 % of it), up to kStretchRefits times, for alignments of raw
// kStretchMinRaw (before the ridge counts' factor: above the real
// impostors' 1e-3 point without it, 0.092, so that a search costs no more)
// up to kStretchMaxRaw (about the calibration's last point, 1e-7: beyond it
// nothing is left to decide, and a clear match costs no more either).
inline constexpr double kMinStretch = 0.90;
inline constexpr double kMaxStretch = 1.11;
inline constexpr int kStretchMinPairs = 8;
inline constexpr double kStretchShown = 0.08;
inline constexpr int kStretchRefits = 2;
inline constexpr double kStretchMinRaw = 0.10;
inline constexpr double kStretchMaxRaw = 0.24;
inline constexpr int kOverlapMargin = 8;         // px beyond the other side's foreground
inline constexpr int kMinOverlapCount = 8;       // overlap counts below this are raised to it
// Overlaps smaller than this (px^2; 150 cells of 16 px, about half the
// foreground of a full contact at 500 dpi) count their minutiae as if they
// were this large.
inline constexpr double kOverlapReferenceArea = 38400.0;
// Overlap counts enter the pairing fraction as c (c / this)^-1/8 (match_score.cpp,
// DensityCount): the same fraction at this count, denser overlaps need fewer
// pairs than their count, sparser ones more.
inline constexpr double kDensityReferenceCount = 30.0;
inline constexpr double kUnsupportedPairWeight = 0.3;  // paired minutiae with fewer agreeing edges than
inline constexpr int kMinPairSupport = 3;
inline constexpr double kTypeMismatchWeight = 0.5;     // ending paired with bifurcation
inline constexpr double kQualityWeightFloor = 0.3;     // weight of a quality-0 minutia in the counts
// A minutia of quality q with k others within kCrowdRadius px weighs
// 1 / (1 + (kCrowdWeight + kCrowdDoubtWeight (1 - q / 100)) k) of its
// quality weight in the overlap counts and the paired weight. Crowded
// minutiae of low quality (a wet or streaked patch's) seldom have a mate in
// another impression of the finger, and pair with another finger's about as
// often as any; crowded ones of high quality (close forks, short ridges)
// find their mates about as often as lone ones.
inline constexpr int kCrowdRadius = 16;
inline constexpr double kCrowdWeight = 0.1;
inline constexpr double kCrowdDoubtWeight = 1.2;

// Local minutia descriptors (descriptor.h): the cells of 16 px whose centres
// lie within 64 px of the minutia (52 of an 8 x 8 grid); a neighbour marks
// the cells within 12 px of it and the direction classes (32 units wide)
// whose centre its direction difference is within 16 + 2 units of.
// Descriptors with fewer than 30 cells valid on both sides are not compared.
inline constexpr int kDescriptorRadius = 64;
inline constexpr int kDescriptorCell = 16;
inline constexpr int kDescriptorTolerance = 12;
inline constexpr int kDescriptorAngleTolerance = 2;
inline constexpr int kDescriptorMinValidCells = 30;
// A pair with kMinPairSupport agreeing edges counts fully only when its
// descriptors agree at least this much (in 1/256), else by the weight below.
inline constexpr int kDescriptorSupport = 96;
inline constexpr double kUnconfirmedPairWeight = 0.8;
// The pairing's raw value is weighed by how well the ridge counts of its
// paired edges agree (match_ridges.cpp): each edge between two paired
// minutiae whose counts are known on both sides agrees 1 when the counts are
// equal, kRidgeOffByOne when they differ by one, else 0; the mean, with
// kRidgePseudoEdges edges at kRidgeAgreementPrior added, gives the factor
// 1 + kRidgeAgreementGain (mean - prior), at most 1 and at least
// kRidgeAgreementFloor. Chance alignments of other fingers agree in length
// and angles but much less in ridge counts (about 0.56 against 0.81 for
// genuine pairs; docs/accuracy.md).
inline constexpr double kRidgeOffByOne = 0.5;
inline constexpr double kRidgeAgreementPrior = 0.65;
inline constexpr double kRidgePseudoEdges = 5.0;
inline constexpr double kRidgeAgreementGain = 2.0;
inline constexpr double kRidgeAgreementFloor = 0.5;
// Applied from this raw value on (about the table's point for 1e-2, score
// 12.5; every threshold lies at 25 or above): below it the factor is not
// worked out, which keeps the comparisons of a search as fast as without it.
inline constexpr double kRidgeAgreementFromRaw = 0.06;
// The raw value of the final alignment is weighed by its turn and by how
// widely its pairs spread (match_placement.cpp), from kPlacementFromRaw on
// (about the table's point for 1e-2, score 12.5; every threshold lies at 25
// or above), where both sides carry ridge counts (the table without them
// was built from raw values without these factors).
// Two impressions of one finger differ by the turns of two placements, each
// within about 45 degrees of upright: up to kPlacementTurn (45 degrees)
// nothing changes, beyond it the factor falls over kPlacementTurnRamp
// (another 45 degrees) to kPlacementTurnFloor. Chance alignments of other
// fingers come at any turn (about half of the union's highest impostors lie
// beyond 90 degrees; no genuine pair of the five sets beyond 70).
inline constexpr int kPlacementTurn = 32;       // ISO units
inline constexpr int kPlacementTurnRamp = 32;   // ISO units
inline constexpr double kPlacementTurnFloor = 0.5;
// A genuine correspondence holds over the whole overlap, a chance one often
// in a part of it: where the pairs spread less widely than the overlap's
// minutiae (PairSpread below 1), the raw value falls in proportion, to
// kPairSpreadFloor for pairs in one spot.
inline constexpr double kPairSpreadFloor = 0.5;
inline constexpr double kPlacementFromRaw = 0.04;
// Roots: of the kRootCandidates with the most agreeing edges, the kMaxRoots
// with the most agreeing edges plus descriptor similarity / this (so 16 in
// 1/256 weigh as one edge).
inline constexpr int kRootCandidates = 40;
inline constexpr int kRootSimilarityPerVote = 16;

// --- Compact matcher --------------------------------------------------------
// Angles in angle-byte steps (255 per turn).
inline constexpr int kCompactMinEdgeLength = 16;   // px; shorter edges give poor directions
inline constexpr int kCompactMaxEdgeLength = 80;   // px; longer ones bend with the skin
inline constexpr int kCompactEdgeLength = 4;       // px of length difference between agreeing edges ...
inline constexpr int kCompactEdgeLengthGrowthShift = 4;  // ... plus length / 16
inline constexpr int kCompactEdgeAngle = 7;        // each end's angle to the edge (~10 deg)
inline constexpr int kCompactMaxRotation = 32;     // between the two blocks (~45 deg)
inline constexpr int kCompactHypotheses = 3;       // strongest Hough cells paired out ...
inline constexpr int kCompactMinVotes = 1;         // ... when this many edge pairs vote in and around them
inline constexpr int kCompactPairDistance = 5;     // px at the centre ...
inline constexpr int kCompactPairDistanceGrowthShift = 4;  // ... plus 1/16 of the distance from it
inline constexpr int kCompactPairAngle = 14;       // ~20 deg
inline constexpr int kCompactOverlapMargin = 8;    // px beyond the other side's bounding box
inline constexpr int kCompactMinCount = 11;        // overlap counts below this are raised to it
// A pair counts in full when an agreeing edge pair behind its alignment
// joins the same two minutiae, else by the fraction 1 / 2.
inline constexpr int kCompactSupportedWeight = 2;
inline constexpr int kCompactUnsupportedWeight = 1;

// --- Adaptation -------------------------------------------------------------
inline constexpr double kMinAdaptScore = 0.44;
inline constexpr int kMaxAdaptBudget = 30;

}  // namespace kova::engine::parameters

namespace kova::engine::parameters {

// --- Score calibration ------------------------------------------------------
// Scores x 100 mean false-match rates: with L = -log10(FMR), the score is
// 25 L / 4 up to L = 4 (25 <-> 1e-4), then 19 points per decade
// (44 <-> 1e-5, 63 <-> 1e-6, 75 <-> about 2e-7). The tables hold the raw
// matcher values at L = 0, 1, ..., 7; scores are interpolated linearly
// between them and extrapolated past the last with the last slope.
inline constexpr int kCalibrationPoints = 8;
inline constexpr double kCalibrationScores[kCalibrationPoints] = {0, 6.25, 12.5, 18.75, 25, 44, 63, 82};
// CALIBRATION-FULL-BEGIN
// Built from real impostors: the three real sample sets renumbered into one
// folder (27,840 impostor comparisons, 19,200 of them across sensors),
//   fpeval --folder <union> --calibrate
// measured for decades 1..3 (at least 10 impostors beyond each point), and
// beyond 1e-3 continued decade by decade with the larger of two increments:
// the real set's fitted tail (log survival linear in the raw value over its
// highest 1 %: 0.0166 per decade) and the synthetic set's measured line
//   fpeval --synthetic 100 --calibrate   (316,800 impostor comparisons;
//   0.0273 0.0429 0.0624 0.0840 0.1032 0.1232 0.1432, increments 0.0216,
//   0.0192, 0.0200, 0.0200 beyond 1e-3), that is
//   fpeval --folder <union> --calibrate --tail-increments 0.0216,0.0192,0.0200,0.0200
// Checked with each real set left out in turn (fpeval --build-sets):
// docs/accuracy.md, "Calibration from real impostors".
inline constexpr double kFullRawAtDecade[kCalibrationPoints] = {0.0, 0.0270, 0.0388, 0.0547, 0.0763, 0.0955, 0.1155, 0.1355};
// CALIBRATION-FULL-END
// Comparisons where a side carries no ridge counts (records of other
// engines or of earlier versions, reduced templates) score the raw values of
// the matcher without them, by a table built by the same rule and sets from
// the raw values without the counts' factor (synthetic increments 0.0220,
// 0.0218, 0.0217, 0.0218; real fit 0.0204 per decade).
inline constexpr double kFullRawAtDecadeWithoutRidgeCounts[kCalibrationPoints] = {0.0, 0.0272, 0.0445, 0.0693, 0.0913, 0.1138, 0.1363, 0.1589};
// CALIBRATION-COMPACT-BEGIN
// The compact matcher is a filter in front of the full one: its scale says
// whether a pair passes, not a false-match rate. 45 and above (the gates of
// a search, 44, and of the threshold scan, 45) from the raw value 0.018 on,
// where at most 2 % of the genuine pairs of every real sample set fall
// below (measured 1.1 %, 1.1 %, 1.1 %, three sensors; 0.4 % and 0.4 % on two
// synthetic sets) and about 77 % of impostors pass (docs/accuracy.md,
// "Compact stage"); below, under 25, so that a pair the filter stops adds
// nothing to a threshold scan's highest score. Raw values are multiples of
// 0.001: 0.017 reads 24, 0.018 reads 45.
inline constexpr int kCompactCalibrationPoints = 4;
inline constexpr double kCompactCalibrationScores[kCompactCalibrationPoints] = {0, 24, 45, 100};
inline constexpr double kCompactRawAtScore[kCompactCalibrationPoints] = {0.0, 0.0170, 0.0179, 0.5000};
// CALIBRATION-COMPACT-END

}  // namespace kova::engine::parameters
