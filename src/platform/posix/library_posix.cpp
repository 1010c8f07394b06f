// Libraries on POSIX: dlopen with a full path only, so the search path
// (LD_LIBRARY_PATH, rpath, the system folders) is never consulted.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/library.h"

namespace kova::platform {

bool HostExecutableFolder(std::string* folder) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return false;
  std::string path(buffer.data(), static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return true;
}

LibraryHandle LoadLibraryByPath(const std::string& path) {
  // A name without a slash would make dlopen search; refuse it.
  if (path.empty() || path[0] != '/') return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

const char* DriverFileName() { return "libfxISOscan.so"; }

std::string PathInFolder(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace kova::platform
