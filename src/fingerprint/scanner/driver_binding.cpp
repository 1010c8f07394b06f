/*
 * Finds the driver file, has its bytes judged during loading and fills a table of function
 * pointers that the scanner code fetches through LoadedDriver. One static Binding holds the
 * library handle, the table and the pointer to the table in use. That pointer is set last, once
 * every function is resolved, so callers see either a complete table or nullptr. While it is set,
 * further load calls return at once.
 */
#include "fingerprint/scanner/driver_binding.h"

#include "fingerprint/scanner/driver_check.h"
#include "platform/library.h"

namespace kova::fingerprint {
namespace {

struct Binding {
  platform::LibraryHandle library = nullptr;
  DriverFunctions functions{};
  const DriverFunctions* active = nullptr;  // &functions, a test table or nullptr
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// Fn is deduced from the table field passed in, so the field's declared type decides the signature
// used for the call; the name lookup itself checks no types.
template <typename Fn>
bool Resolve(platform::LibraryHandle library, const char* name, Fn* out) {
  void* address = platform::FindFunction(library, name);
  *out = reinterpret_cast<Fn>(address);
  return address != nullptr;
}

bool ResolveAll(platform::LibraryHandle library, DriverFunctions* f) {
  return Resolve(library, "FXISOSCAN_InitScanner", &f->initScanner) &&
         Resolve(library, "FXISOSCAN_ReleaseScanner", &f->releaseScanner) &&
         Resolve(library, "FXISOSCAN_GetActiveDeviceInfo", &f->getActiveDeviceInfo) &&
         Resolve(library, "FXISOSCAN_GetRandom", &f->getRandom) &&
         Resolve(library, "FXISOSCAN_SetLanguage", &f->setLanguage) &&
         Resolve(library, "FXISOSCAN_GrabFingerprintSimple", &f->grabFingerprintSimple) &&
         Resolve(library, "FXISOSCAN_GetLastImageNormal", &f->getLastImageNormal);
}

}  // namespace

int32_t LoadDriver() {
  if (TheBinding().active != nullptr) return kDriverLoaded;
  std::string folder;
  if (!platform::HostExecutableFolder(&folder)) return kDriverFolderUnknown;
  return LoadDriverFromFolder(folder);
}

int32_t LoadDriverFromFolder(const std::string& folder) {
  Binding& b = TheBinding();
  // A table installed by SetDriverForTesting counts as loaded too, so no file is touched while one
  // is active.
  if (b.active != nullptr) return kDriverLoaded;
  const std::string path = platform::PathInFolder(folder, platform::DriverFileName());
  // Judged and loaded as one step, so the file cannot be swapped in between.
  platform::LibraryHandle library = nullptr;
  switch (platform::LoadCheckedLibrary(path, DriverBytesAreTrusted, &library)) {
    case platform::CheckedLoad::kMissing:
      return kDriverMissing;
    case platform::CheckedLoad::kRefused:
      return kDriverUntrusted;
    case platform::CheckedLoad::kLoadFailed:
      return kDriverUnloadable;
    case platform::CheckedLoad::kLoaded:
      break;
  }
  // Filled aside, so a driver lacking one of the functions leaves the binding untouched and a
  // later call can try again.
  DriverFunctions functions{};
  if (!ResolveAll(library, &functions)) {
    platform::CloseLibrary(library);
    return kDriverUnloadable;
  }
  b.library = library;
  b.functions = functions;
  // Points into the static Binding itself, which therefore must not be copied elsewhere and used
  // from there.
  b.active = &b.functions;
  return kDriverLoaded;
}

const DriverFunctions* LoadedDriver() { return TheBinding().active; }

void UnloadDriverForTesting() {
  Binding& b = TheBinding();
  if (b.library != nullptr) platform::CloseLibrary(b.library);
  b = Binding{};
}

// Passing nullptr returns to the real driver's table if a library is loaded, and otherwise leaves
// no driver active.
void SetDriverForTesting(const DriverFunctions* functions) {
  Binding& b = TheBinding();
  b.active = functions != nullptr ? functions : (b.library != nullptr ? &b.functions : nullptr);
}

}  // namespace kova::fingerprint
