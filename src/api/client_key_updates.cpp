// UpdateUserKey and UpdateServerKey: new keys for an enrolled user (after a
// fingerprint check) and for an account (proved with both keys). A failed
// save puts the old key back, so 500 means the old key is still in force.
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

// A copy of a user's kept payload, to put back when the new one cannot be saved.
struct KeptPayload {
  std::vector<uint8_t> bytes;
  bool held = false;
  ~KeptPayload() { fingerprint::WipeBytes(bytes); }

  void Take(uint32_t userId, uint32_t serverKeyId) {
    const int32_t position = fingerprint::FindEntry(userId, serverKeyId);
    if (position < 0) return;
    const fingerprint::TemplateDatabase& db = fingerprint::Tdb();
    bytes = db.payloads[db.index[position].slot].bytes;
    held = true;
  }
  void PutBack(uint32_t userId, uint32_t serverKeyId) const {
    const int32_t position = fingerprint::FindEntry(userId, serverKeyId);
    if (!held || position < 0) return;
    (void)fingerprint::SetPayload(fingerprint::Tdb().index[position].slot, bytes.data(),
                                  static_cast<uint32_t>(bytes.size()));
  }
};

}  // namespace

Status ClientUpdateUserKey(const ClientRequest* request, const char* expiryText, KeyBuffer* userKey,
                           SignatureBuffer* signature) {
  if (request == nullptr || userKey == nullptr || signature == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kUpdateUserKey, request);
  if (fresh != Status::kOk) return fresh;
  int64_t expiry = 0;
  const Status expiryRead = ReadRequestedExpiry(expiryText, &expiry);
  if (expiryRead != Status::kOk) return expiryRead;
  AccountLookup account;
  int32_t keyBits = 0;
  const Status checked = CheckAccountRequest(*request, true, &account, &keyBits);
  if (checked != Status::kOk) return checked;

  crypto::RsaKeyPair key;
  if (key.Generate(keyBits, expiry, fingerprint::ProcessRandomBytes()) != 0 || key.SerialLength() == 0) return Status::kInternal;
  // Outputs are made before the template database takes the new key, so a
  // failure here leaves the old key in force.
  Wiped<KeyBuffer> madeKey;
  Wiped<SignatureBuffer> madeSignature;
  if (!SignRequestInto(key, *request, &madeSignature.value)) return Status::kInternal;
  if (!FillUserKeyOutput(key, expiry, &madeKey.value)) return Status::kInternal;

  const uint32_t userId = static_cast<uint32_t>(account.userId);
  const uint32_t serverKeyId = static_cast<uint32_t>(account.serverKeyId);
  KeptPayload old;
  old.Take(userId, serverKeyId);
  // Every failed fingerprint check, an ended capture included, is one result.
  if (fingerprint::FingerprintUpdatePayload(userId, serverKeyId, key.serial, key.SerialLength()) != 0) {
    return Status::kNotFound;
  }
  if (!SaveIfChanged()) {
    old.PutBack(userId, serverKeyId);
    return Status::kInternal;
  }
  CopyUserKeyOut(madeKey.value, userKey);
  CopySignatureOut(madeSignature.value, signature);
  return Status::kOk;
}

Status ClientUpdateServerKey(ClientRequest* request, const SignatureBuffer* newKeySignature,
                             const KeyBuffer* newServerKey) {
  if (request == nullptr || newKeySignature == nullptr || newServerKey == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kUpdateServerKey, request);
  if (fresh != Status::kOk) return fresh;
  AccountLookup account;
  LookUpAccount(request->accountName, nullptr, &account);
  if (account.serverKeyId == -1) return Status::kNotFound;
  int32_t keyBits = 0;
  bool expired = false;
  // The current key may have expired: re-keying is how an account recovers.
  const Status current = CheckServerSignature(*request, account.serverRecord, &keyBits, &expired);
  if (current != Status::kOk) return current;

  crypto::RsaKeyPair key;
  if (!ServerKeyFromBuffer(*newServerKey, &key)) return Status::kBadRequest;
  if (IsKeyExpired(key.expiryDay, NowUtc())) return Status::kBadRequest;
  const project::ServerKeyRecord old = account.serverRecord;
  project::ServerKeyRecord updated = account.serverRecord;
  // The name comes from the old record's copy: filling clears the field first.
  if (updated.FillServerKeyRecord(old.id, old.accountName, key) != 0) return Status::kInternal;
  if (newKeySignature->length > sizeof request->signature) return Status::kBadRequest;
  std::memset(request->signature, 0, sizeof request->signature);
  std::memcpy(request->signature, newKeySignature->signature, newKeySignature->length);
  request->signatureLength = newKeySignature->length;
  // A new key that cannot be loaded back is unusable: the second signature
  // cannot verify with it.
  const Status proved = CheckServerSignature(*request, updated, &keyBits, &expired, Status::kRefused);
  if (proved != Status::kOk) return proved;

  project::ProjectState& state = project::Project();
  if (state.ReplaceServerKeyRecord(updated) != 0) return Status::kInternal;
  if (!SaveIfChanged()) {
    (void)state.ReplaceServerKeyRecord(old);
    return Status::kInternal;
  }
  return Status::kOk;
}

}  // namespace kova::api
