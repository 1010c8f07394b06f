// The lookup index beside the two key tables: account name to the positions
// of its server-key records, account id and user name to the user-key
// records of that name, account id and user id to the user-key records with
// those ids. Lists keep position order, so the first entry is the record a
// linear walk would find first. The tables keep it in step with every
// append, replace and removal; code that writes slots directly (the store
// readers, tests) invalidates it, and the next lookup rebuilds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/key_records.h"

namespace kova::project {

class RecordIndex {
 public:
  using ServerSlots = std::vector<std::unique_ptr<ServerKeyRecord>>;
  using UserSlots = std::vector<std::unique_ptr<UserKeyRecord>>;

  bool valid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  // Rebuilds from the records in use; on an allocation failure the index
  // stays invalid and the exception goes to the caller.
  void Rebuild(const ServerSlots& servers, uint32_t serverCount, const UserSlots& users, uint32_t userCount);

  // The name a lookup matches a record by: the account name up to its
  // terminator; the user name as GetUserKeyRecordAt reads it (empty when it
  // fills its field).
  static std::string_view AccountNameOf(const ServerKeyRecord& record);
  static std::string_view UserNameOf(const UserKeyRecord& record);

  // -1 when no record in use has this name (records with id -1 excluded).
  int64_t FirstServerPosition(std::string_view accountName) const;
  // The updates below never throw: one that runs out of memory leaves the
  // index invalid, never half-updated (a name still listed for a slot that a
  // later record reuses, an empty list), and an invalid index is not updated
  // until it is rebuilt. The tables never depend on the index.
  // Record at `position` now in use (appended, or replaced in place).
  void AddServer(const ServerKeyRecord& record, uint32_t position) noexcept;
  void RemoveServer(const ServerKeyRecord& record, uint32_t position) noexcept;

  const UserKeyRecord* FirstUser(uint32_t serverKeyId, std::string_view userName) const;
  const UserKeyRecord* FirstUserWithIds(int32_t serverKeyId, int32_t userId) const;
  // The highest user id of the account, all ones excluded; 0 when none.
  uint32_t HighestUserId(uint32_t serverKeyId) const;
  // record has just been placed behind every other record in use.
  void AddUser(const UserKeyRecord* record) noexcept;
  void RemoveUser(const UserKeyRecord* record) noexcept;

 private:
  // The updates themselves; they may throw std::bad_alloc.
  void IndexServer(const ServerKeyRecord& record, uint32_t position);
  void IndexUser(const UserKeyRecord* record);
  template <typename Update>
  void Apply(Update&& update) noexcept;

  static std::string UserKey(uint32_t serverKeyId, std::string_view userName);
  static uint64_t IdKey(int32_t serverKeyId, int32_t userId);

  bool valid_ = true;
  std::unordered_map<std::string, std::vector<uint32_t>> serversByName_;
  std::unordered_map<std::string, std::vector<const UserKeyRecord*>> usersByName_;
  std::map<uint64_t, std::vector<const UserKeyRecord*>> usersByIds_;
};

}  // namespace kova::project
