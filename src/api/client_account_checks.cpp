// The checks of a request against the tables: the account and user it names,
// and the server's signature with the key this machine holds for the account.
#include <cstring>

#include "api/client_checks.h"
#include "api/signed_request.h"
#include "common/clock.h"
#include "common/key_expiry.h"
#include "project/project_state.h"

namespace kova::api {

// Both ids are reset before any search, so a miss shows as -1 whatever the struct held before. The
// user is looked up within the account just found, so userId has meaning only together with
// serverKeyId, and serverRecord counts only when serverKeyId is not -1.
void LookUpAccount(const char* accountName, const char* userName, AccountLookup* found) {
  project::ProjectState& state = project::Project();
  found->serverKeyId = -1;
  found->userId = -1;
  if (state.FindServerKeyRecord(accountName, &found->serverRecord) == 0) found->serverKeyId = found->serverRecord.id;
  if (userName == nullptr || found->serverKeyId == -1) return;
  project::UserKeyRecord user;
  if (state.FindUserKeyRecord(userName, static_cast<uint32_t>(found->serverKeyId), &user) == 0) {
    found->userId = user.userId;
  }
}

// Expiry is reported, not enforced, because UpdateServerKey must still accept a signature made
// with an expired key. When the key does not load, keyBits and expired stay unwritten, so callers
// initialise them first.
Status CheckServerSignature(const ClientRequest& request, const project::ServerKeyRecord& record,
                            int32_t* keyBits, bool* expired, Status unloadable) {
  crypto::RsaKeyPair key;
  key.expectedSignatureLength = 128;
  if (!LoadStoredKey(record.key, record.keyLength, &key)) return unloadable;
  *keyBits = key.keyBits;
  *expired = IsKeyExpired(key.expiryDay, NowUtc());
  return VerifyRequest(key, request) == 0 ? Status::kOk : Status::kRefused;
}

Status CheckAccountRequest(const ClientRequest& request, bool withUser, AccountLookup* found, int32_t* keyBits) {
  // The request's names passed the form check: both fields are terminated.
  LookUpAccount(request.accountName, withUser ? request.userName : nullptr, found);
  if (found->serverKeyId == -1) return Status::kNotFound;
  // A userId of -1 is normal when no user was asked for, so it means 404 only together with
  // withUser.
  if (withUser && found->userId == -1) return Status::kNotFound;
  int32_t bits = 0;
  bool expired = false;
  const Status checked = CheckServerSignature(request, found->serverRecord, &bits, &expired);
  if (checked != Status::kOk) return checked;
  if (expired) return Status::kRefused;
  if (keyBits != nullptr) *keyBits = bits;
  return Status::kOk;
}

bool SaveIfChanged() {
  project::ProjectState& state = project::Project();
  uint32_t servers = 0;
  uint32_t users = 0;
  uint8_t unsaved = 0;
  if (state.GetStoreStatus(&servers, &users, &unsaved) != 0) return false;
  // With nothing unsaved the right side is skipped: the call succeeds without writing the store.
  return unsaved == 0 || state.SaveStore() == 0;
}

}  // namespace kova::api
