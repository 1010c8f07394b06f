/* Loads the library by its file name, as a host would, and resolves every
 * export under its plain name. Compiled as C: the public header must be
 * usable from C. */
#include <stdio.h>

#include "kova/kova.h"

#include "library_loader.h"

static const char* const kExports[] = {
    "KOVAAuthenticator_OpenProject",     "KOVAAuthenticator_CreateUser",
    "KOVAAuthenticator_IdentityVerification", "KOVAAuthenticator_GetNumAccounts",
    "KOVAAuthenticator_GetAccountInfo",  "KOVAAuthenticator_StartSearch",
    "KOVAAuthenticator_SearchNext",      "KOVAAuthenticator_DeleteUser",
    "KOVAAuthenticator_DeleteAllUsers",  "KOVAAuthenticator_UpdateUserKey",
    "KOVAAuthenticator_UpdateServerKey", "KOVAAuthenticator_GetTrueRandom",
    "KOVAAuthenticator_GetScannerSN",    "KOVA_Server_CreateNewKey",
    "KOVA_Server_StoreUserKey",          "KOVA_Server_DeleteUserKey",
    "KOVA_Server_RSA_Sign",              "KOVA_Server_RSA_CheckClientSignature",
    "KOVA_Server_GetExpirationDays",     "asmInit",
    "asmProcess",                        "asmUninit",
};

int main(void) {
  int failed = 0;
  size_t i;
  LibraryHandle lib = OpenLibrary(KOVA_LIBRARY_FILE);
  if (!lib) {
    printf("cannot load %s\n", KOVA_LIBRARY_FILE);
    return 1;
  }
  for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    if (!FindExport(lib, kExports[i])) {
      printf("missing export %s\n", kExports[i]);
      ++failed;
    }
  }
  printf("%d passed, %d failed\n", (int)(sizeof kExports / sizeof kExports[0]) - failed, failed);
  return failed ? 1 : 0;
}
