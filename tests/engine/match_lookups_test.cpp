// The full matcher's lookups against plain searches: the direction sectors'
// walks along x, the local votes, and the overlap's region table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/match_parts.h"
#include "engine/matcher.h"
#include "engine/parameters.h"
#include "scattered_features.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

Features WithMinutiaeAt(std::initializer_list<int> xs) {
  Features f = testing::Scattered(1, 0, 320);
  uint8_t angle = 3;
  for (int x : xs) {
    Minutia m;
    m.x = static_cast<int16_t>(x), m.y = static_cast<int16_t>(100 + x % 37);
    m.angle = angle;
    angle = static_cast<uint8_t>(angle + 61);
    f.minutiae.push_back(m);
  }
  return f;
}

TEST(SectorLookup, EverySectorFindsWhatABinarySearchFinds) {
  // No minutiae, one, ties and points on column edges (minX + 8 c), a dense
  // template.
  const Features cases[] = {WithMinutiaeAt({}), WithMinutiaeAt({77}), WithMinutiaeAt({40, 40, 48, 56, 57, 63, 64, 100, 100}),
                            testing::Scattered(5, 120, 400)};
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const Features& f : cases) {
    const MatchTemplate t = Prepare(f);
    const auto& m = t.features.minutiae;
    const MatchTemplate::Point* const points = t.sectorPoints.data();
    std::vector<double> queries = {nan, -inf, inf, -1e9, 1e9};
    for (double x = t.minX - 20; x <= t.maxX + 20; x += 0.25) queries.push_back(x);
    for (const Minutia& q : m) queries.insert(queries.end(), {q.x - 1e-9, q.x + 0.0, q.x + 1e-9});
    for (int sector = 0; sector < MatchTemplate::kPairSectors; ++sector) {
      const size_t begin = t.sectorStart[sector], end = SectorEnd(t, sector);
      ASSERT_LE(begin, end);
      ASSERT_TRUE(std::isnan(points[end].x)) << sector;
      ASSERT_LE(end - begin, t.maxSectorPoints);
      ASSERT_TRUE(std::is_sorted(points + begin, points + end, [](const auto& a, const auto& b) { return a.x < b.x; }));
      // Every minutia whose direction may agree with one in the sector is in it.
      for (int i = 0; i < static_cast<int>(m.size()); ++i) {
        bool reachable = false;
        for (int a = sector * 4; a < sector * 4 + 4; ++a) reachable = reachable || WithinIso(a, m[i].angle, p::kPairAngle);
        const bool listed = std::any_of(points + begin, points + end, [&](const auto& q) { return q.index == i; });
        EXPECT_EQ(listed, reachable) << sector << " " << i;
      }
      for (double x : queries) {
        const auto* expected =
            std::isnan(x) ? points + begin : std::lower_bound(points + begin, points + end, x, [](const auto& q, double v) { return q.x < v; });
        EXPECT_EQ(FirstAtOrRight(t, sector, x), static_cast<size_t>(expected - points)) << sector << " at " << x;
      }
    }
  }
}

// Features shifted by (dx, dy), the first count of them.
Features Moved(const Features& f, int dx, int dy, size_t count) {
  Features g = f;
  g.minutiae.resize(std::min(count, g.minutiae.size()));
  for (Minutia& m : g.minutiae) m.x = static_cast<int16_t>(m.x + dx), m.y = static_cast<int16_t>(m.y + dy);
  return g;
}

