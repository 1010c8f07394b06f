// DeleteUser and DeleteAllUsers: templates and keys go, server keys stay.
#include "api/client_checks.h"
#include "api/client_operations.h"
#include "fingerprint/operations/fingerprint_operations.h"
#include "fingerprint/template_db/template_database.h"
#include "project/project_state.h"

namespace kova::api {

Status ClientDeleteUser(const ClientRequest* request) {
  if (request == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  const Status fresh = CheckRequestFormAndTime(Op::kDeleteUser, request);
  if (fresh != Status::kOk) return fresh;
  AccountLookup account;
  const Status checked = CheckAccountRequest(*request, true, &account, nullptr);
  if (checked != Status::kOk) return checked;

  const int32_t deleted = fingerprint::FingerprintDelete(static_cast<uint32_t>(account.userId),
                                                         static_cast<uint32_t>(account.serverKeyId));
  // Without templates the record still goes, so the name is free again; the
  // caller still learns that there was nothing to delete.
  const bool hadTemplates = deleted != ToInt(FpCode::kNoCandidate);
  // Only kNoCandidate passes as a harmless failure. Any other error stops here, before the key
  // record goes, so a user whose templates may remain can still be named in a second attempt.
  if (deleted != 0 && hadTemplates) return Status::kInternal;
  project::UserKeyRecord record;
  record.userId = account.userId;
  record.serverKeyId = account.serverKeyId;
  if (project::Project().RemoveUserKeyRecord(record) != 0) return Status::kInternal;
  if (!SaveIfChanged()) return Status::kInternal;
  // This 404 comes after the record was removed and saved, unlike the one from
  // CheckAccountRequest, which changes nothing.
  return hadTemplates ? Status::kOk : Status::kNotFound;
}

// Templates are cleared before the user table is touched, so a failed clear leaves every key
// record in place.
Status ClientDeleteAllUsers() {
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  if (fingerprint::FingerprintClear() != 0) return Status::kInternal;
  project::ProjectState& state = project::Project();
  uint32_t servers = 0;
  uint32_t users = 0;
  uint8_t unsaved = 0;
  if (state.GetStoreStatus(&servers, &users, &unsaved) != 0) return Status::kInternal;
  // Walks from the last position to the first, so a removal cannot shift a record still to be
  // visited: 3 users give p = 2, 1, 0. With 0 users the test fails at once and the body never sees
  // the wrapped unsigned value.
  for (uint32_t p = users; p-- > 0;) {
    project::UserKeyRecord record;
    if (state.GetUserKeyRecordAt(p, &record) != 0) break;
    if (state.RemoveUserKeyRecord(record) != 0) return Status::kInternal;
  }
  return SaveIfChanged() ? Status::kOk : Status::kInternal;
}

}  // namespace kova::api
