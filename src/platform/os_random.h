// The operating system's random generator: the one reader the library and
// the virtual scanner driver both compile (posix/ or win32/os_random_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova::platform {

// Fills `length` bytes from the operating system's random generator
// (getrandom on Linux, BCryptGenRandom on Windows). False when it cannot;
// `out` then holds no usable bytes.
[[nodiscard]] bool OsRandomBytes(uint8_t* out, size_t length);

}  // namespace kova::platform
