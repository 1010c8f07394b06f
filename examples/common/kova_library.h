// The library as a host loads it: by its full path in the folder of the
// running program (never through the search path, so a planted copy
// elsewhere is not picked up), with every export resolved by its plain name.
// Unload() frees it again (FreeLibrary, dlclose). The exports save every
// change as they make it; the unload retries a save that failed (on Windows
// a host should unload before it exits, while the data protection is still
// usable) and releases what the library allocated.
#pragma once

#include <string>

#include "kova/kova.h"

namespace kova::example {

// The exports a host uses, as function pointers.
struct KovaExports {
  decltype(&KOVAAuthenticator_OpenProject) OpenProject = nullptr;
  decltype(&KOVAAuthenticator_CreateUser) CreateUser = nullptr;
  decltype(&KOVAAuthenticator_IdentityVerification) IdentityVerification = nullptr;
  decltype(&KOVAAuthenticator_GetNumAccounts) GetNumAccounts = nullptr;
  decltype(&KOVAAuthenticator_StartSearch) StartSearch = nullptr;
  decltype(&KOVAAuthenticator_SearchNext) SearchNext = nullptr;
  decltype(&KOVAAuthenticator_DeleteUser) DeleteUser = nullptr;
  decltype(&KOVAAuthenticator_UpdateUserKey) UpdateUserKey = nullptr;
  decltype(&KOVAAuthenticator_UpdateServerKey) UpdateServerKey = nullptr;
  decltype(&KOVAAuthenticator_GetTrueRandom) GetTrueRandom = nullptr;
  decltype(&KOVA_Server_CreateNewKey) ServerCreateNewKey = nullptr;
  decltype(&KOVA_Server_StoreUserKey) ServerStoreUserKey = nullptr;
  decltype(&KOVA_Server_DeleteUserKey) ServerDeleteUserKey = nullptr;
  decltype(&KOVA_Server_RSA_Sign) ServerSign = nullptr;
  decltype(&KOVA_Server_RSA_CheckClientSignature) ServerCheckClientSignature = nullptr;
  decltype(&KOVA_Server_GetExpirationDays) ServerGetExpirationDays = nullptr;
};

class KovaLibrary : public KovaExports {
 public:
  KovaLibrary() = default;
  KovaLibrary(const KovaLibrary&) = delete;
  KovaLibrary& operator=(const KovaLibrary&) = delete;
  ~KovaLibrary() { Unload(); }

  // Loads kova.dll / libkova.so from the program's folder. On failure error
  // names the file and what went wrong, and nothing stays loaded.
  bool Load(std::string* error);
  void Unload();

 private:
  void* handle_ = nullptr;
};

// The folder of the running program, with a trailing separator.
std::string ProgramFolder();

}  // namespace kova::example
