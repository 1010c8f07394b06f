// Settling a client's answer of status 0, per operation. Every signature is
// checked by the library against the user's stored public key; a refused
// answer leaves every stored key as it was.
#include <cstring>
#include <vector>

#include "common/hex.h"
#include "common/request_json.h"
#include "relying_server/api_error.h"
#include "relying_server/relying_party.h"

namespace kova::example {
namespace {

using nlohmann::json;

constexpr size_t kMostMatches = 100;

SignatureBuffer SignatureOf(const json& body, const char* name) {
  SignatureBuffer signature;
  std::string error;
  auto it = body.find(name);
  if (it == body.end() || !SignatureFromHex(*it, &signature, &error)) {
    throw ApiError(400, "bad-field", std::string("\"") + name + "\": " + (error.empty() ? "missing" : error));
  }
  return signature;
}

// The new user key of an enrolment or re-key: its public part (1 to 256
// bytes, what the server's table holds) and expiry text.
DirectoryUser UserKeyOf(const json& body, std::vector<uint8_t>* bytes) {
  KeyBuffer key;
  std::string error;
  auto it = body.find("userKey");
  if (it == body.end() || !KeyFromJson(*it, &key, &error)) {
    throw ApiError(400, "bad-field", "\"userKey\": " + (error.empty() ? std::string("missing") : error));
  }
  if (key.length < 1 || key.length > 256) throw ApiError(400, "bad-field", "\"userKey\" must hold 1 to 256 bytes");
  bytes->assign(key.data, key.data + key.length);
  return {ToHex(*bytes), std::string(key.expiry, strnlen(key.expiry, sizeof key.expiry))};
}

std::vector<uint8_t> StoredKeyBytes(const DirectoryUser& entry) {
  std::vector<uint8_t> bytes;
  if (!FromHex(entry.publicKey, 256, &bytes)) throw ApiError(500, "state", "a stored key is damaged");
  return bytes;
}

}  // namespace

void RelyingParty::CheckOrRefuse(Challenge& challenge, const ClientRequest& request,
                                 const SignatureBuffer& signature, const char* what) {
  int32_t status = keys_.CheckClientSignature(request, signature);
  if (status == KOVA_STATUS_NOT_FOUND) throw ApiError(404, "unknown-user", "the server holds no key for that user");
  if (status != KOVA_STATUS_OK) {
    throw ApiError(403, "signature-refused", std::string("the signature ") + what + " does not verify");
  }
}

void RelyingParty::SettleEnrol(Challenge& challenge, const json& body) {
  std::vector<uint8_t> key;
  DirectoryUser entry = UserKeyOf(body, &key);
  SignatureBuffer signature = SignatureOf(body, "signature");
  if (directory_.FindUser(challenge.account, challenge.user) != nullptr) {
    throw ApiError(409, "user-exists", "the account has a user of that name already");
  }
  keys_.DropUserKeys(challenge.account, challenge.user);  // the server holds none for this user
  if (keys_.StoreUserKey(challenge.account, challenge.user, key) != KOVA_STATUS_OK) {
    throw ApiError(500, "library", "the user's key cannot be stored");
  }
  try {
    CheckOrRefuse(challenge, challenge.request, signature, "made with the new user key");
  } catch (const ApiError&) {
    keys_.DropUserKeys(challenge.account, challenge.user);
    throw;
  }
  if (!directory_.SetUser(challenge.account, challenge.user, entry)) {
    throw ApiError(500, "state", "the state file cannot be written");
  }
  Settle(challenge, "verified", "enrolled; the signature checked out with the new user key");
}

void RelyingParty::SettleVerify(Challenge& challenge, const json& body) {
  CheckOrRefuse(challenge, challenge.request, SignatureOf(body, "signature"), "of the user");
  Settle(challenge, "verified", "the user's signature checked out");
}

void RelyingParty::SettleSearch(Challenge& challenge, const json& body) {
  auto matches = body.find("matches");
  if (matches == body.end() || !matches->is_array() || matches->size() > kMostMatches) {
    throw ApiError(400, "bad-field", "\"matches\" must be a list of at most 100 users and signatures");
  }
  // Every signature of a search covers the search request itself, whose user
  // name is empty. The library finds the key to check by that name, so each
  // candidate's stored key is put under the empty name for its check and
  // taken away again (no user of the server can have an empty name).
  std::vector<std::string> found;
  for (const json& match : *matches) {
    if (!match.is_object() || !match.contains("userName") || !match["userName"].is_string()) {
      throw ApiError(400, "bad-field", "each match names its \"userName\"");
    }
    std::string user = match["userName"].get<std::string>();
    SignatureBuffer signature = SignatureOf(match, "signature");
    const DirectoryUser* entry = directory_.FindUser(challenge.account, user);
    if (entry == nullptr) throw ApiError(404, "unknown-user", "the search named a user the account does not have");
    keys_.DropUserKeys(challenge.account, "");
    if (keys_.StoreUserKey(challenge.account, "", StoredKeyBytes(*entry)) != KOVA_STATUS_OK) {
      throw ApiError(500, "library", "the user's key cannot be put up for the check");
    }
    int32_t status = keys_.CheckClientSignature(challenge.request, signature);
    keys_.DropUserKeys(challenge.account, "");
    if (status != KOVA_STATUS_OK) {
      throw ApiError(403, "signature-refused", "the signature given for " + user + " does not verify");
    }
    found.push_back(user);
  }
  challenge.found = found;
  if (found.empty()) {
    Settle(challenge, "done", "no user of the account matched the finger");
    return;
  }
  std::string names;
  for (const std::string& user : found) names += (names.empty() ? "" : ", ") + user;
  Settle(challenge, "verified", "found " + names + "; each signature checked out");
}

void RelyingParty::SettleRekeyUser(Challenge& challenge, const json& body) {
  std::vector<uint8_t> key;
  DirectoryUser entry = UserKeyOf(body, &key);
  SignatureBuffer signature = SignatureOf(body, "signature");
  const DirectoryUser* current = directory_.FindUser(challenge.account, challenge.user);
  if (current == nullptr) throw ApiError(404, "unknown-user", "the account has no user of that name");
  std::vector<uint8_t> oldKey = StoredKeyBytes(*current);
  // The library checks with the key stored under the request's user name, so
  // the new key takes the old one's place for the check; a refusal puts the
  // old key back.
  if (keys_.DeleteUserKey(challenge.account, challenge.user) != KOVA_STATUS_OK) {
    throw ApiError(500, "library", "the user's key cannot be replaced");
  }
  keys_.DropUserKeys(challenge.account, challenge.user);
  try {
    if (keys_.StoreUserKey(challenge.account, challenge.user, key) != KOVA_STATUS_OK) {
      throw ApiError(500, "library", "the user's new key cannot be stored");
    }
    CheckOrRefuse(challenge, challenge.request, signature, "made with the new user key");
  } catch (const ApiError&) {
    keys_.DropUserKeys(challenge.account, challenge.user);
    (void)keys_.StoreUserKey(challenge.account, challenge.user, oldKey);
    throw;
  }
  if (!directory_.SetUser(challenge.account, challenge.user, entry)) {
    throw ApiError(500, "state", "the state file cannot be written");
  }
  Settle(challenge, "verified", "re-keyed; the signature checked out with the new user key");
}

void RelyingParty::SettleRekeyAccount(Challenge& challenge) {
  Settle(challenge, "done", "the client took the new account key");
}

void RelyingParty::SettleDelete(Challenge& challenge) {
  keys_.DropUserKeys(challenge.account, challenge.user);
  if (!directory_.RemoveUser(challenge.account, challenge.user)) {
    throw ApiError(500, "state", "the state file cannot be written");
  }
  Settle(challenge, "done", "deleted on the client (this operation carries no signature) and on the server");
}

}  // namespace kova::example
