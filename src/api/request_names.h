// Names taken from a request's fixed-size text fields. A field without its
// terminator is not a name: reading on would leave the field.
#pragma once

#include <cstddef>
#include <cstring>

namespace kova::api {

// Copies the NUL-terminated text of a field of `size` bytes into `out`
// (size bytes); false when the field holds no NUL.
inline bool TextOfField(const char* field, size_t size, char* out) {
  const void* end = std::memchr(field, '\0', size);
  if (end == nullptr) return false;
  std::memcpy(out, field, static_cast<const char*>(end) - field + 1);
  return true;
}

}  // namespace kova::api
