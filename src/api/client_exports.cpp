// The KOVAAuthenticator_ exports of enrolment, verification, queries,
// search, deletion and key updates: thin translations onto the client
// operations. displaySuffix matters to CreateUser only.
#include "api/client_operations.h"
#include "api/export_guard.h"
#include "kova/kova.h"

using kova::api::Guarded;

extern "C" {

// serverKey may be null when the account is already known here, but a new account without it gets
// 400. The caller's userKey and signature are written only after the enrolment has been saved, so
// on failure they keep their old contents.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_CreateUser(const ClientRequest* request, const char* displaySuffix,
                                                        const char* expiry, const KeyBuffer* serverKey,
                                                        KeyBuffer* userKey, SignatureBuffer* signature) noexcept {
  return Guarded(
      [&] { return kova::api::ClientCreateUser(request, displaySuffix, expiry, serverKey, userKey, signature); });
}

// The unnamed parameter holds its place in the exported signature, and its value is ignored.
// Removing it would shift the arguments of existing callers.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_IdentityVerification(const ClientRequest* request, const char*,
                                                                  SignatureBuffer* signature) noexcept {
  return Guarded([&] { return kova::api::ClientIdentityVerification(request, signature); });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetNumAccounts(uint32_t* count) noexcept {
  return Guarded([&] { return kova::api::ClientGetNumAccounts(count); });
}

// Each text buffer is followed by its own size. Both pairs have the same types, so the compiler
// would not notice if they were swapped in this call.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetAccountInfo(uint32_t index, char* userName, int32_t userNameSize,
                                                            char* accountName, int32_t accountNameSize,
                                                            uint32_t* serverKeyLength) noexcept {
  return Guarded([&] {
    return kova::api::ClientGetAccountInfo(index, userName, userNameSize, accountName, accountNameSize,
                                           serverKeyLength);
  });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_StartSearch(const ClientRequest* request, const char*) noexcept {
  return Guarded([&] { return kova::api::ClientStartSearch(request); });
}

// Takes no request of its own, so what it continues has to come from an earlier StartSearch.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_SearchNext(char* userName, int32_t userNameSize,
                                                        SignatureBuffer* signature) noexcept {
  return Guarded([&] { return kova::api::ClientSearchNext(userName, userNameSize, signature); });
}

// A 404 does not prove that nothing changed: a user without templates still loses the key record.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteUser(const ClientRequest* request, const char*) noexcept {
  return Guarded([&] { return kova::api::ClientDeleteUser(request); });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_DeleteAllUsers(void) noexcept {
  return Guarded([&] { return kova::api::ClientDeleteAllUsers(); });
}

// All three pointers to structures must be non-null, or the answer is 400, while a null expiry
// selects the default. The new key and signature reach the caller only after the save, so a failed
// call hands out no key that is not in force.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateUserKey(const ClientRequest* request, const char*,
                                                           const char* expiry, KeyBuffer* userKey,
                                                           SignatureBuffer* signature) noexcept {
  return Guarded([&] { return kova::api::ClientUpdateUserKey(request, expiry, userKey, signature); });
}

// The request is not const because the operation writes into it: once the current key has verified
// it, newKeySignature replaces its signature and length, and the same request is verified again
// with the new key. The caller's struct keeps that second signature even when a later step fails,
// so it no longer holds the one made with the current key.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_UpdateServerKey(ClientRequest* request, const char*,
                                                             const SignatureBuffer* newKeySignature,
                                                             const KeyBuffer* newServerKey) noexcept {
  return Guarded([&] { return kova::api::ClientUpdateServerKey(request, newKeySignature, newServerKey); });
}

}  // extern "C"
