// The master finger: the noise-free ridge pattern of one finger and its
// minutiae, on a canvas larger than an impression so that impressions can
// move over it.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/synth.h"

namespace kova::synth {

inline constexpr int32_t kMasterWidth = 380;
inline constexpr int32_t kMasterHeight = 480;

struct SingularPoint {
  double x, y;
};

struct MasterFinger {
  PatternClass pattern;
  std::vector<SingularPoint> cores, deltas;
  double centreX, centreY;       // finger centre
  double halfWidth, halfHeight;  // finger shape: ellipse-capped
  std::vector<float> orientation;  // ridge direction, radians in [0, pi), image axes (y down)
  std::vector<float> period;       // ridge period in pixels, 7..12
  std::vector<float> ridge;        // -1 valley .. +1 ridge
  std::vector<uint8_t> mask;       // 1 inside the finger
  std::vector<Minutia> minutiae;   // canvas coordinates
};

MasterFinger MakeMaster(uint32_t finger);

// About how many pixels (x, y) lies inside the finger's outline; negative
// outside. Prints fade towards the outline, where the finger curves away.
double FingerEdgeDistance(const MasterFinger& master, double x, double y);

// The class of the finger alone (the first draw of BuildFields).
PatternClass DrawFingerPattern(uint32_t finger);

// Steps of MakeMaster, each in its own file.
void BuildFields(uint32_t finger, MasterFinger* master);    // class, shape, orientation, period
void GrowRidges(uint32_t finger, MasterFinger* master);     // oriented filtering from noise
void FindMasterMinutiae(MasterFinger* master);              // thinning + crossing number

}  // namespace kova::synth
