// The compact matcher: two blocks of at most 20 minutiae with positions
// relative to their centroid and angles in 255 steps per turn (degrees x
// 255 / 360), so angle differences are taken modulo 255.
//
// Exhaustive alignment rather than local descriptors, which 20 minutiae make
// too sparse: every edge of one block (two minutiae 16..80 px apart: length
// and each end's angle to it) is compared with the edges of the other; each
// agreeing pair of edges votes for the rotation (at most ~45 degrees) and
// translation that lays one on the other, in a coarse Hough grid. Under the
// strongest 3 cells the minutiae are paired greedily, nearest first, and
// the score is the squared pair count over the product of each side's
// minutiae inside the other's bounding box. Integer arithmetic throughout,
// no allocation: the same score on every target.
#pragma once

#include <cstdint>

#include "engine/features.h"

namespace kova::engine {

inline constexpr int kCompactCapacity = 20;
inline constexpr int kCompactAnglePeriod = 255;

struct CompactPoint {
  int16_t x;
  int16_t y;
  uint8_t angle;    // 0..254
  uint8_t quality;  // 0..100
};
struct CompactBlock {
  uint8_t count;
  uint8_t unused;
  CompactPoint points[kCompactCapacity];
};
static_assert(sizeof(CompactPoint) == 6);
static_assert(sizeof(CompactBlock) == 122);

// One edge of a block read from minutia i to minutia j: length, direction
// and each end's angle relative to it (half steps of the angle byte).
struct CompactEdge {
  int16_t length;
  int16_t direction;
  int16_t first;   // angle of i minus the direction
  int16_t second;  // angle of j minus the direction
  uint8_t i, j;
};

// Where an edge of the first block of a comparison looks in the second's
// table of edges: one run of buckets, and a second one (often empty) across
// the wrap-around of the angles.
struct CompactEdgeReach {
  uint16_t from, to;
  uint16_t wrapFrom, wrapTo;
  int32_t lengthTolerance;
  int32_t sumX, sumY;  // of its two minutiae
};

// Edge buckets of the second block of a comparison: length in 8 px bins,
// first relative angle in 32 bins.
inline constexpr int kCompactLengthBins = 80 / 8 + 1;
inline constexpr int kCompactAngleBins = 32;
inline constexpr int kCompactMaxEdges = kCompactCapacity * (kCompactCapacity - 1) / 2;

// What a comparison derives from one block alone, on either side: its
// points and edges, and its edges filed for lookup. The same in every
// comparison of that block, so a caller that compares one block with many
// (the probe of a search) makes it once. About 11 KB.
struct PreparedCompact {
  CompactBlock block;  // the block it was made from
  bool wellFormed;     // every angle byte below 255
  int count;
  int16_t x[kCompactCapacity], y[kCompactCapacity];
  int16_t angle[kCompactCapacity];  // half steps
  int edgeCount;
  CompactEdge edges[kCompactMaxEdges];
  CompactEdgeReach reach[kCompactMaxEdges];
  // As the second block of a pairing: bounding box, and every point padded
  // to the capacity with the squared distance it pairs within (-1: never).
  int loX, hiX, loY, hiY;
  int pairX[kCompactCapacity], pairY[kCompactCapacity], pairAngle[kCompactCapacity];
  int pairTolerance2[kCompactCapacity];
  bool pairNear;                         // every |x|, |y| <= 8192: the 16-bit pairing test applies
  int16_t pairXY[2 * kCompactCapacity];  // x, y of each padded point
  // The edges as the second block of a comparison files them (bucket
  // starts, then one array per field), padded so that they can be read
  // eight at a time.
  uint16_t start[kCompactLengthBins * kCompactAngleBins + 1];
  int16_t filedLength[2 * kCompactMaxEdges + 8], filedFirst[2 * kCompactMaxEdges + 8];
  int16_t filedSecond[2 * kCompactMaxEdges + 8], filedDirection[2 * kCompactMaxEdges + 8];
  uint8_t filedI[2 * kCompactMaxEdges], filedJ[2 * kCompactMaxEdges];
};

// Similarity x 100, 0..255 (calibrated); -1 when a block is malformed
// (count above maxMinutiae or 20, angle byte 255).
int CompactMatch(const CompactBlock& a, const CompactBlock& b, int maxMinutiae);
// Raw pairing fraction x 1000, before calibration; -1 as above.
int CompactMatchRaw(const CompactBlock& a, const CompactBlock& b, int maxMinutiae);
// The same results from prepared blocks. The plain forms above keep the
// first block of the last comparison prepared per thread (compared in full
// before it is reused), so a search that compares one probe with every
// enrolled block prepares the probe once.
void PrepareCompact(const CompactBlock& block, PreparedCompact& out);
int CompactMatch(const PreparedCompact& a, const PreparedCompact& b, int maxMinutiae);
int CompactMatchRaw(const PreparedCompact& a, const PreparedCompact& b, int maxMinutiae);

// Signed difference of two angle bytes modulo 255, -127..127.
int CompactAngleDifference(int a, int b);

// The block the library builds from features of at most 20 minutiae (the
// first 20 otherwise): centroid-relative positions (truncated means), angle
// byte = degrees * 255 / 360, truncated.
CompactBlock MakeCompactBlock(const Features& features);

}  // namespace kova::engine
