#include <algorithm>

#include "engine/fixed_math.h"
#include "engine/match_parts.h"
#include "engine/parameters.h"

namespace kova::engine::matching {

namespace p = parameters;

// The least-squares linear map A and translation over the pairs (probe to
// reference, about both sides' centroids), split as A = R P into a rotation
// R and a symmetric stretch P (the polar decomposition, in closed form for
// 2 x 2); P's two principal scales are held within kMinStretch..kMaxStretch,
// so that a few pairs cannot fold or shrink the probe onto chance minutiae.
// Additions, multiplications, divisions and square roots only: the same bits
// on every target.
Transform StretchRefit(const std::vector<Minutia>& pm, const std::vector<Minutia>& rm, const std::vector<std::pair<int, int>>& pairs,
                       double& shown) {
  shown = 0;
  const PairCentroids centroids = CentroidsOf(pm, rm, pairs);
  const double pxm = centroids.px, pym = centroids.py, rxm = centroids.rx, rym = centroids.ry;
  // Second moments of each side and the cross moments (reference x probe).
  double saa = 0, sab = 0, sbb = 0, rxx = 0, rxy = 0, ryy = 0, cxa = 0, cxb = 0, cya = 0, cyb = 0;
  for (const auto& [i, j] : pairs) {
    const double ax = pm[i].x - pxm, ay = pm[i].y - pym, bx = rm[j].x - rxm, by = rm[j].y - rym;
    saa += ax * ax, sab += ax * ay, sbb += ay * ay;
    rxx += bx * bx, rxy += bx * by, ryy += by * by;
    cxa += bx * ax, cxb += bx * ay, cya += by * ax, cyb += by * ay;
  }
  const double det = saa * sbb - sab * sab, cdet = cxa * cyb - cxb * cya;
  // Pairs spread across a line less than a tenth as far as along it (the
  // moments' eigenvalues 1 : 100) leave the scale across it unknown.
  if (!(det > 0.01 * (saa + sbb) * (saa + sbb)) || cdet == 0) return Refit(pm, rm, pairs);
  // The reference regressed on the probe, C Sa^-1, shrinks by the probe's
  // position noise; the way back inverted, Sr C^-T, grows by the
  // reference's as much. Their mean is free of both to first order.
  const double xx = 0.5 * ((cxa * sbb - cxb * sab) / det + (rxx * cyb - rxy * cxb) / cdet);
  const double xy = 0.5 * ((cxb * saa - cxa * sab) / det + (rxy * cxa - rxx * cya) / cdet);
  const double yx = 0.5 * ((cya * sbb - cyb * sab) / det + (rxy * cyb - ryy * cxb) / cdet);
  const double yy = 0.5 * ((cyb * saa - cya * sab) / det + (ryy * cxa - rxy * cya) / cdet);
  // R = [c s; -s c] (the transforms' convention) nearest to A.
  const double rc = xx + yy, rs = xy - yx;
  const double norm = Sqrt(rc * rc + rs * rs);
  if (!(norm > 0)) return Refit(pm, rm, pairs);
  const double c = rc / norm, s = rs / norm;
  // P = R^T A = m I + [d q; q -d], principal scales m +- r; held, each
  // moves along its own axis.
  const double p11 = c * xx - s * yx, p22 = s * xy + c * yy;
  const double q = 0.5 * ((c * xy - s * yy) + (s * xx + c * yx));
  const double m = 0.5 * (p11 + p22), d = 0.5 * (p11 - p22);
  const double r = Sqrt(d * d + q * q);
  shown = std::max(std::max(m + r - 1, 1 - (m + r)), std::max(m - r - 1, 1 - (m - r)));
  const double high = std::clamp(m + r, p::kMinStretch, p::kMaxStretch), low = std::clamp(m - r, p::kMinStretch, p::kMaxStretch);
  const double held = 0.5 * (high + low), f = r > 0 ? 0.5 * (high - low) / r : 0.0;
  const double h11 = held + f * d, h22 = held - f * d, hq = f * q;
  Transform t;
  // Directions turn by R, in ISO units as Refit's.
  SetRotationClockwise(t, Atan2(-s, c));
  // A held = R P held.
  t.xx = c * h11 + s * hq, t.xy = c * hq + s * h22;
  t.yx = c * hq - s * h11, t.yy = c * h22 - s * hq;
  const double heldDet = t.xx * t.yy - t.xy * t.yx;
  t.ixx = t.yy / heldDet, t.ixy = -t.xy / heldDet, t.iyx = -t.yx / heldDet, t.iyy = t.xx / heldDet;
  PlaceAt(t, pxm, pym, rxm, rym);
  t.centreX = rxm;
  t.centreY = rym;
  return t;
}

}  // namespace kova::engine::matching
