// GetNumAccounts and GetAccountInfo: who is enrolled here, without any
// request. An "account" in their sense is one user-key record.
#include <cstring>

#include "api/client_checks.h"
#include "api/client_operations.h"
#include "project/bounded_length.h"
#include "project/project_state.h"

namespace kova::api {
namespace {

constexpr int32_t kSmallestNameBuffer = 3;

// The server-key record with this id, scanning from position 0.
const project::ServerKeyRecord* ServerRecordWithId(int32_t id) {
  project::ProjectState& state = project::Project();
  for (uint32_t i = 0; i < state.serverKeyCount; ++i) {
    if (state.serverKeys[i]->id == id) return state.serverKeys[i].get();
  }
  return nullptr;
}

bool Fits(const char* name, size_t field, int32_t bufferSize) {
  return project::BoundedLength(name, field) < static_cast<size_t>(bufferSize);
}

void CopyName(const char* name, size_t field, char* out) {
  const size_t length = project::BoundedLength(name, field);
  std::memcpy(out, name, length);
  out[length] = '\0';
}

// What the caller reads when no record is named.
void EmptyOutputs(char* userName, char* accountName, uint32_t* serverKeyLength) {
  userName[0] = '\0';
  accountName[0] = '\0';
  *serverKeyLength = 0;
}

}  // namespace

Status ClientGetNumAccounts(uint32_t* count) {
  if (count == nullptr) return Status::kBadRequest;
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  uint32_t servers = 0;
  uint32_t users = 0;
  uint8_t unsaved = 0;
  if (project::Project().GetStoreStatus(&servers, &users, &unsaved) != 0) return Status::kInternal;
  *count = users;
  return Status::kOk;
}

Status ClientGetAccountInfo(uint32_t index, char* userName, int32_t userNameSize, char* accountName,
                            int32_t accountNameSize, uint32_t* serverKeyLength) {
  if (userName == nullptr || userNameSize < kSmallestNameBuffer || accountName == nullptr ||
      accountNameSize < kSmallestNameBuffer || serverKeyLength == nullptr) {
    return Status::kBadRequest;
  }
  if (OpenDefaultIfNeeded() != Status::kOk) return Status::kInternal;
  project::ProjectState& state = project::Project();
  uint32_t servers = 0;
  uint32_t users = 0;
  uint8_t unsaved = 0;
  const bool readable = state.GetStoreStatus(&servers, &users, &unsaved) == 0;
  project::UserKeyRecord user;
  if (!readable || index >= users || state.GetUserKeyRecordAt(index, &user) != 0) {
    EmptyOutputs(userName, accountName, serverKeyLength);
    return readable && index >= users ? Status::kNotFound : Status::kInternal;
  }
  // A name that does not fit with its terminator is not cut: nothing is written.
  if (!Fits(user.userName, project::kUserNameField, userNameSize)) return Status::kBadRequest;

  const project::ServerKeyRecord* account = ServerRecordWithId(user.serverKeyId);
  if (account == nullptr) {
    // The user is named even when the account's record is missing.
    EmptyOutputs(userName, accountName, serverKeyLength);
    CopyName(user.userName, project::kUserNameField, userName);
    return Status::kNotFound;
  }
  if (!Fits(account->accountName, project::kAccountNameField, accountNameSize)) return Status::kBadRequest;
  CopyName(user.userName, project::kUserNameField, userName);
  CopyName(account->accountName, project::kAccountNameField, accountName);
  *serverKeyLength = account->keyLength;
  return Status::kOk;
}

}  // namespace kova::api
