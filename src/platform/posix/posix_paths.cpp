#include "platform/posix/posix_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kova::platform::posix {

std::string XdgFolder(const char* variable, const char* homeRelativeFallback) {
  const char* value = std::getenv(variable);
  // The XDG rules say relative values are invalid and must be ignored.
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
    home = entry->pw_dir;
  }
  std::string folder = home;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + homeRelativeFallback;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kova::platform::posix
