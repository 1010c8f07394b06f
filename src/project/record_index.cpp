/*
 * Maps account names to server-key positions, and user names and id pairs to user-key record
 * pointers, so lookups need no scan of the tables. Rebuild fills the three maps and marks them
 * valid; after that the Add and Remove calls keep them in step through Apply, which does nothing
 * while the index is invalid. The lookups do not check validity themselves, so the caller must
 * rebuild first. User entries point at the caller's records, which must outlive them.
 */
#include "project/record_index.h"

#include <algorithm>

#include "project/bounded_length.h"

namespace kova::project {
namespace {

constexpr uint32_t kAllOnes = 0xffffffffu;

template <typename Value>
void EraseFrom(std::vector<Value>& list, const Value& value) {
  auto found = std::find(list.begin(), list.end(), value);
  if (found != list.end()) list.erase(found);
}

template <typename Map, typename Key, typename Value>
void EraseEntry(Map& map, const Key& key, const Value& value) {
  auto found = map.find(key);
  if (found == map.end()) return;
  EraseFrom(found->second, value);
  // An emptied list goes with its key, because the lookups call front() without checking.
  if (found->second.empty()) map.erase(found);
}

}  // namespace

std::string_view RecordIndex::AccountNameOf(const ServerKeyRecord& record) {
  size_t n = BoundedLength(record.accountName, kAccountNameField);
  // A field without a NUL counts as an empty name.
  return std::string_view(record.accountName, n < kAccountNameField ? n : 0);
}

std::string_view RecordIndex::UserNameOf(const UserKeyRecord& record) {
  size_t n = BoundedLength(record.userName, kUserNameField);
  return std::string_view(record.userName, n < kUserNameField ? n : 0);
}

// The id's raw bytes have a fixed width, so different pairs of id and name cannot give the same
// key.
std::string RecordIndex::UserKey(uint32_t serverKeyId, std::string_view userName) {
  std::string key(reinterpret_cast<const char*>(&serverKeyId), sizeof serverKeyId);
  key.append(userName);
  return key;
}

// The account id fills the high half, which keeps an account's users adjacent: account 2, user 5
// gives 0x0000000200000005. The inner cast stops a user id of -1 from sign-extending over the
// account.
uint64_t RecordIndex::IdKey(int32_t serverKeyId, int32_t userId) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(serverKeyId)) << 32) | static_cast<uint32_t>(userId);
}

void RecordIndex::Rebuild(const ServerSlots& servers, uint32_t serverCount, const UserSlots& users,
                          uint32_t userCount) {
  // Stays false until the end, so an exception midway leaves the index marked invalid.
  valid_ = false;
  serversByName_.clear();
  usersByName_.clear();
  usersByIds_.clear();
  for (uint32_t i = 0; i < serverCount && i < servers.size(); ++i) IndexServer(*servers[i], i);
  for (uint32_t i = 0; i < userCount && i < users.size(); ++i) IndexUser(users[i].get());
  valid_ = true;
}

template <typename Update>
void RecordIndex::Apply(Update&& update) noexcept {
  if (!valid_) return;
  try {
    update();
  } catch (...) {
    valid_ = false;
  }
}

int64_t RecordIndex::FirstServerPosition(std::string_view accountName) const {
  auto found = serversByName_.find(std::string(accountName));
  if (found == serversByName_.end()) return -1;
  return found->second.front();
}

void RecordIndex::AddServer(const ServerKeyRecord& record, uint32_t position) noexcept {
  Apply([&] { IndexServer(record, position); });
}

void RecordIndex::IndexServer(const ServerKeyRecord& record, uint32_t position) {
  if (record.id == -1) return;
  std::vector<uint32_t>& positions = serversByName_[std::string(AccountNameOf(record))];
  // Keeps positions ascending, so front() is the lowest whatever the order of adding.
  positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

// The record must still carry the name it was indexed under; other positions are not renumbered.
void RecordIndex::RemoveServer(const ServerKeyRecord& record, uint32_t position) noexcept {
  Apply([&] {
    if (record.id == -1) return;
    EraseEntry(serversByName_, std::string(AccountNameOf(record)), position);
  });
}

const UserKeyRecord* RecordIndex::FirstUser(uint32_t serverKeyId, std::string_view userName) const {
  auto found = usersByName_.find(UserKey(serverKeyId, userName));
  return found == usersByName_.end() ? nullptr : found->second.front();
}

const UserKeyRecord* RecordIndex::FirstUserWithIds(int32_t serverKeyId, int32_t userId) const {
  auto found = usersByIds_.find(IdKey(serverKeyId, userId));
  return found == usersByIds_.end() ? nullptr : found->second.front();
}

uint32_t RecordIndex::HighestUserId(uint32_t serverKeyId) const {
  if (serverKeyId == kAllOnes) return 0;
  const uint64_t first = static_cast<uint64_t>(serverKeyId) << 32;
  // The entry just below the account's all-ones user id, if it is the account's.
  auto above = usersByIds_.upper_bound(first | (kAllOnes - 1));
  if (above == usersByIds_.begin()) return 0;
  --above;
  // For account 2, first is 0x0000000200000000; a smaller key belongs to a lower account, so this
  // one has no users.
  if (above->first < first) return 0;
  return static_cast<uint32_t>(above->first);
}

void RecordIndex::AddUser(const UserKeyRecord* record) noexcept {
  Apply([&] { IndexUser(record); });
}

void RecordIndex::IndexUser(const UserKeyRecord* record) {
  // Records of no account are never found by name.
  if (static_cast<uint32_t>(record->serverKeyId) != kAllOnes) {
    usersByName_[UserKey(static_cast<uint32_t>(record->serverKeyId), UserNameOf(*record))].push_back(record);
  }
  usersByIds_[IdKey(record->serverKeyId, record->userId)].push_back(record);
}

void RecordIndex::RemoveUser(const UserKeyRecord* record) noexcept {
  Apply([&] {
    if (static_cast<uint32_t>(record->serverKeyId) != kAllOnes) {
      EraseEntry(usersByName_, UserKey(static_cast<uint32_t>(record->serverKeyId), UserNameOf(*record)), record);
    }
    EraseEntry(usersByIds_, IdKey(record->serverKeyId, record->userId), record);
  });
}

}  // namespace kova::project
