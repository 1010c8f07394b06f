/*
 * Finds the folder of the loaded driver module and sleeps, through the Windows API.
 */
#include <windows.h>

#include "drivers/fxisoscan/driver_os.h"

namespace fxisoscan {

std::string DriverFolder() {
  HMODULE self = nullptr;
  // The lookup takes no reference, so no FreeLibrary is owed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&DriverFolder), &self))
    return {};
  char buffer[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(self, buffer, sizeof buffer);
  // A truncated path reports the full buffer size as its length, so that counts as failure too.
  if (length == 0 || length >= sizeof buffer) return {};
  std::string path(buffer, length);
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

char PathSeparator() { return '\\'; }

void SleepMilliseconds(int32_t milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace fxisoscan
