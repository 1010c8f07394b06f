#include <gtest/gtest.h>

#include <vector>

#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {
namespace {

namespace p = parameters;

Minutia At(int x, int y, int angle) {
  Minutia m;
  m.x = static_cast<int16_t>(x), m.y = static_cast<int16_t>(y), m.angle = static_cast<uint8_t>(angle);
  m.quality = 80;
  return m;
}

// Reference minutiae around (100, 100), direction 64: four of them lie
// beyond the root's pairing disc, within kChanceNeighbourhood, and agree
// within the pairing angle; the rest miss one bound by one unit.
Features Around() {
  static_assert(p::kPairDistance == 8 && p::kChanceNeighbourhood == 32 && p::kPairAngle == 14);
  Features f;
  f.width = f.height = 300;
  f.minutiae = {
      At(100, 100, 64),  // the same place
      At(108, 100, 64),  // on the pairing disc's edge
      At(109, 100, 64),  // counted
      At(132, 100, 78),  // counted: on the outer edge, at the angle's edge
      At(133, 100, 64),  // beyond the neighbourhood
      At(100, 120, 79),  // one unit beyond the angle
      At(100, 80, 50),   // counted: the angle's edge the other way
      At(77, 100, 64),   // counted
      At(200, 200, 192), // far away, opposite
  };
  return f;
}

double Count(const std::vector<Minutia>& probeMinutiae, int tx) {
  Features probeFeatures;
  probeFeatures.width = probeFeatures.height = 300;
  probeFeatures.minutiae = probeMinutiae;
  const MatchTemplate probe = Prepare(probeFeatures), reference = Prepare(Around());
  Transform t;
  SetRotation(t, 0);
  t.tx = tx;
  Pairing w;
  w.Reset(static_cast<int>(probeMinutiae.size()), static_cast<int>(reference.features.minutiae.size()));
  MapProbe(probe, t, w);
  return AgreeingNeighbours(probe, reference, t, w);
}

TEST(AgreeingNeighbours, CountsTheRingOfAgreeingDirectionsAndScalesASample) {
  // One probe minutia: exactly the four.
  EXPECT_EQ(Count({At(100, 100, 64)}, 0), 4.0);
  // Mapped onto the same place by the transform.
  EXPECT_EQ(Count({At(90, 100, 64)}, 10), 4.0);
  // Turned away from all of them, or beyond the reference's box.
  EXPECT_EQ(Count({At(100, 100, 0)}, 0), 0.0);
  EXPECT_EQ(Count({At(100, 100, 64)}, 400), 0.0);
  // A dense probe is counted on every stride-th minutia and scaled to all:
  // 90 minutiae on one place count as 90 single ones.
  const std::vector<Minutia> dense(90, At(100, 100, 64));
  ASSERT_GT(dense.size() / p::kRankMinutiae, 1u);
  EXPECT_EQ(Count(dense, 0), 4.0 * 90);
}

}  // namespace
}  // namespace kova::engine::matching
