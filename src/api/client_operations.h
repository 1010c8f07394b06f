// The work behind the KOVAAuthenticator_ exports of enrolment, verification,
// account queries and search, deletion and key updates. Each returns the
// export's status; output pointers are checked before anything changes.
#pragma once

#include <cstdint>

#include "common/codes.h"
#include "kova/kova.h"

namespace kova::api {

Status ClientCreateUser(const ClientRequest* request, const char* displaySuffix, const char* expiry,
                        const KeyBuffer* serverKey, KeyBuffer* userKey, SignatureBuffer* signature);
Status ClientIdentityVerification(const ClientRequest* request, SignatureBuffer* signature);

Status ClientGetNumAccounts(uint32_t* count);
Status ClientGetAccountInfo(uint32_t index, char* userName, int32_t userNameSize, char* accountName,
                            int32_t accountNameSize, uint32_t* serverKeyLength);
Status ClientStartSearch(const ClientRequest* request);
Status ClientSearchNext(char* userName, int32_t userNameSize, SignatureBuffer* signature);

Status ClientDeleteUser(const ClientRequest* request);
Status ClientDeleteAllUsers();

Status ClientUpdateUserKey(const ClientRequest* request, const char* expiry, KeyBuffer* userKey,
                           SignatureBuffer* signature);
Status ClientUpdateServerKey(ClientRequest* request, const SignatureBuffer* newKeySignature,
                             const KeyBuffer* newServerKey);

// The text shown while a new account's first finger is captured and kept as
// the account's display name: "account (suffix)" for a clean suffix of at
// least 2 characters that fits, else the account name alone. out: 256 bytes.
void BuildDisplayName(const char* accountName, const char* displaySuffix, char out[256]);

// The search state: the account being searched (-1: none) and the request
// of the StartSearch that began it.
extern int32_t searchServerKeyId;
extern ClientRequest searchRequest;

}  // namespace kova::api
