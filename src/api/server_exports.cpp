// The KOVA_Server_ exports: thin translations onto the server key service.
#include "api/export_guard.h"
#include "api/server_operations.h"
#include "kova/kova.h"

using kova::api::Guarded;

extern "C" {

// An expiry text that cannot be parsed does not fail the call: the key gets the default expiry,
// which out then reports.
KOVA_API int32_t KOVA_CALL KOVA_Server_CreateNewKey(const char* accountName, int32_t keyBits,
                                                    const char* expiryText, KeyBuffer* out) noexcept {
  return Guarded([&] { return kova::api::ServerCreateNewKey(accountName, keyBits, expiryText, out); });
}

// Storing a name again takes a new user id instead of updating the earlier record.
KOVA_API int32_t KOVA_CALL KOVA_Server_StoreUserKey(const char* accountName, const char* userName,
                                                    const KeyBuffer* userKey) noexcept {
  return Guarded([&] { return kova::api::ServerStoreUserKey(accountName, userName, userKey); });
}

// If the save fails, the record goes back to its former position.
KOVA_API int32_t KOVA_CALL KOVA_Server_DeleteUserKey(const char* accountName, const char* userName) noexcept {
  return Guarded([&] { return kova::api::ServerDeleteUserKey(accountName, userName); });
}

// The signature and its length are written into the request itself, once signing has succeeded.
KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_Sign(ClientRequest* request) noexcept {
  return Guarded([&] { return kova::api::ServerSign(request); });
}

// The signature is copied into the request before the lookups, so the request is changed even when
// the answer is not found or refused.
KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_CheckClientSignature(ClientRequest* request,
                                                                const SignatureBuffer* signature) noexcept {
  return Guarded([&] { return kova::api::ServerCheckClientSignature(request, signature); });
}

// userDays may be null only when userName is. An unknown user still gives success and leaves
// userDays unwritten.
KOVA_API int32_t KOVA_CALL KOVA_Server_GetExpirationDays(const char* accountName, const char* userName,
                                                         int32_t* serverDays, int32_t* userDays) noexcept {
  return Guarded([&] { return kova::api::ServerGetExpirationDays(accountName, userName, serverDays, userDays); });
}

}  // extern "C"
