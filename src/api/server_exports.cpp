// Server exports. Not yet built: they answer 500.
#include "kova/kova.h"

extern "C" {

KOVA_API int32_t KOVA_CALL KOVA_Server_CreateNewKey(const char*, int32_t, const char*, KeyBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVA_Server_StoreUserKey(const char*, const char*, const KeyBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVA_Server_DeleteUserKey(const char*, const char*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_Sign(ClientRequest*) noexcept { return KOVA_STATUS_INTERNAL; }

KOVA_API int32_t KOVA_CALL KOVA_Server_RSA_CheckClientSignature(ClientRequest*,
                                                                const SignatureBuffer*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

KOVA_API int32_t KOVA_CALL KOVA_Server_GetExpirationDays(const char*, const char*, int32_t*,
                                                         int32_t*) noexcept {
  return KOVA_STATUS_INTERNAL;
}

}  // extern "C"
