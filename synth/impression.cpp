// Impression k of a finger: the master seen through one touch of the sensor.
// The forward map master -> image is a rigid placement (rotation, shift)
// plus plastic skin distortion that is zero in the close-contact centre and
// grows towards the edge; rendering samples the master through its inverse,
// and the ground-truth minutiae go through the map itself, their directions
// through its local derivative.
#include <algorithm>
#include <cmath>

#include "synth/impression_model.h"
#include "synth/random.h"

namespace kova::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

}  // namespace

// A smooth random field in about [-1, 1]: random values on a coarse grid,
// interpolated.
CoarseNoise::CoarseNoise(Random& random, int width, int height, int step) : step_(step) {
  columns_ = width / step + 2, rows_ = height / step + 2;
  values_.resize(static_cast<size_t>(columns_) * rows_);
  for (auto& v : values_) v = static_cast<float>(random.Uniform(-1, 1));
}

double CoarseNoise::At(double x, double y) const {
  double gx = std::clamp(x / step_, 0.0, columns_ - 1.001), gy = std::clamp(y / step_, 0.0, rows_ - 1.001);
  const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy);
  const double fx = Smoothstep(0, 1, gx - x0), fy = Smoothstep(0, 1, gy - y0);
  const size_t i = static_cast<size_t>(y0) * columns_ + x0;
  return (values_[i] * (1 - fx) + values_[i + 1] * fx) * (1 - fy) +
         (values_[i + columns_] * (1 - fx) + values_[i + columns_ + 1] * fx) * fy;
}

TouchModel::TouchModel(const MasterFinger& master, uint32_t finger, uint32_t impression)
    : random_(finger, impression, 3), distortionNoiseX_(random_, kMasterWidth, kMasterHeight, 96),
      distortionNoiseY_(random_, kMasterWidth, kMasterHeight, 96) {
  rotation_ = std::clamp(random_.Gaussian() * 8.0, -20.0, 20.0) * kPi / 180;
  shiftX_ = std::clamp(random_.Gaussian() * 12.0, -35.0, 35.0);
  shiftY_ = std::clamp(random_.Gaussian() * 14.0, -40.0, 40.0);
  anchorX_ = master.centreX;
  anchorY_ = master.centreY + 20;
  contactX_ = anchorX_ + random_.Uniform(-40, 40);
  contactY_ = anchorY_ + random_.Uniform(-50, 50);
  plasticTurn_ = random_.Uniform(-4, 4) * kPi / 180;
  plasticShiftX_ = random_.Uniform(-7, 7);
  plasticShiftY_ = random_.Uniform(-7, 7);
  plasticWobble_ = random_.Uniform(1, 4);
  contactCentreX_ = kImpressionWidth / 2.0 + random_.Uniform(-35, 35);
  contactCentreY_ = kImpressionHeight / 2.0 + random_.Uniform(-40, 40);
  // Partial contact: the pressed area is an ellipse that often misses a part of the finger.
  contactHalfW_ = master.halfWidth * random_.Uniform(0.7, 1.15);
  contactHalfH_ = master.halfHeight * random_.Uniform(0.7, 1.2);
}

void TouchModel::Forward(double px, double py, double* qx, double* qy) const {
  const double c = std::cos(rotation_), s = std::sin(rotation_);
  const double rx = px - anchorX_, ry = py - anchorY_;
  double x = c * rx - s * ry + kImpressionWidth / 2.0 + shiftX_;
  double y = s * rx + c * ry + kImpressionHeight / 2.0 + shiftY_;
  // Plastic distortion: none in the close-contact core, growing towards the rim.
  const double r = std::hypot(px - contactX_, py - contactY_);
  const double brake = Smoothstep(35, 170, r);
  const double cx = px - contactX_, cy = py - contactY_;
  const double turnX = std::cos(plasticTurn_) * cx - std::sin(plasticTurn_) * cy - cx;
  const double turnY = std::sin(plasticTurn_) * cx + std::cos(plasticTurn_) * cy - cy;
  x += brake * (turnX + plasticShiftX_ + plasticWobble_ * distortionNoiseX_.At(px, py));
  y += brake * (turnY + plasticShiftY_ + plasticWobble_ * distortionNoiseY_.At(px, py));
  *qx = x, *qy = y;
}

double TouchModel::Contact(double qx, double qy) const {
  const double u = (qx - contactCentreX_) / contactHalfW_, v = (qy - contactCentreY_) / contactHalfH_;
  const double r = std::sqrt(u * u + v * v);
  return 1.0 - Smoothstep(0.85, 1.0, r);
}

void TouchModel::Inverse(double qx, double qy, double* px, double* py) const {
  // Fixed-point iteration p <- p - R^-1 (F(p) - q): the map is the rotation R
  // plus a small, smooth distortion, so a few steps converge.
  const double c = std::cos(rotation_), s = std::sin(rotation_);
  const double dx = qx - kImpressionWidth / 2.0 - shiftX_, dy = qy - kImpressionHeight / 2.0 - shiftY_;
  double x = c * dx + s * dy + anchorX_, y = -s * dx + c * dy + anchorY_;
  for (int i = 0; i < 4; ++i) {
    double fx, fy;
    Forward(x, y, &fx, &fy);
    const double ex = fx - qx, ey = fy - qy;
    x -= c * ex + s * ey;
    y -= -s * ex + c * ey;
  }
  *px = x, *py = y;
}

}  // namespace kova::synth
