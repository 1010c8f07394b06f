// A window into the pipeline for tools and tests: each step hands its result
// to the sink, keyed by the step's name ("blocks", "enhanced", "binary",
// "skeleton", "minutiae.raw", "minutiae", "pairing", "score"). Off by
// default; the product never turns it on. Engine functions take no logging
// argument: the sink is set for the thread of the caller.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "engine/features.h"
#include "engine/image.h"

namespace kova::engine {

class TransparencySink {
 public:
  virtual ~TransparencySink() = default;
  virtual void Bytes(std::string_view step, const Grid<uint8_t>& grid) {}
  virtual void Floats(std::string_view step, const Grid<float>& grid) {}
  virtual void Minutiae(std::string_view step, const std::vector<Minutia>& minutiae) {}
  // Pairs of (probe index, reference index).
  virtual void Pairing(std::string_view step, const std::vector<std::pair<int, int>>& pairs) {}
  virtual void Value(std::string_view step, double value) {}
};

// nullptr turns it off again. Returns the previous sink.
TransparencySink* SetTransparencySink(TransparencySink* sink);
TransparencySink* CurrentTransparencySink();

}  // namespace kova::engine
