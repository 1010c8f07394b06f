// The length of a text in a fixed-size field that may lack its terminator.
#pragma once

#include <cstddef>
#include <cstring>

namespace kova::project {

// Bytes before the first NUL within the first `limit` bytes; `limit` when
// there is none. Reads no byte beyond limit.
inline size_t BoundedLength(const void* text, size_t limit) {
  const void* nul = std::memchr(text, 0, limit);
  return nul == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(nul) - static_cast<const char*>(text));
}

}  // namespace kova::project
