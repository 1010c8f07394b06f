// The library's own path, its trace file and its unload notification (the
// library entry point).
#include <windows.h>

#include "platform/platform.h"

namespace kova::platform {
namespace {

void (*unloadHandler)() = nullptr;

}  // namespace

bool ModulePath(std::string* path) {
  if (path == nullptr) return false;
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ModulePath), &module)) {
    return false;
  }
  char buffer[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH);
  // A full buffer means the path was cut short: it is not used.
  if (length == 0 || length >= MAX_PATH) return false;
  *path = buffer;
  return true;
}

std::string TraceFilePath(const std::string&) { return "C:\\DEBUG.txt"; }

void SetUnloadHandler(void (*handler)()) { unloadHandler = handler; }

void RunUnloadHandler() {
  void (*handler)() = unloadHandler;
  unloadHandler = nullptr;
  if (handler != nullptr) handler();
}

}  // namespace kova::platform

// The library entry point acts on process detach only. It runs under the
// loader lock: the handler uses only what OpenProject already loaded.
//
// Only an unload by FreeLibrary (reserved == nullptr) runs the handler. When
// the process terminates, the data-protection provider that crypt32 loaded
// after this library has already been detached, and protecting a blob there
// ends the process in the middle of the save; the store then stays as the
// last save left it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) kova::platform::RunUnloadHandler();
  return TRUE;
}
