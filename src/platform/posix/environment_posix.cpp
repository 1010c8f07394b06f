/*
 * Sets an environment variable of this process, or removes it when value is null.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace kova::platform {

bool SetEnvironmentValue(const char* name, const char* value) {
  if (name == nullptr) return false;
  return (value == nullptr ? unsetenv(name) : setenv(name, value, 1)) == 0;
}

}  // namespace kova::platform
