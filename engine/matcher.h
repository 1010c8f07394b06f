// The full matcher. Each template is prepared once: its minutiae, an edge
// table to each minutia's nearest neighbours, and a hash of those edges
// (length, direction against the minutia, neighbour direction) with
// tolerance coverage. Probe edges look up compatible reference edges; the
// minutia pairs with the most agreeing edges (and, among those, the most
// alike local descriptors, descriptor.h) become root pairs; from each root
// the probe is rotated and moved onto the reference and minutiae are paired
// greedily, nearest first, with a tolerance that grows away from the root
// (skin stretches). The best root's pairing gives the score; a pair counts
// fully when its neighbourhoods agree by edges and by descriptors.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/descriptor.h"
#include "engine/features.h"

namespace kova::engine {

struct Edge {
  int16_t length;
  uint8_t towards;    // edge direction minus the minutia's direction
  uint8_t neighbourAngle;  // neighbour's direction minus the minutia's
  uint16_t neighbour;
  uint8_t ridges;  // ridges crossed to the neighbour, or kUnknownRidgeCount
};

struct MatchTemplate {
  Features features;
  std::vector<Edge> edges;           // kNeighbours (or fewer) per minutia
  std::vector<uint16_t> edgeStart;   // per minutia, into edges; size n + 1
  std::vector<MinutiaDescriptor> descriptors;  // per minutia (descriptor.h)
  std::vector<double> countWeight;   // per minutia, its weight in the overlap counts (quality, crowding)
  std::vector<double> pointX, pointY;  // per minutia, its coordinates as doubles (what transforms map)
  std::vector<uint16_t> edgeOwner;   // minutia of each edge
  // Per minutia i and minutia j, at i * n + j: the ridges crossed by the
  // edge from i to j, kUnknownRidgeCount where there is no such edge or no
  // count; empty when the features carry no counts.
  std::vector<uint8_t> edgeRidges;
  std::vector<uint16_t> edgeBucket;  // the one bucket each edge looks up as a probe edge
  // Per edge, what it is tested with as a probe edge: its length less
  // kEdgeLengthTolerance in the low 16 bits (two's complement), then towards
  // and neighbourAngle each less kEdgeAngleTolerance modulo 256, a byte each.
  std::vector<uint32_t> edgeLookup;
  std::vector<uint32_t> bucketStart; // hash of edges, CSR
  // The filed edges in bucket order, field by field so that a lookup tests
  // eight at once: length, towards | neighbourAngle << 8, and the minutia.
  // Eight entries of padding follow the last bucket.
  std::vector<int16_t> bucketLength;
  std::vector<uint16_t> bucketAngles;
  std::vector<uint16_t> bucketOwner;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;  // minutiae bounding box
  std::vector<uint16_t> byX;  // minutia indices in order of x
  struct Point {
    double x, y;
    int angle, index;
  };
  // Pairing looks only at reference minutiae whose direction may agree with
  // the probe minutia's: per sector of 4 ISO units of the mapped probe
  // direction, the minutiae within the pairing angle of some direction in
  // it, in order of x (each minutia is in about eight sectors; narrow
  // sectors leave few points in a window that fail the angle test). Each
  // sector's points end with one whose x is not a number, which no window
  // reaches, so a walk along x needs no test of the sector's end; sector s
  // holds sectorStart[s] .. sectorStart[s + 1] - 2.
  static constexpr int kPairSectors = 64;
  std::vector<Point> sectorPoints;
  uint32_t sectorStart[kPairSectors + 1] = {};
  // Per sector and 8 px column from minX: the first position in the
  // sector's points at or past the column (columnCount entries per sector).
  std::vector<uint16_t> sectorColumns;
  int columnCount = 0;
  double columnMinX = 0, columnMaxX = 0;  // minX and maxX, read as doubles by every window lookup
  size_t maxSectorPoints = 0;             // the points of the fullest sector
  // Whether a point lies in the foreground or within the overlap margin of
  // it, per margin-sized square from (-margin, -margin); empty when the
  // foreground is missing or its cells are not twice the margin.
  std::vector<uint8_t> region;
  int regionWidth = 0, regionHeight = 0;
  // The foreground's cells as runs along its rows, [first, past) columns of
  // row `row`, in row order: what the overlap area reads of the reference.
  struct CellRun {
    uint16_t row, first, past;
  };
  std::vector<CellRun> foregroundRuns;
};

MatchTemplate Prepare(const Features& features);

struct MatchResult {
  double score = 0;     // calibrated fraction 0..1, higher is more alike
  double raw = 0;       // uncalibrated pairing fraction
  // The alignment that made the pairs. Probe point p maps to
  // (p.x xx + p.y xy + dx, p.x yx + p.y yy + dy) in the reference, and back
  // by the inverse (ixx .. iyy) of that linear part; probe angles gain
  // rotation (ISO units). A rigid alignment has xx = yy = cos, xy = -yx = sin;
  // the stretch refit's linear part stretches too.
  int rotation = 0;
  double xx = 1, xy = 0, yx = 0, yy = 1, dx = 0, dy = 0;
  double ixx = 1, ixy = 0, iyx = 0, iyy = 1;
  std::vector<std::pair<int, int>> pairs;  // (probe index, reference index)
};

MatchResult Match(const MatchTemplate& probe, const MatchTemplate& reference);

// Maps a raw pairing fraction to the calibrated fraction (tables in
// parameters.h): of comparisons that weighed ridge counts, and of those
// where a side carried none.
double CalibrateFull(double raw);
double CalibrateFullWithoutRidgeCounts(double raw);

}  // namespace kova::engine
