// The KOVAAuthenticator_ exports of enrolment, verification, queries,
// search, deletion and key updates: thin translations onto the client
// operations. displaySuffix matters to CreateUser only.
#include "api/client_operations.h"
#include "api/export_guard.h"
#include "kova/kova.h"

using kova::api::Guarded;

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_CreateUser(const ClientRequest* request, const char* displaySuffix,
                                                        const char* expiry, const KeyBuffer* serverKey,
                                                        KeyBuffer* userKey, SignatureBuffer* signature) noexcept {
  return Guarded(
      [&] { return kova::api::ClientCreateUser(request, displaySuffix, expiry, serverKey, userKey, signature); });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_IdentityVerification(const ClientRequest* request, const char*,
                                                                  SignatureBuffer* signature) noexcept {
  return Guarded([&] { return kova::api::ClientIdentityVerification(request, signature); });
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
