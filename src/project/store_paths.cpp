#include "project/store_paths.h"

#include <cctype>
#include <cstring>

#include "platform/platform.h"

namespace kova::project {
namespace {

bool IsReservedDeviceName(const char* name) {
  // Windows reserves these names with any extension.
  std::string stem;
  for (const char* p = name; *p != '\0' && *p != '.'; ++p) {
    stem += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kReserved[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* reserved : kReserved) {
    if (stem == reserved) return true;
  }
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9') {
    return true;
  }
  return false;
}

}  // namespace

bool IsPlainFileStem(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  size_t length = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (++length > 254) return false;
    if (c < 0x20 || c == 0x7f) return false;
    if (std::strchr("/\\:<>\"|?*", c) != nullptr) return false;
  }
  if (std::strstr(name, "..") != nullptr) return false;
  return !IsReservedDeviceName(name);
}

StoreFailure BuildStorePaths(const char* name, StorePaths* paths) {
  platform::Platform& os = platform::CurrentPlatform();
  std::string base;
  if (!os.AppDataFolder(&base) || base.empty()) return StoreFailure::kNoBaseFolder;
  const char separator = os.PathSeparator();
  StorePaths built;
  built.folder = base + separator + "KOVA";
  std::string stem = built.folder + separator + name;
  built.srv = stem + ".srv";
  built.usr = stem + ".usr";
  built.auth = stem + ".auth";
  built.lock = stem + ".lock";
  // A path cut short would name another file: it is not used. The temporary
  // and moved-aside names beside each file must fit as well, or a save could
  // write some files and then fail on the next.
  if (built.auth.size() + platform::kLongestAddedSuffix > kMaxStorePathLength) return StoreFailure::kPathTooLong;
  *paths = std::move(built);
  return StoreFailure::kNone;
}

}  // namespace kova::project
