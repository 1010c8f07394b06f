// Synthetic fingerprints: a master finger for every finger number, and any
// number of impressions of it, each a different touch of the same finger
// (placement, rotation, skin distortion, partial contact, pressure, noise).
// Everything is deterministic in (finger, impression); both targets draw the
// same fingers and ground truth (a rare pixel may differ by one grey level,
// as the C libraries round their functions differently). Images are 8-bit
// grey at 500 dpi, dark ridges on a light ground.
#pragma once

#include <cstdint>
#include <vector>

namespace kova::synth {

enum class PatternClass : uint8_t { kArch, kTentedArch, kLeftLoop, kRightLoop, kWhorl };

enum class MinutiaType : uint8_t { kEnding = 1, kBifurcation = 2 };  // ISO/IEC 19794-2 codes

// A ground-truth minutia in image pixels (origin top left). The angle is in
// degrees [0, 360), counter-clockwise from the x axis as seen on the image;
// for an ending it points from the tip into the ridge, for a bifurcation
// into the opening between its two branches.
struct Minutia {
  int32_t x;
  int32_t y;
  double angle;
  MinutiaType type;
};

struct Impression {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;    // width * height, row by row, top row first
  std::vector<Minutia> minutiae;  // those inside the readable contact area
  PatternClass pattern = PatternClass::kLeftLoop;
};

inline constexpr int32_t kImpressionWidth = 300;
inline constexpr int32_t kImpressionHeight = 400;

// Impression `impression` of finger `finger`. Takes well under a second; the
// master of the most recent fingers is kept, so further impressions of one
// finger are cheaper.
Impression MakeImpression(uint32_t finger, uint32_t impression);

// The pattern class finger `finger` has (natural frequencies over fingers).
PatternClass FingerPattern(uint32_t finger);

const char* PatternClassName(PatternClass pattern);

}  // namespace kova::synth
