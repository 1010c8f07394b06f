// The fixed-size records of the two key tables. Records are handed in and
// out of the tables as whole copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "crypto/key_pair.h"
#include "crypto/secure_wipe.h"

namespace kova::project {

inline constexpr uint32_t kAccountNameField = 256;   // at most 255 characters and the NUL
inline constexpr uint32_t kServerKeyField = 3000;
inline constexpr uint32_t kUserNameField = 65;       // at most 64 characters and the NUL
inline constexpr uint32_t kUserKeyField = 600;

// One account: its id, its name and its serialised key pair (opaque bytes
// here; crypto/key_pair.h gives their layout). A fresh record has id -1 and
// everything else zero. The serial form holds the private key, so every
// copy wipes its key bytes when it goes.
struct ServerKeyRecord {
  int32_t id = -1;                       // -1: empty record; ids start at 1
  char accountName[kAccountNameField] = {};
  uint16_t keyLength = 0;
  uint8_t key[kServerKeyField] = {};

  ServerKeyRecord() = default;
  ServerKeyRecord(const ServerKeyRecord&) = default;
  ServerKeyRecord& operator=(const ServerKeyRecord&) = default;
  ~ServerKeyRecord() { WipeKey(); }
  void WipeKey() { crypto::SecureWipe(key, sizeof key); }

  // Sets the record from a key pair: -1 (record unchanged) for a null name,
  // a name of 256 characters or more, or a serial form over 3000 bytes.
  [[nodiscard]] int FillServerKeyRecord(int32_t newId, const char* name, const crypto::RsaKeyPair& keyPair);
  // Loads the key pair from the stored serial form: -1 when it is over 969
  // bytes or its header does not agree with its length.
  // expectedSignatureLength keeps the caller's value.
  [[nodiscard]] int LoadServerKey(crypto::RsaKeyPair& keyPair) const;
};

// One user key within an account.
struct UserKeyRecord {
  char userName[kUserNameField] = {};
  int32_t userId = -1;                   // within its account, from 1; -1 none
  int32_t serverKeyId = -1;              // id of the account's ServerKeyRecord; -1 none
  uint16_t keyLength = 0;
  uint8_t key[kUserKeyField] = {};       // DER public key or 32-byte shared secret

  UserKeyRecord() = default;
  UserKeyRecord(const UserKeyRecord&) = default;
  UserKeyRecord& operator=(const UserKeyRecord&) = default;
  // A shared secret is a key: it does not stay behind in freed memory.
  ~UserKeyRecord() { WipeKey(); }
  void WipeKey() { crypto::SecureWipe(key, sizeof key); }
};

static_assert(offsetof(ServerKeyRecord, id) == 0);
static_assert(offsetof(ServerKeyRecord, accountName) == 4);
static_assert(offsetof(ServerKeyRecord, keyLength) == 260);
static_assert(offsetof(ServerKeyRecord, key) == 262);
static_assert(sizeof(ServerKeyRecord) == 3264);
static_assert(std::is_standard_layout_v<ServerKeyRecord>);
static_assert(offsetof(UserKeyRecord, userName) == 0);
static_assert(offsetof(UserKeyRecord, userId) == 68);
static_assert(offsetof(UserKeyRecord, serverKeyId) == 72);
static_assert(offsetof(UserKeyRecord, keyLength) == 76);
static_assert(offsetof(UserKeyRecord, key) == 78);
static_assert(sizeof(UserKeyRecord) == 680);
static_assert(std::is_standard_layout_v<UserKeyRecord>);

}  // namespace kova::project
