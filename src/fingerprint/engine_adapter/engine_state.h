// The engine's one process-wide state and its handle table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/features.h"
#include "engine/image.h"
#include "engine/matcher.h"

namespace kova::fingerprint {

// Record buffers numbered 1..capacity; 0 is never a handle.
class HandleTable {
 public:
  explicit HandleTable(uint32_t capacity) : capacity_(capacity) {}
  // 0 when every number is in use.
  uint32_t Allocate();
  bool Release(uint32_t number);
  std::vector<uint8_t>* Find(uint32_t number);
  uint32_t InUse() const { return inUse_; }

 private:
  uint32_t capacity_;
  uint32_t inUse_ = 0;
  std::vector<std::vector<uint8_t>> records_;  // index number - 1
  std::vector<uint8_t> used_;
  std::vector<uint32_t> free_;
};

struct EngineState {
  bool started = false;
  bool haveImage = false;
  bool haveFeatures = false;
  bool haveReference = false;
  engine::GrayImage image;
  int imageQuality = 0;
  engine::Features features;
  engine::MatchTemplate reference;
  // The current features prepared as a probe, kept while they stay the same
  // (a search matches one probe against many references).
  engine::MatchTemplate probe;
  bool haveProbe = false;
  HandleTable handles{131072};
};

// Tests: the state itself (reset it by assigning a fresh EngineState).
EngineState& EngineStateForTesting();

}  // namespace kova::fingerprint
