#include "platform/platform.h"

namespace kova::platform {

// Defined by the implementation compiled in (posix/ or win32/). The real
// platform is never destroyed, so the unload handler can still use it.
Platform& RealPlatform();

namespace {
Platform* installed = nullptr;
}  // namespace

Platform& CurrentPlatform() { return installed != nullptr ? *installed : RealPlatform(); }

Platform* SetPlatformForTesting(Platform* platform) {
  Platform* previous = installed != nullptr ? installed : &RealPlatform();
  installed = platform;
  return previous;
}

}  // namespace kova::platform
