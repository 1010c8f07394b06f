// The installation settings are read from the folder of the library itself.
// The settings know nothing of the platform, so this layer, which knows
// both, tells them where that folder is as soon as the library is loaded.
#include <string>

#include "common/settings.h"
#include "platform/platform.h"

namespace kova::api {
namespace {

// The library's folder with its trailing separator.
bool LibraryFolder(std::string* folder) {
  std::string module;
  if (!platform::ModulePath(&module)) return false;
  const size_t cut = module.find_last_of("/\\");
  if (cut == std::string::npos) return false;
  *folder = module.substr(0, cut + 1);
  return true;
}

// Only a function is installed here; the folder is asked for when the first
// setting is read, not under the loader's lock.
const bool settingsFolderInstalled = (SetSettingsFolderSource(&LibraryFolder), true);

}  // namespace
}  // namespace kova::api
