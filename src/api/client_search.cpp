// StartSearch and SearchNext: one captured finger, then the matching users
// of one account one by one, each answered with the search request signed by
// that user's key.
#include <cstring>

#include "api/client_checks.h"
#include "api/client_operations.h"
#include "common/clock.h"
#include "common/key_expiry.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/template_db/template_database.h"
#include "project/bounded_length.h"
#include "project/project_state.h"

namespace kova::api {

int32_t searchServerKeyId = -1;
ClientRequest searchRequest{};

namespace {

constexpr uint32_t kPayloadBuffer = 3000;

// Where the template database's walk stands, so a candidate whose name the
// caller's buffer cannot take is offered again by the next call.
struct WalkPosition {
  int32_t low, high, direction;
  static WalkPosition Now() {
    const fingerprint::TemplateDatabase& db = fingerprint::Tdb();
    return {db.searchLow, db.searchHigh, db.searchDirection};
  }
  void Restore() const {
    fingerprint::TemplateDatabase& db = fingerprint::Tdb();
    db.searchLow = low;
    db.searchHigh = high;
    db.searchDirection = direction;
  }
};

// The first user-key record of the searched account with this user id.
bool FindSearchedUser(uint32_t userId, project::UserKeyRecord* user) {
  project::ProjectState& state = project::Project();
  for (uint32_t p = 0; p < state.userKeyCount; ++p) {
    if (state.GetUserKeyRecordAt(p, user) != 0) return false;
    if (user->serverKeyId == searchServerKeyId && static_cast<uint32_t>(user->userId) == userId) return true;
  }
  return false;
}

}  // namespace

Status ClientStartSearch(const ClientRequest* request) {
  if (request == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kStartSearch, request);
  if (fresh != Status::kOk) return fresh;
  // From here on a search that was running has ended, whatever the outcome.
  searchServerKeyId = -1;
  AccountLookup account;
  const Status checked = CheckAccountRequest(*request, false, &account, nullptr);
  if (checked != Status::kOk) return checked;
  const int32_t started = fingerprint::FingerprintStartSearch(static_cast<uint32_t>(account.serverKeyId));
  if (started == ToInt(FpCode::kCaptureEnded)) return Status::kCaptureEnded;
  if (started != 0) return Status::kNotFound;
  searchServerKeyId = account.serverKeyId;
  std::memcpy(&searchRequest, request, sizeof searchRequest);
  return Status::kOk;
}

Status ClientSearchNext(char* userName, int32_t userNameSize, SignatureBuffer* signature) {
  if (userName == nullptr || userNameSize < 1 || signature == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  if (searchServerKeyId == -1) return Status::kBadRequest;

  const WalkPosition before = WalkPosition::Now();
  int32_t score = 0;
  uint32_t userId = 0;
  fingerprint::WipedBuffer payload(kPayloadBuffer);
  uint32_t payloadLength = 0;
  // The database ends the walk itself once the probe or the index changed
  // since the start.
  if (fingerprint::FingerprintSearchNext(&score, &userId, payload.data(), kPayloadBuffer, &payloadLength) != 0) {
    searchServerKeyId = -1;
    return Status::kNotFound;
  }
  project::UserKeyRecord user;
  if (!FindSearchedUser(userId, &user)) return Status::kInternal;
  const size_t nameLength = project::BoundedLength(user.userName, project::kUserNameField);
  if (nameLength >= static_cast<size_t>(userNameSize)) {
    before.Restore();
    return Status::kBadRequest;
  }
  crypto::RsaKeyPair key;
  key.expectedSignatureLength = 128;
  if (!LoadStoredKey(payload.data(), payloadLength, &key)) return Status::kInternal;
  // The search stays open: the next call offers the next candidate.
  if (IsKeyExpired(key.expiryDay, NowUtc())) return Status::kRefused;
  Wiped<SignatureBuffer> made;
  if (!SignRequestInto(key, searchRequest, &made.value)) return Status::kInternal;
  std::memcpy(userName, user.userName, nameLength);
  userName[nameLength] = '\0';
  CopySignatureOut(made.value, signature);
  return Status::kOk;
}

}  // namespace kova::api
