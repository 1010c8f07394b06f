// The server key service behind the KOVA_Server_ exports: account keys, the
// users' public keys, request signing, client signature checks and expiry.
// They work on the record tables of the open project and never open a
// project. The three that change a table save the store file of that table
// (.srv or .usr) before they answer 0; when that save fails they undo the
// change and answer 500, and without an open project they answer 500.
#pragma once

#include <cstdint>

#include "common/codes.h"
#include "kova/kova.h"

namespace kova::api {

Status ServerCreateNewKey(const char* accountName, int32_t keyBits, const char* expiryText, KeyBuffer* out);
Status ServerStoreUserKey(const char* accountName, const char* userName, const KeyBuffer* userKey);
Status ServerDeleteUserKey(const char* accountName, const char* userName);
Status ServerSign(ClientRequest* request);
Status ServerCheckClientSignature(ClientRequest* request, const SignatureBuffer* signature);
Status ServerGetExpirationDays(const char* accountName, const char* userName, int32_t* serverDays,
                               int32_t* userDays);

}  // namespace kova::api
