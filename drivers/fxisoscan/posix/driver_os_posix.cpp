/*
 * Finds the folder of the loaded driver module and sleeps, for POSIX systems.
 */
#include <dlfcn.h>
#include <time.h>

#include <cerrno>

#include "drivers/fxisoscan/driver_os.h"

namespace fxisoscan {

std::string DriverFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DriverFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

char PathSeparator() { return '/'; }

void SleepMilliseconds(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into t, so after a signal the loop waits only for the
  // remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace fxisoscan
