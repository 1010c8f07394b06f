// The pairs' agreement among themselves: a chance pair alone among pairs
// that do not confirm it loses its weight, a cluster of pairs that confirm
// each other keeps (or, unsupported by edges, gains) its own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine {
namespace {

namespace p = parameters;
using matching::Pairing;

Features Contact(const std::vector<Minutia>& minutiae) {
  Features f;
  f.width = f.height = 320;
  f.foreground.width = f.foreground.height = 20;
  f.foreground.cells.assign(400, 1);
  f.minutiae = minutiae;
  return f;
}

Minutia At(double x, double y, int angle) {
  Minutia m;
  m.x = static_cast<int16_t>(std::lround(x));
  m.y = static_cast<int16_t>(std::lround(y));
  m.angle = static_cast<uint8_t>(angle);
  m.quality = 80;
  return m;
}

struct Case {
  const char* name;
  double clusterScale;  // reference cluster's edges over the probe's (skin stretched)
  int loneTurn;         // the lone pair's reference direction minus its probe direction
  bool clusterSupported, loneSupported;
  bool loneAgrees;  // then it keeps its weight as the cluster does
};

TEST(PairAgreement, LonePairsLoseTheirWeightAndConfirmedClustersKeepIt) {
  const Case cases[] = {
      {"rigid cluster, lone pair turned", 1.0, 40, false, false, false},
      {"stretched cluster, lone pair turned", 1.08, 40, false, false, false},
      {"supported cluster, supported lone pair", 1.0, 40, true, true, false},
      {"supported cluster, lone pair that agrees", 1.0, 0, true, false, true},
      {"stretched beyond the tolerance", 1.6, 40, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four pairs 30 px apart and a fifth 170 px away, each side the same
    // shape; the fifth's reference minutia turned against its probe minutia
    // by loneTurn, so that the edges from it to the cluster disagree.
    const int angles[4] = {10, 40, 70, 100};
    const double cx[4] = {100, 130, 100, 130}, cy[4] = {100, 100, 130, 130};
    std::vector<Minutia> pm, rm;
    for (int k = 0; k < 4; ++k) {
      pm.push_back(At(cx[k], cy[k], angles[k]));
      rm.push_back(At(115 + (cx[k] - 115) * c.clusterScale, 115 + (cy[k] - 115) * c.clusterScale, angles[k]));
    }
    pm.push_back(At(235, 235, 20));
    rm.push_back(At(235, 235, 20 + c.loneTurn));
    const MatchTemplate probe = Prepare(Contact(pm)), reference = Prepare(Contact(rm));
    std::vector<uint8_t> votes(25, 0);
    for (int k = 0; k < 4; ++k) votes[k * 5 + k] = c.clusterSupported ? p::kMinPairSupport : 0;
    votes[4 * 5 + 4] = c.loneSupported ? p::kMinPairSupport : 0;

    Pairing w;
    w.Reset(5, 5);
    for (int k = 0; k < 5; ++k) w.pairs.push_back({k, k});
    w.weighted = matching::WeighPairs(probe, reference, votes, w);
    const double lone = matching::PairWeight(probe, reference, votes, 4, 4, true);
    double cluster = 0;
    for (int k = 0; k < 4; ++k) cluster += matching::PairWeight(probe, reference, votes, k, k, true);
    const bool clusterAgrees = c.clusterScale < 1.3;
    // Unsupported pairs that another confirms weigh more than unsupported
    // ones do; supported ones keep their weight.
    const double gain = p::kAgreedUnsupportedPairWeight / p::kUnsupportedPairWeight;
    const double expectedCluster = clusterAgrees ? cluster * (c.clusterSupported ? 1.0 : gain) : 0.0;
    const double expectedLone = c.loneAgrees ? lone * (c.loneSupported ? 1.0 : gain) : 0.0;
    EXPECT_NEAR(matching::WeighByAgreement(probe, reference, votes, w), expectedCluster + expectedLone, 1e-9);
  }
}

}  // namespace
}  // namespace kova::engine
