// The model of one touch: where the finger lies on the sensor and how its
// skin is stretched, as a map from master to image coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "synth/master.h"
#include "synth/random.h"

namespace kova::synth {

class CoarseNoise {
 public:
  CoarseNoise(Random& random, int width, int height, int step);
  double At(double x, double y) const;  // about -1..1, smooth

 private:
  int step_, columns_, rows_;
  std::vector<float> values_;
};

class TouchModel {
 public:
  TouchModel(const MasterFinger& master, uint32_t finger, uint32_t impression);

  // Master -> image, and back.
  void Forward(double px, double py, double* qx, double* qy) const;
  void Inverse(double qx, double qy, double* px, double* py) const;

  // 1 well inside the pressed area, 0 outside, a soft band between.
  double Contact(double qx, double qy) const;

  Random& random() { return random_; }

 private:
  Random random_;
  CoarseNoise distortionNoiseX_, distortionNoiseY_;
  double rotation_, shiftX_, shiftY_;
  double anchorX_, anchorY_;     // master point placed at the image centre (before the shift)
  double contactX_, contactY_;   // master point of closest contact
  double plasticTurn_, plasticShiftX_, plasticShiftY_, plasticWobble_;
  double contactCentreX_, contactCentreY_, contactHalfW_, contactHalfH_;  // image
};

// Renders the touch and maps the master's minutiae into it.
Impression RenderImpression(const MasterFinger& master, TouchModel& touch);

}  // namespace kova::synth