TEST(LocalVotes, CountEveryAgreeingPairOfEdges) {
  // Reference templates of fewer minutiae than a read of filed edges spans
  // (their spare bytes reach past the next row), and dense ones; the
  // reference is the first minutiae of the probe's, moved.
  const Features scattered = testing::Scattered(9, 100, 300);
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {7, 7}, {8, 8}, {9, 9}, {12, 5}, {100, 7}, {40, 40}, {100, 100}};
  for (const auto& [np, nr] : sizes) {
    const MatchTemplate probe = Prepare(Moved(scattered, 0, 0, np));
    const MatchTemplate reference = Prepare(Moved(scattered, 2, -1, nr));
    std::vector<uint8_t> votes(3, 0xee);
    CountVotes(probe, reference, votes);
    ASSERT_EQ(votes.size(), np * nr + kVoteLanes);
    int agreeing = 0;
    for (int i = 0; i < static_cast<int>(np); ++i)
      for (int j = 0; j < static_cast<int>(nr); ++j) {
        int expected = 0;
        for (int e = probe.edgeStart[i]; e < probe.edgeStart[i + 1]; ++e)
          for (int f = reference.edgeStart[j]; f < reference.edgeStart[j + 1]; ++f) {
            const Edge &a = probe.edges[e], &b = reference.edges[f];
            expected += std::abs(a.length - b.length) <= p::kEdgeLengthTolerance && WithinIso(a.towards, b.towards, p::kEdgeAngleTolerance) &&
                        WithinIso(a.neighbourAngle, b.neighbourAngle, p::kEdgeAngleTolerance);
          }
        agreeing += expected;
        ASSERT_EQ(votes[i * nr + j], expected) << np << " x " << nr << ": " << i << " " << j;
      }
    if (np == nr && nr >= 2) {
      EXPECT_GE(agreeing, static_cast<int>(nr)) << nr;
    }
    for (size_t k = np * nr; k < votes.size(); ++k) EXPECT_EQ(votes[k], 0) << np << " x " << nr;
  }
}

// Foreground with holes and a missing corner, so that the overlap's edges
// cross the contact.
Features Patchy(Features f) {
  ForegroundCells& fg = f.foreground;
  for (int cy = 0; cy < fg.height; ++cy)
    for (int cx = 0; cx < fg.width; ++cx)
      if ((cx * 3 + cy) % 7 == 0 || (cx < fg.width / 3 && cy < fg.height / 2)) fg.cells[static_cast<size_t>(cy) * fg.width + cx] = 0;
  return f;
}

// The same comparison without the probe's region table looks up the
// foreground cells themselves, through the scalar path.
MatchTemplate WithoutRegionTable(MatchTemplate t) {
  t.region.clear();
  t.regionWidth = t.regionHeight = 0;
  return t;
}

TEST(OverlapRegion, TheTableScoresAsTheForegroundCellsDo) {
  const Features a = Patchy(testing::Scattered(31, 70, 320)), b = Patchy(testing::Scattered(32, 70, 320));
  // Far from the origin: the reference's contact 2000 px to the right and
  // 1500 px down, its foreground grown to reach it.
  Features far = Moved(a, 2000, 1500, 60);
  far.width += 2000, far.height += 1500;
  far.foreground.width = (far.width + 15) / 16, far.foreground.height = (far.height + 15) / 16;
  far.foreground.cells.assign(static_cast<size_t>(far.foreground.width) * far.foreground.height, 0);
  for (int cy = 1500 / 16; cy < far.foreground.height; ++cy)
    for (int cx = 2000 / 16; cx < far.foreground.width; ++cx) far.foreground.cells[static_cast<size_t>(cy) * far.foreground.width + cx] = 1;
  const Features references[] = {a, Moved(a, 5, -3, 55), b, far};
  const MatchTemplate probe = Prepare(a);
  ASSERT_FALSE(probe.region.empty());
  for (const Features& r : references) {
    const MatchTemplate reference = Prepare(r);
    for (int swap = 0; swap < 2; ++swap) {
      const MatchTemplate& x = swap ? reference : probe;
      const MatchTemplate& y = swap ? probe : reference;
      const MatchResult tabled = Match(x, y), plain = Match(WithoutRegionTable(x), WithoutRegionTable(y));
      EXPECT_EQ(std::memcmp(&tabled.raw, &plain.raw, sizeof tabled.raw), 0) << tabled.raw << " " << plain.raw;
      EXPECT_EQ(tabled.pairs, plain.pairs);
    }
  }
}

}  // namespace
}  // namespace kova::engine::matching
