#include "api/server_operations.h"

#include <cstring>

#include "api/request_names.h"
#include "api/signed_request.h"
#include "common/clock.h"
#include "common/key_expiry.h"
#include "common/timestamp.h"
#include "crypto/key_pair.h"
#include "fingerprint/scanner/random_source.h"
#include "project/project_state.h"

namespace kova::api {
namespace {

using crypto::RsaKeyPair;
using project::Project;
using project::StoreTable;
using project::ServerKeyRecord;
using project::UserKeyRecord;

constexpr int32_t kMaxPublicPartOut = 600;
constexpr int32_t kMaxUserKeyLength = 256;
constexpr size_t kExpiryTextField = sizeof(KeyBuffer::expiry);  // 32 with the terminator

// A key pair as the server prepares one before loading a key into it.
RsaKeyPair FreshKeyPair() {
  RsaKeyPair keyPair;
  keyPair.expectedSignatureLength = 128;
  return keyPair;
}

// A key pair holding only a user's stored public part: RSA check for
// 128-byte signatures, shared-secret comparison for 32-byte ones.
RsaKeyPair UserKeyPair(const UserKeyRecord& user) {
  RsaKeyPair keyPair = FreshKeyPair();
  keyPair.publicLength = user.keyLength;
  std::memcpy(keyPair.publicPart, user.key, user.keyLength);
  return keyPair;
}

// The account named by a request field; false for a field without its
// terminator or an unknown account.
bool FindAccountOfRequest(const ClientRequest& request, ServerKeyRecord* account) {
  char name[sizeof(request.accountName)];
  return TextOfField(request.accountName, sizeof(request.accountName), name) &&
         Project().FindServerKeyRecord(name, account) == 0;
}

bool FindUserOfRequest(const ClientRequest& request, const ServerKeyRecord& account, UserKeyRecord* user) {
  char name[sizeof(request.userName)];
  return TextOfField(request.userName, sizeof(request.userName), name) &&
         Project().FindUserKeyRecord(name, static_cast<uint32_t>(account.id), user) == 0;
}

// A change is made durable in the store file of its table before the export
// answers; without an open project there is no file to make it durable in.
// An undone change leaves its table's flag set: a failed save may still have
// put the new file in place, and the next save writes the table as it is.
bool ProjectIsOpen() { return project::projectOpen != 0 && Project().projectName[0] != '\0'; }

}  // namespace

Status ServerCreateNewKey(const char* accountName, int32_t keyBits, const char* expiryText, KeyBuffer* out) {
  if (accountName == nullptr || out == nullptr) return Status::kBadRequest;
  if (keyBits != KOVA_KEY_RSA_1024 && keyBits != KOVA_KEY_SHARED_SECRET) return Status::kBadRequest;
  if (strnlen(accountName, project::kAccountNameField) >= project::kAccountNameField) return Status::kBadRequest;
  if (!ProjectIsOpen()) return Status::kInternal;

  // A text of 32 characters or more is not read: it could not be handed back
  // in out.expiry, and the default expiry applies.
  int64_t expiry = 0;
  bool textRead = false;
  if (expiryText != nullptr && expiryText[0] != '\0') {
    const size_t length = strnlen(expiryText, kExpiryTextField);
    textRead = length < kExpiryTextField &&
               ParseTimestamp(&expiry, expiryText, static_cast<int32_t>(length) + 1);
  }
  if (!textRead) expiry = DefaultExpiry(NowUtc());

  RsaKeyPair keyPair;
  // Key generation's seeding step comes before an RSA key's seed is drawn.
  if (keyBits == 1024) fingerprint::SeedStandardPrng();
  if (keyPair.Generate(keyBits, expiry, fingerprint::ProcessRandomBytes()) != 0) return Status::kInternal;
  if (keyPair.publicLength > kMaxPublicPartOut) return Status::kInternal;

  // out is written only once the key is stored and saved.
  KeyBuffer created{};
  std::memcpy(created.data, keyPair.publicPart, static_cast<size_t>(keyPair.publicLength));
  created.length = keyPair.publicLength;
  if (textRead) {
    std::memcpy(created.expiry, expiryText, strnlen(expiryText, kExpiryTextField) + 1);
  } else if (!FormatTimestamp(expiry, created.expiry)) {
    created.expiry[0] = '\0';
  }

  project::ProjectState& state = Project();
  ServerKeyRecord former;
  if (state.FindServerKeyRecord(accountName, &former) == 0) {
    // Re-creating keeps the id, so the users stored under it stay attached.
    ServerKeyRecord record = former;
    if (record.FillServerKeyRecord(former.id, accountName, keyPair) != 0) return Status::kInternal;
    if (state.ReplaceServerKeyRecord(record) != 0) return Status::kInternal;
    if (state.SaveTable(StoreTable::kServerKeys) != 0) {
      (void)state.ReplaceServerKeyRecord(former);
      return Status::kInternal;
    }
  } else {
    uint32_t id = 0;
    if (state.NextServerKeyId(&id) != 0) return Status::kInternal;
    ServerKeyRecord fresh;
    if (fresh.FillServerKeyRecord(static_cast<int32_t>(id), accountName, keyPair) != 0) return Status::kInternal;
    if (state.AppendServerKeyRecord(fresh) != 0) return Status::kInternal;
    if (state.SaveTable(StoreTable::kServerKeys) != 0) {
      (void)state.UndoAppendServerKeyRecord();
      return Status::kInternal;
    }
  }
  *out = created;
  return Status::kOk;
}

Status ServerStoreUserKey(const char* accountName, const char* userName, const KeyBuffer* userKey) {
  // A record without a name could never be looked up or deleted again.
  if (accountName == nullptr || userName == nullptr || userKey == nullptr) return Status::kBadRequest;
  if (strnlen(userName, project::kUserNameField) >= project::kUserNameField) return Status::kBadRequest;
  if (userKey->length < 0 || userKey->length > kMaxUserKeyLength) return Status::kBadRequest;
  if (!ProjectIsOpen()) return Status::kInternal;

  project::ProjectState& state = Project();
  ServerKeyRecord account;
  if (state.FindServerKeyRecord(accountName, &account) != 0) return Status::kNotFound;
  uint32_t userId = 0;
  if (state.NextUserId(static_cast<uint32_t>(account.id), &userId) != 0) return Status::kInternal;

  UserKeyRecord record;
  std::memcpy(record.userName, userName, std::strlen(userName) + 1);
  record.userId = static_cast<int32_t>(userId);
  record.serverKeyId = account.id;
  record.keyLength = static_cast<uint16_t>(userKey->length);
  std::memcpy(record.key, userKey->data, static_cast<size_t>(userKey->length));
  if (state.AppendUserKeyRecord(record) != 0) return Status::kInternal;
  if (state.SaveTable(StoreTable::kUserKeys) != 0) {
    // The new id is the account's highest: the appended record is the one removed.
    (void)state.RemoveUserKeyRecord(record);
    return Status::kInternal;
  }
  return Status::kOk;
}

Status ServerDeleteUserKey(const char* accountName, const char* userName) {
  if (accountName == nullptr || userName == nullptr) return Status::kBadRequest;
  if (!ProjectIsOpen()) return Status::kInternal;
  project::ProjectState& state = Project();
  ServerKeyRecord account;
  if (state.FindServerKeyRecord(accountName, &account) != 0) return Status::kNotFound;
  UserKeyRecord user;
  if (state.FindUserKeyRecord(userName, static_cast<uint32_t>(account.id), &user) != 0) return Status::kNotFound;
  uint32_t position = 0;
  if (state.RemoveUserKeyRecord(user, &position) != 0) return Status::kInternal;
  if (state.SaveTable(StoreTable::kUserKeys) != 0) {
    (void)state.InsertUserKeyRecordAt(position, user);
    return Status::kInternal;
  }
  return Status::kOk;
}

Status ServerSign(ClientRequest* request) {
  if (request == nullptr) return Status::kBadRequest;
  ServerKeyRecord account;
  if (!FindAccountOfRequest(*request, &account)) return Status::kNotFound;
  RsaKeyPair keyPair = FreshKeyPair();
  if (account.LoadServerKey(keyPair) != 0) return Status::kRefused;
  SignatureBuffer signature{};
  if (SignRequest(keyPair, *request, signature) != 0) return Status::kInternal;
  std::memcpy(request->signature, signature.signature, sizeof(request->signature));
  request->signatureLength = signature.length;
  return Status::kOk;
}

Status ServerCheckClientSignature(ClientRequest* request, const SignatureBuffer* signature) {
  if (request == nullptr || signature == nullptr) return Status::kBadRequest;
  const int32_t length = static_cast<int32_t>(signature->length);
  if (length <= 0 || length > static_cast<int32_t>(sizeof(request->signature))) return Status::kBadRequest;
  request->signatureLength = signature->length;
  std::memcpy(request->signature, signature->signature, static_cast<size_t>(length));

  ServerKeyRecord account;
  if (!FindAccountOfRequest(*request, &account)) return Status::kNotFound;
  UserKeyRecord user;
  if (!FindUserOfRequest(*request, account, &user)) return Status::kNotFound;
  if (user.keyLength > kMaxUserKeyLength) return Status::kRefused;
  if (VerifyRequest(UserKeyPair(user), *request) != 0) return Status::kRefused;
  return Status::kOk;
}

Status ServerGetExpirationDays(const char* accountName, const char* userName, int32_t* serverDays,
                               int32_t* userDays) {
  if (accountName == nullptr || serverDays == nullptr) return Status::kBadRequest;
  if (userName != nullptr && userDays == nullptr) return Status::kBadRequest;
  project::ProjectState& state = Project();
  ServerKeyRecord account;
  if (state.FindServerKeyRecord(accountName, &account) != 0) return Status::kNotFound;
  RsaKeyPair keyPair = FreshKeyPair();
  if (account.LoadServerKey(keyPair) != 0) return Status::kInternal;
  const int64_t now = NowUtc();
  *serverDays = KeyDaysLeft(keyPair.expiryDay, now);

  UserKeyRecord user;
  if (userName == nullptr || state.FindUserKeyRecord(userName, static_cast<uint32_t>(account.id), &user) != 0) {
    return Status::kOk;
  }
  if (user.keyLength > kMaxUserKeyLength) return Status::kInternal;
  // A user's stored key carries no expiry of its own: it counts with the
  // account key's expiry day.
  *userDays = KeyDaysLeft(keyPair.expiryDay, now);
  return Status::kOk;
}

}  // namespace kova::api
