// Lookups, appends, replacement and removal on the two key tables. Tables
// are searched linearly in position order; records go in and out as copies.
#include <cstring>

#include "crypto/secure_wipe.h"
#include "project/bounded_length.h"
#include "project/project_state.h"

namespace kova::project {
namespace {

constexpr uint32_t kAllOnes = 0xffffffffu;

// Copies a user record's name and key fields. Names of up to 64 characters
// are kept in full (the field holds 64 and its terminator).
void CopyUserRecord(const UserKeyRecord& from, UserKeyRecord* to) {
  std::memset(to->userName, 0, sizeof to->userName);
  to->userId = from.userId;
  to->serverKeyId = from.serverKeyId;
  size_t n = BoundedLength(from.userName, kUserNameField);
  std::memcpy(to->userName, from.userName, n < kUserNameField ? n : 0);
  to->keyLength = 0;
  std::memset(to->key, 0, sizeof to->key);
  if (from.keyLength != 0 && from.keyLength <= kUserKeyField && n < kUserNameField) {
    to->keyLength = from.keyLength;
    std::memcpy(to->key, from.key, from.keyLength);
  }
}

void CopyServerRecord(const ServerKeyRecord& from, ServerKeyRecord* to) {
  std::memset(to->accountName, 0, sizeof to->accountName);
  std::memcpy(to->accountName, from.accountName, BoundedLength(from.accountName, kAccountNameField));
  to->id = from.id;
  to->keyLength = from.keyLength;
  std::memset(to->key, 0, sizeof to->key);
  std::memcpy(to->key, from.key, from.keyLength);
}

// A record the tables can hold: a terminated name and a key within its field.
bool StorableServerRecord(const ServerKeyRecord& record) {
  return BoundedLength(record.accountName, kAccountNameField) < kAccountNameField &&
         record.keyLength <= kServerKeyField;
}

bool StorableUserRecord(const UserKeyRecord& record) { return record.keyLength <= kUserKeyField; }

// Moving the owned pointers keeps every record behind in order; the removed
// record goes behind the last one in use, wiped and fresh.
template <typename Record>
void RemoveSlot(std::vector<std::unique_ptr<Record>>& slots, uint32_t* count, uint32_t i) {
  *count -= 1;
  std::unique_ptr<Record> removed = std::move(slots[i]);
  for (uint32_t j = i; j < *count; ++j) slots[j] = std::move(slots[j + 1]);
  crypto::SecureWipeObject(*removed);
  *removed = Record();
  slots[*count] = std::move(removed);
}

}  // namespace

int ProjectState::NextServerKeyId(uint32_t* id) const {
  if (id == nullptr) return -1;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < serverKeyCount; ++i) {
    uint32_t value = static_cast<uint32_t>(serverKeys[i]->id);
    if (value != kAllOnes && value > largest) largest = value;
  }
  if (largest + 1 == kAllOnes) return -1;
  *id = largest + 1;
  return 0;
}

int ProjectState::NextUserId(uint32_t serverKeyId, uint32_t* id) const {
  if (id == nullptr) return -1;
  uint32_t largest = 0;
  for (uint32_t i = 0; i < userKeyCount; ++i) {
    const UserKeyRecord& record = *userKeys[i];
    if (static_cast<uint32_t>(record.serverKeyId) == kAllOnes ||
        static_cast<uint32_t>(record.serverKeyId) != serverKeyId) {
      continue;
    }
    uint32_t value = static_cast<uint32_t>(record.userId);
    if (value != kAllOnes && value > largest) largest = value;
  }
  if (largest + 1 == kAllOnes) return -1;
  *id = largest + 1;
  return 0;
}

int ProjectState::GetUserKeyRecordAt(uint32_t position, UserKeyRecord* record) const {
  if (record == nullptr || position >= userKeyCount) return -1;
  CopyUserRecord(*userKeys[position], record);
  return 0;
}

int ProjectState::FindServerKeyRecord(const char* accountName, ServerKeyRecord* record) const {
  if (accountName == nullptr || record == nullptr) return -1;
  // A name without its terminator within the field matches no record.
  if (BoundedLength(accountName, kAccountNameField) >= kAccountNameField) return -1;
  for (uint32_t i = 0; i < serverKeyCount; ++i) {
    const ServerKeyRecord& candidate = *serverKeys[i];
    if (candidate.id == -1) continue;
    if (std::strncmp(candidate.accountName, accountName, kAccountNameField) == 0) {
      *record = candidate;
      return 0;
    }
  }
  return -1;
}

int ProjectState::FindUserKeyRecord(const char* userName, uint32_t serverKeyId, UserKeyRecord* record) const {
  if (userName == nullptr || record == nullptr || serverKeyId == kAllOnes) return -1;
  if (BoundedLength(userName, kUserNameField) >= kUserNameField) return -1;
  for (uint32_t i = 0; i < userKeyCount; ++i) {
    const UserKeyRecord& candidate = *userKeys[i];
    if (static_cast<uint32_t>(candidate.serverKeyId) != serverKeyId) continue;
    UserKeyRecord copy;
    CopyUserRecord(candidate, &copy);
    if (std::strncmp(copy.userName, userName, kUserNameField) == 0) {
      *record = copy;
      return 0;
    }
  }
  return -1;
}

int ProjectState::AppendServerKeyRecord(const ServerKeyRecord& record) {
  if (!StorableServerRecord(record)) return -1;
  if (serverKeyCount == kAllOnes) return -1;
  if (serverKeyCount + 1 > serverKeys.size() && GrowServerKeyTable(serverKeyCount + 1) != 0) return -1;
  CopyServerRecord(record, serverKeys[serverKeyCount].get());
  serverKeyCount += 1;
  serverKeysChanged = 1;
  return 0;
}

int ProjectState::AppendUserKeyRecord(const UserKeyRecord& record) {
  if (!StorableUserRecord(record)) return -1;
  if (userKeyCount == kAllOnes) return -1;
  if (userKeyCount + 1 > userKeys.size() && GrowUserKeyTable(userKeyCount + 1) != 0) return -1;
  // A name that does not fit its field (no terminator within 65 bytes) is
  // stored empty and without a key.
  CopyUserRecord(record, userKeys[userKeyCount].get());
  userKeyCount += 1;
  userKeysChanged = 1;
  return 0;
}

int ProjectState::RemoveUserKeyRecord(const UserKeyRecord& record) {
  for (uint32_t i = 0; i < userKeyCount; ++i) {
    if (userKeys[i]->serverKeyId != record.serverKeyId || userKeys[i]->userId != record.userId) continue;
    RemoveSlot(userKeys, &userKeyCount, i);
    userKeysChanged = 1;
    return 0;
  }
  return -1;
}

int ProjectState::RemoveServerKeyRecord(int32_t id) {
  for (uint32_t i = 0; i < serverKeyCount; ++i) {
    if (serverKeys[i]->id != id) continue;
    RemoveSlot(serverKeys, &serverKeyCount, i);
    serverKeysChanged = 1;
    return 0;
  }
  return -1;
}

int ProjectState::ReplaceServerKeyRecord(const ServerKeyRecord& record) {
  if (!StorableServerRecord(record)) return -1;
  for (uint32_t i = 0; i < serverKeyCount; ++i) {
    if (serverKeys[i]->id != record.id) continue;
    serverKeysChanged = 1;
    CopyServerRecord(record, serverKeys[i].get());
    return 0;
  }
  return -1;
}

}  // namespace kova::project
