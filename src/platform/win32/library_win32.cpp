// Libraries on Windows: LoadLibraryExA with a full path and an altered search
// path, so the driver's own dependencies resolve from its folder and a DLL
// planted elsewhere on the search path is never used.
#include <windows.h>

#include <vector>

#include "platform/library.h"

namespace kova::platform {
namespace {
// The module file name buffer of the host executable, in characters.
constexpr DWORD kModulePathBuffer = 499;

bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';  // UNC
}
}  // namespace

bool HostExecutableFolder(std::string* folder) {
  char buffer[kModulePathBuffer];
  DWORD length = GetModuleFileNameA(nullptr, buffer, kModulePathBuffer);
  // A length equal to the buffer means the name was cut: do not guess.
  if (length == 0 || length >= kModulePathBuffer) return false;
  std::string path(buffer, length);
  size_t backslash = path.rfind('\\');
  if (backslash == std::string::npos) return false;
  *folder = path.substr(0, backslash);
  return true;
}

LibraryHandle LoadLibraryByPath(const std::string& path) {
  if (!IsFullPath(path)) return nullptr;
  return reinterpret_cast<LibraryHandle>(
      LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

CheckedLoad LoadCheckedLibrary(const std::string& path,
                               const std::function<bool(const uint8_t*, size_t)>& judge, LibraryHandle* library) {
  *library = nullptr;
  if (!IsFullPath(path)) return CheckedLoad::kLoadFailed;
  // Others may read (the loader does) but not write, rename or delete the
  // file while it is held open here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? CheckedLoad::kMissing
                                                                          : CheckedLoad::kRefused;
  }
  std::vector<uint8_t> bytes;
  bool readWhole = true;
  uint8_t chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      readWhole = false;
      break;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CheckedLoad outcome = CheckedLoad::kRefused;
  if (readWhole && judge(bytes.data(), bytes.size())) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    *library = reinterpret_cast<LibraryHandle>(module);
    outcome = module != nullptr ? CheckedLoad::kLoaded : CheckedLoad::kLoadFailed;
  }
  CloseHandle(file);
  return outcome;
}

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

const char* DriverFileName() { return "fxISOscan.dll"; }

std::string PathInFolder(const std::string& folder, const char* name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

}  // namespace kova::platform
