// Setting environment variables of this process (tests and tools that steer
// settings read through getenv, the library's and the scanner driver's).
#pragma once

namespace kova::platform {

// Sets name=value, or removes name when value is nullptr. False on failure.
bool SetEnvironmentValue(const char* name, const char* value);

}  // namespace kova::platform
