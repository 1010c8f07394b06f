/*
 * Opens the library that lies beside the running program and fills the inherited table of function
 * pointers, one export at a time. Each platform branch supplies the same three helpers, so Load
 * and Unload need no conditions of their own. Load first drops what was loaded before and ends
 * with either every pointer set or none. Callers may use the pointers only after Load has returned
 * true and must not use them after Unload.
 */
#include "common/kova_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <vector>

namespace kova::example {
namespace {

#if defined(_WIN32)
constexpr const char* kLibraryFile = "kova.dll";
void* OpenByPath(const std::string& path, std::string* error) {
  // The flag requires a full path, which Load builds from ProgramFolder; the library's own
  // dependencies are then looked for in the folder of that path.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
constexpr const char* kLibraryFile = "libkova.so";
void* OpenByPath(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at the first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) *error = "cannot load " + path + ": " + dlerror();
  return handle;
}
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void Close(void* handle) { dlclose(handle); }
#endif

// Function is deduced from the slot, so the symbol is cast to the type declared in kova.h. The
// loader compares names only: the header and the library must agree on the signatures.
template <typename Function>
bool Resolve(void* handle, const char* name, Function* slot, std::string* error) {
  void* symbol = FindSymbol(handle, name);
  if (symbol == nullptr) {
    *error = std::string("the library has no export ") + name;
    return false;
  }
  *slot = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::string ProgramFolder() {
#if defined(_WIN32)
  std::vector<char> path(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A path cut short reports a length equal to the buffer size, so only a smaller value proves
    // it whole; otherwise the buffer doubles, from 260 to 520 and so on.
    if (length < path.size()) break;
    path.resize(path.size() * 2);
  }
  std::string full(path.data());
  size_t cut = full.find_last_of("\\/");
#else
  std::vector<char> path(4096);
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return std::string();
  // readlink adds no terminator, so the text must be built from the returned length.
  std::string full(path.data(), static_cast<size_t>(length));
  size_t cut = full.rfind('/');
#endif
  // Keeps the separator, so a file name can be appended directly: "/opt/app/host" has its last one
  // at 8 and gives "/opt/app/".
  return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

bool KovaLibrary::Load(std::string* error) {
  Unload();
  std::string folder = ProgramFolder();
  if (folder.empty()) {
    *error = "cannot find the program's own folder";
    return false;
  }
  handle_ = OpenByPath(folder + kLibraryFile, error);
  if (handle_ == nullptr) return false;
  // The chain stops at the first export not found, which leaves that name in error; the pointers
  // set until then are cleared by Unload below.
  bool ok = Resolve(handle_, "KOVAAuthenticator_OpenProject", &OpenProject, error) &&
            Resolve(handle_, "KOVAAuthenticator_CreateUser", &CreateUser, error) &&
            Resolve(handle_, "KOVAAuthenticator_IdentityVerification", &IdentityVerification, error) &&
            Resolve(handle_, "KOVAAuthenticator_GetNumAccounts", &GetNumAccounts, error) &&
            Resolve(handle_, "KOVAAuthenticator_StartSearch", &StartSearch, error) &&
            Resolve(handle_, "KOVAAuthenticator_SearchNext", &SearchNext, error) &&
            Resolve(handle_, "KOVAAuthenticator_DeleteUser", &DeleteUser, error) &&
            Resolve(handle_, "KOVAAuthenticator_UpdateUserKey", &UpdateUserKey, error) &&
            Resolve(handle_, "KOVAAuthenticator_UpdateServerKey", &UpdateServerKey, error) &&
            Resolve(handle_, "KOVAAuthenticator_GetTrueRandom", &GetTrueRandom, error) &&
            Resolve(handle_, "KOVA_Server_CreateNewKey", &ServerCreateNewKey, error) &&
            Resolve(handle_, "KOVA_Server_StoreUserKey", &ServerStoreUserKey, error) &&
            Resolve(handle_, "KOVA_Server_DeleteUserKey", &ServerDeleteUserKey, error) &&
            Resolve(handle_, "KOVA_Server_RSA_Sign", &ServerSign, error) &&
            Resolve(handle_, "KOVA_Server_RSA_CheckClientSignature", &ServerCheckClientSignature, error) &&
            Resolve(handle_, "KOVA_Server_GetExpirationDays", &ServerGetExpirationDays, error);
  if (!ok) Unload();
  return ok;
}

void KovaLibrary::Unload() {
  if (handle_ != nullptr) Close(handle_);
  handle_ = nullptr;
  // Assigning through the base resets the pointers alone. With handle_ already null, a second
  // call, such as the destructor's, closes nothing.
  static_cast<KovaExports&>(*this) = KovaExports{};
}

}  // namespace kova::example
