/*
 * Hands out numbered record buffers: released numbers are reused first, last in first out, and the
 * table grows only when none is free, up to its capacity.
 */
#include "fingerprint/engine_adapter/engine_state.h"

namespace kova::fingerprint {

uint32_t HandleTable::Allocate() {
  uint32_t number = 0;
  if (!free_.empty()) {
    number = free_.back();
    free_.pop_back();
  } else if (records_.size() < capacity_) {
    records_.emplace_back();
    used_.push_back(0);
    number = static_cast<uint32_t>(records_.size());
  } else {
    return 0;
  }
  used_[number - 1] = 1;
  records_[number - 1].clear();
  ++inUse_;
  return number;
}

bool HandleTable::Release(uint32_t number) {
  if (Find(number) == nullptr) return false;
  used_[number - 1] = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not guarantee.
  std::vector<uint8_t>().swap(records_[number - 1]);
  free_.push_back(number);
  --inUse_;
  return true;
}

std::vector<uint8_t>* HandleTable::Find(uint32_t number) {
  // Number 0 is refused before the subtraction, which would wrap.
  if (number == 0 || number > records_.size() || !used_[number - 1]) return nullptr;
  return &records_[number - 1];
}

}  // namespace kova::fingerprint
