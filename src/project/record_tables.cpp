// Lookups, appends, replacement and removal on the two key tables. Lookups
// go through the record index (first match in position order, as a linear
// walk would find it); records go in and out as copies.
#include <algorithm>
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

}  // namespace

void ProjectState::EnsureRecordIndex() const {
  if (!recordIndex_.valid()) recordIndex_.Rebuild(serverKeys, serverKeyCount, userKeys, userKeyCount);
}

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
  EnsureRecordIndex();
  uint32_t largest = recordIndex_.HighestUserId(serverKeyId);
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
  size_t length = BoundedLength(accountName, kAccountNameField);
  if (length >= kAccountNameField) return -1;
  EnsureRecordIndex();
  int64_t position = recordIndex_.FirstServerPosition(std::string_view(accountName, length));
  if (position < 0) return -1;
  *record = *serverKeys[static_cast<size_t>(position)];
  return 0;
}

int ProjectState::FindUserKeyRecord(const char* userName, uint32_t serverKeyId, UserKeyRecord* record) const {
  if (userName == nullptr || record == nullptr || serverKeyId == kAllOnes) return -1;
  size_t length = BoundedLength(userName, kUserNameField);
  if (length >= kUserNameField) return -1;
  EnsureRecordIndex();
  const UserKeyRecord* found = recordIndex_.FirstUser(serverKeyId, std::string_view(userName, length));
  if (found == nullptr) return -1;
  CopyUserRecord(*found, record);
  return 0;
}

int ProjectState::AppendServerKeyRecord(const ServerKeyRecord& record) {
  if (!StorableServerRecord(record)) return -1;
  if (serverKeyCount == kAllOnes) return -1;
  if (serverKeyCount + 1 > serverKeys.size() && GrowServerKeyTable(serverKeyCount + 1) != 0) return -1;
  CopyServerRecord(record, serverKeys[serverKeyCount].get());
  recordIndex_.AddServer(*serverKeys[serverKeyCount], serverKeyCount);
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
  recordIndex_.AddUser(userKeys[userKeyCount].get());
  userKeyCount += 1;
  userKeysChanged = 1;
  return 0;
}

int ProjectState::RemoveUserKeyRecord(const UserKeyRecord& record, uint32_t* removedAt) {
  auto inUse = userKeys.begin() + userKeyCount;
  auto slot = inUse;
  if (recordIndex_.valid()) {
    const UserKeyRecord* found = recordIndex_.FirstUserWithIds(record.serverKeyId, record.userId);
    if (found == nullptr) return -1;
    slot = std::find_if(userKeys.begin(), inUse, [found](const auto& held) { return held.get() == found; });
  } else {
    // No rebuild here: an undo must not fail for want of memory.
    slot = std::find_if(userKeys.begin(), inUse, [&record](const auto& held) {
      return held->serverKeyId == record.serverKeyId && held->userId == record.userId;
    });
  }
  if (slot == inUse) return -1;
  const UserKeyRecord* found = slot->get();
  recordIndex_.RemoveUser(found);
  if (removedAt != nullptr) *removedAt = static_cast<uint32_t>(slot - userKeys.begin());
  // Rotating the owned pointers keeps every record behind in order; the
  // removed record goes behind the last one in use, wiped and fresh.
  std::rotate(slot, slot + 1, inUse);
  userKeyCount -= 1;
  userKeysChanged = 1;
  UserKeyRecord& removed = *userKeys[userKeyCount];
  crypto::SecureWipeObject(removed);
  removed = UserKeyRecord();
  return 0;
}

int ProjectState::ReplaceServerKeyRecord(const ServerKeyRecord& record) {
  if (!StorableServerRecord(record)) return -1;
  for (uint32_t i = 0; i < serverKeyCount; ++i) {
    if (serverKeys[i]->id != record.id) continue;
    serverKeysChanged = 1;
    recordIndex_.RemoveServer(*serverKeys[i], i);
    CopyServerRecord(record, serverKeys[i].get());
    recordIndex_.AddServer(*serverKeys[i], i);
    return 0;
  }
  return -1;
}

int ProjectState::UndoAppendServerKeyRecord() {
  if (serverKeyCount == 0) return -1;
  serverKeyCount -= 1;
  ServerKeyRecord& last = *serverKeys[serverKeyCount];
  recordIndex_.RemoveServer(last, serverKeyCount);
  crypto::SecureWipeObject(last);
  last = ServerKeyRecord();
  serverKeysChanged = 1;
  return 0;
}

int ProjectState::InsertUserKeyRecordAt(uint32_t position, const UserKeyRecord& record) {
  if (!StorableUserRecord(record) || position > userKeyCount || userKeyCount == kAllOnes) return -1;
  if (userKeyCount + 1 > userKeys.size() && GrowUserKeyTable(userKeyCount + 1) != 0) return -1;
  CopyUserRecord(record, userKeys[userKeyCount].get());
  std::rotate(userKeys.begin() + position, userKeys.begin() + userKeyCount, userKeys.begin() + userKeyCount + 1);
  userKeyCount += 1;
  userKeysChanged = 1;
  // Only undo inserts in the middle: the lists' order is rebuilt on demand.
  recordIndex_.Invalidate();
  return 0;
}

}  // namespace kova::project
