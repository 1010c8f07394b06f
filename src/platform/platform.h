// The platform layer: the few operating-system services the library needs,
// behind one interface. platform_posix (Linux) or platform_win32 (Windows)
// is compiled in, chosen at build time; nothing above this layer tests _WIN32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova::platform {

// Fills `length` bytes from the operating system's random generator
// (getrandom on Linux, BCryptGenRandom on Windows). False when it cannot;
// `out` then holds no usable bytes.
[[nodiscard]] bool OsRandomBytes(uint8_t* out, size_t length);

}  // namespace kova::platform
