// Client exports. Each one not yet built answers 500 (internal failure), so
// the library loads and every export resolves under its plain name.
#include "kova/kova.h"

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_CreateUser(const ClientRequest*, const char*, const char*,
                                                        const KeyBuffer*, KeyBuffer*,
                                                        SignatureBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_IdentityVerification(const ClientRequest*, const char*,
                                                                  SignatureBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetNumAccounts(uint32_t*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetAccountInfo(uint32_t, char*, int32_t, char*, int32_t,
                                                            uint32_t*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_StartSearch(const ClientRequest*, const char*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_SearchNext(char*, int32_t, SignatureBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteUser(const ClientRequest*, const char*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteAllUsers(void) noexcept { return KOVA_STATUS_INTERNAL; }

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateUserKey(const ClientRequest*, const char*, const char*,
                                                           KeyBuffer*, SignatureBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateServerKey(ClientRequest*, const char*,
                                                             const SignatureBuffer*,
                                                             const KeyBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

}  // extern "C"
