// Products of floats rounded to float before they are truncated: the x87
// unit of the 32-bit target keeps excess precision (0.9f * 100 would be
// 89.99999...), so without the rounding the two targets would disagree on
// scores and quality bytes.
#pragma once

namespace kova::fingerprint {

inline float RoundedProduct(float a, float b) {
  volatile float product = a * b;
  return product;
}

}  // namespace kova::fingerprint
