// Ground-truth files: one text file per image, beside it.
//
//   # kova synthetic ground truth
//   pattern <class name>
//   size <width> <height>
//   minutiae <n>
//   <x> <y> <angle in degrees, ISO sense> <E|B>      (n lines)
#pragma once

#include <string>

#include "synth/synth.h"

namespace kova::synth {

std::string FormatGroundTruth(const Impression& impression);
bool WriteGroundTruthFile(const std::string& path, const Impression& impression);
// Reads the minutiae (and size) back; false on any malformed line.
bool ReadGroundTruthFile(const std::string& path, Impression* impression);

}  // namespace kova::synth
