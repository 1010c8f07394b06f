// The C runtime's copy of the environment is what getenv reads, in this
// module and in every other module of the process that shares msvcrt.
#include <windows.h>

#include <cstdlib>

#include "platform/environment.h"

namespace kova::platform {

bool SetEnvironmentValue(const char* name, const char* value) {
  if (name == nullptr) return false;
  // An empty value removes the variable from the CRT environment.
  const bool crt = _putenv_s(name, value == nullptr ? "" : value) == 0;
  SetEnvironmentVariableA(name, value);
  return crt;
}

}  // namespace kova::platform
