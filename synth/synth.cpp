/*
 * Turns a finger number and an impression number into a finished image with its ground truth.
 * MakeImpression takes the master from a small shared cache, places a touch on it and renders with
 * that touch's generator. The pattern class alone is drawn without building a master.
 */
#include "synth/synth.h"

#include <deque>
#include <memory>
#include <mutex>

#include "synth/impression_model.h"
#include "synth/master.h"

namespace kova::synth {
namespace {

constexpr size_t kCachedMasters = 4;

// Masters are the costly part; callers usually ask for several impressions
// of one finger in a row.
std::shared_ptr<const MasterFinger> Master(uint32_t finger) {
  static std::mutex mutex;
  static std::deque<std::pair<uint32_t, std::shared_ptr<const MasterFinger>>> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& entry : cache)
      if (entry.first == finger) return entry.second;
  }
  // Built outside the lock so that other lookups need not wait. Two threads may build the same
  // finger at once; their masters are equal.
  auto master = std::make_shared<const MasterFinger>(MakeMaster(finger));
  std::lock_guard<std::mutex> lock(mutex);
  cache.emplace_front(finger, master);
  // The oldest insertion goes first, as a hit does not move its entry. A caller still holding an
  // evicted master keeps it alive.
  if (cache.size() > kCachedMasters) cache.pop_back();
  return master;
}

}  // namespace

Impression MakeImpression(uint32_t finger, uint32_t impression) {
  auto master = Master(finger);
  TouchModel touch(*master, finger, impression);
  return RenderImpression(*master, touch);
}

PatternClass FingerPattern(uint32_t finger) { return DrawFingerPattern(finger); }

const char* PatternClassName(PatternClass pattern) {
  switch (pattern) {
    case PatternClass::kArch: return "arch";
    case PatternClass::kTentedArch: return "tented arch";
    case PatternClass::kLeftLoop: return "left loop";
    case PatternClass::kRightLoop: return "right loop";
    case PatternClass::kWhorl: return "whorl";
  }
  return "unknown";
}

}  // namespace kova::synth
