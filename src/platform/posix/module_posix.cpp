// The library's own path, its trace file and its unload notification.
#include <dlfcn.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/posix_paths.h"

namespace kova::platform {
namespace {

void (*unloadHandler)() = nullptr;

// Runs when the library is unloaded (dlclose or process exit).
__attribute__((destructor)) void RunUnloadHandler() {
  void (*handler)() = unloadHandler;
  unloadHandler = nullptr;
  if (handler != nullptr) handler();
}

}  // namespace

bool ModulePath(std::string* path) {
  if (path == nullptr) return false;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return false;
  }
  // The main program may be named as it was started; make the path absolute.
  char* resolved = realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return false;
  *path = resolved;
  std::free(resolved);
  return true;
}

std::string TraceFilePath(const std::string& configured) {
  if (!configured.empty()) return configured;
  std::string state = posix::XdgFolder("XDG_STATE_HOME", ".local/state");
  if (state.empty()) return {};
  std::string folder = state + "/KOVA";
  // The default folder is ours to create; a configured file's folder is not.
  if (!posix::MakeFolders(folder)) return {};
  return folder + "/DEBUG.txt";
}

void SetUnloadHandler(void (*handler)()) { unloadHandler = handler; }

}  // namespace kova::platform
