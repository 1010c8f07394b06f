// Every export runs its work through Guarded. It holds the library's one
// process-wide lock for the whole call, so exports called from several
// threads run one after the other (an export that captures a finger holds it
// while it waits), and nothing thrown inside (an allocation failure, say)
// crosses the C ABI: it becomes 500.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "common/codes.h"
#include "common/library_lock.h"

namespace kova::api {

template <typename Work>
int32_t Guarded(Work&& work) noexcept {
  try {
    std::lock_guard<std::recursive_mutex> held(LibraryLock());
    if constexpr (std::is_same_v<decltype(work()), Status>) {
      return ToInt(work());
    } else {
      return static_cast<int32_t>(work());
    }
  } catch (...) {
    return ToInt(Status::kInternal);
  }
}

}  // namespace kova::api
