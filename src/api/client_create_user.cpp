// CreateUser: enrols a finger as a new user of an account and binds a new key
// to it. Whatever this call added is taken back when a later step fails, the
// save included, so any failure leaves the tables and the template database
// as they were.
#include <cstdio>
#include <cstring>

#include "api/client_checks.h"
#include "api/client_operations.h"
#include "common/clock.h"
#include "common/key_expiry.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/template_db/template_database.h"
#include "project/project_state.h"

namespace kova::api {
namespace {

constexpr size_t kDisplayNameField = 256;
constexpr size_t kMinimumSuffix = 2;
constexpr size_t kLongestJoinedNames = 252;  // the two names add up to less than 253

// What this call added so far, taken back in reverse on failure.
struct Enrolment {
  int32_t serverKeyId = -1;
  bool serverRecordAdded = false;
  int32_t userId = -1;
  bool userRecordAdded = false;
  bool templatesStored = false;

  void Undo() const {
    project::ProjectState& state = project::Project();
    if (templatesStored) {
      (void)fingerprint::FingerprintDelete(static_cast<uint32_t>(userId), static_cast<uint32_t>(serverKeyId));
    }
    if (userRecordAdded) {
      project::UserKeyRecord record;
      record.userId = userId;
      record.serverKeyId = serverKeyId;
      (void)state.RemoveUserKeyRecord(record);
    }
    if (serverRecordAdded) (void)state.UndoAppendServerKeyRecord();
  }
};

Status EnrolmentResult(int32_t code) {
  if (code == ToInt(FpCode::kCaptureEnded)) return Status::kCaptureEnded;
  if (code == ToInt(FpCode::kBadArgument)) return Status::kUserExists;
  return Status::kInternal;
}

// A new account's server key, as its record will be stored and loaded
// again: kept only once the request verifies with it and it is in force.
Status AdoptNewServerKey(const ClientRequest& request, const KeyBuffer& serverKey, AccountLookup* account,
                         int32_t* keyBits) {
  uint32_t id = 0;
  if (project::Project().NextServerKeyId(&id) != 0) return Status::kInternal;
  crypto::RsaKeyPair key;
  (void)ServerKeyFromBuffer(serverKey, &key);
  project::ServerKeyRecord& record = account->serverRecord;
  if (record.FillServerKeyRecord(static_cast<int32_t>(id), request.accountName, key) != 0) return Status::kInternal;
  bool expired = false;
  // A key that cannot be loaded back is unusable: the request cannot verify.
  const Status checked = CheckServerSignature(request, record, keyBits, &expired, Status::kRefused);
  if (checked != Status::kOk) return checked;
  if (expired) return Status::kRefused;
  if (project::Project().AppendServerKeyRecord(record) != 0) return Status::kInternal;
  account->serverKeyId = record.id;
  return Status::kOk;
}

// A user id that neither the user-key table nor the template database holds
// for the account, so an entry left behind by an earlier failure never
// blocks the enrolment.
bool FreeUserId(int32_t serverKeyId, int32_t* userId) {
  uint32_t id = 0;
  if (project::Project().NextUserId(static_cast<uint32_t>(serverKeyId), &id) != 0) return false;
  while (fingerprint::FindEntry(id, static_cast<uint32_t>(serverKeyId)) >= 0) {
    if (++id == 0xffffffffu) return false;
  }
  *userId = static_cast<int32_t>(id);
  return true;
}

Status AppendUserRecord(const ClientRequest& request, Enrolment* enrolment) {
  if (!FreeUserId(enrolment->serverKeyId, &enrolment->userId)) return Status::kInternal;
  project::UserKeyRecord record;
  // Names of up to 64 characters are kept in full.
  std::memcpy(record.userName, request.userName, sizeof record.userName);
  record.userId = enrolment->userId;
  record.serverKeyId = enrolment->serverKeyId;
  if (project::Project().AppendUserKeyRecord(record) != 0) return Status::kInternal;
  enrolment->userRecordAdded = true;
  return Status::kOk;
}

// Steps after the request's checks; on failure the caller undoes `enrolment`.
Status EnrolUser(const ClientRequest& request, const char* displayName, int32_t keyBits, int64_t expiry,
                 Enrolment* enrolment, KeyBuffer* userKey, SignatureBuffer* signature) {
  const Status appended = AppendUserRecord(request, enrolment);
  if (appended != Status::kOk) return appended;

  crypto::RsaKeyPair key;
  if (key.Generate(keyBits, expiry, fingerprint::ProcessRandomBytes()) != 0 || key.SerialLength() == 0) return Status::kInternal;
  // Outputs are made before the enrolment: a failure here needs no capture.
  if (!SignRequestInto(key, request, signature)) return Status::kInternal;
  if (!FillUserKeyOutput(key, expiry, userKey)) return Status::kInternal;

  const int32_t enrolled = fingerprint::FingerprintEnrol(static_cast<uint32_t>(enrolment->userId),
                                                         static_cast<uint32_t>(enrolment->serverKeyId), displayName,
                                                         key.serial, key.SerialLength());
  if (enrolled != 0) return EnrolmentResult(enrolled);
  enrolment->templatesStored = true;
  return SaveIfChanged() ? Status::kOk : Status::kInternal;
}

}  // namespace

void BuildDisplayName(const char* accountName, const char* displaySuffix, char out[256]) {
  std::snprintf(out, kDisplayNameField, "%s", accountName);
  if (displaySuffix == nullptr) return;
  size_t length = 0;
  for (; length < kDisplayNameField && displaySuffix[length] != '\0'; ++length) {
    if (static_cast<signed char>(displaySuffix[length]) < 0x20) return;
  }
  if (length == kDisplayNameField || length < kMinimumSuffix) return;
  if (std::strlen(accountName) + length > kLongestJoinedNames) return;
  std::snprintf(out, kDisplayNameField, "%s (%s)", accountName, displaySuffix);
}

Status ClientCreateUser(const ClientRequest* request, const char* displaySuffix, const char* expiryText,
                        const KeyBuffer* serverKey, KeyBuffer* userKey, SignatureBuffer* signature) {
  if (request == nullptr || userKey == nullptr || signature == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kCreateUser, request);
  if (fresh != Status::kOk) return fresh;
  int64_t expiry = 0;
  const Status expiryRead = ReadRequestedExpiry(expiryText, &expiry);
  if (expiryRead != Status::kOk) return expiryRead;
  char displayName[kDisplayNameField];
  BuildDisplayName(request->accountName, displaySuffix, displayName);

  AccountLookup account;
  LookUpAccount(request->accountName, request->userName, &account);
  if (account.serverKeyId != -1 && account.userId != -1) return Status::kUserExists;
  int32_t keyBits = 0;
  Enrolment enrolment;
  if (account.serverKeyId == -1) {
    if (serverKey == nullptr) return Status::kBadRequest;
    const Status adopted = AdoptNewServerKey(*request, *serverKey, &account, &keyBits);
    if (adopted != Status::kOk) return adopted;
    enrolment.serverRecordAdded = true;
  } else {
    bool expired = false;
    const Status checked = CheckServerSignature(*request, account.serverRecord, &keyBits, &expired);
    if (checked != Status::kOk) return checked;
    if (expired) return Status::kRefused;
  }
  enrolment.serverKeyId = account.serverKeyId;

  Wiped<KeyBuffer> madeKey;
  Wiped<SignatureBuffer> madeSignature;
  const Status enrolled =
      EnrolUser(*request, displayName, keyBits, expiry, &enrolment, &madeKey.value, &madeSignature.value);
  if (enrolled != Status::kOk) {
    enrolment.Undo();
    return enrolled;
  }
  CopyUserKeyOut(madeKey.value, userKey);
  CopySignatureOut(madeSignature.value, signature);
  return Status::kOk;
}

}  // namespace kova::api
