// Every export runs its work through Guarded: the work returns a Status,
// converted here once; nothing thrown inside (an allocation failure, or out
// of memory while the driver loads) crosses the C ABI; it becomes 500.
#pragma once

#include <cstdint>

#include "common/codes.h"

namespace kova::api {

template <typename Work>
int32_t Guarded(Work&& work) noexcept {
  try {
    return ToInt(work());
  } catch (...) {
    return ToInt(Status::kInternal);
  }
}

}  // namespace kova::api
