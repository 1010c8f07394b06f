// The few operating-system services of the virtual driver (posix/ or
// win32/, chosen at build time). The driver stands alone: it cannot use the
// library's platform layer, and compiles only its random reader
// (platform/os_random.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxisoscan {

// The folder holding this driver's file, without a trailing separator;
// empty when unknown.
std::string DriverFolder();
char PathSeparator();
void SleepMilliseconds(int32_t milliseconds);

}  // namespace fxisoscan
