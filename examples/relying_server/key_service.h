// The relying server's use of the library: account keys, signed requests,
// users' public keys and the check of the clients' signatures. Not
// thread-safe: the library is called from one thread at a time, so the
// caller holds the server's lock around every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/kova_library.h"

namespace kova::example {

class KeyService {
 public:
  // Loads the library and opens the server's own project. False with a
  // message in error.
  bool Open(const std::string& project, const uint8_t key[16], std::string* error);
  void Close() { library_.Unload(); }

  // A new RSA-1024 (rsa true) or shared-secret key for the account that
  // expires at the UTC time expiry; replaces an existing key of that account.
  // publicKey receives its public part and expiry text.
  int32_t CreateAccountKey(const std::string& account, bool rsa, int64_t expiry, KeyBuffer* publicKey);

  // A request for op naming account and user, with a fresh nonce from the
  // operating system and the current UTC time, signed with the account's key.
  int32_t ComposeRequest(uint8_t op, const std::string& account, const std::string& user,
                         ClientRequest* request);
  // Signs request as it is (its signature fields are overwritten).
  int32_t Sign(ClientRequest* request) { return library_.ServerSign(request); }

  int32_t StoreUserKey(const std::string& account, const std::string& user, const std::vector<uint8_t>& key);
  int32_t DeleteUserKey(const std::string& account, const std::string& user) {
    return library_.ServerDeleteUserKey(account.c_str(), user.c_str());
  }
  // The library keeps a record per store, checks with the oldest of a name
  // and deletes that one. A key left behind (the server ended between the
  // library's save and its own state file's) would be checked in place of
  // the next one stored, so before a store the server drops them all.
  void DropUserKeys(const std::string& account, const std::string& user) {
    for (int i = 0; i < 1000 && DeleteUserKey(account, user) == KOVA_STATUS_OK; ++i) {
    }
  }
  // Checks signature against the stored key of request's user; request is
  // a copy, since the library writes the signature into it.
  int32_t CheckClientSignature(ClientRequest request, const SignatureBuffer& signature) {
    return library_.ServerCheckClientSignature(&request, &signature);
  }
  int32_t DaysLeft(const std::string& account, int32_t* days) {
    return library_.ServerGetExpirationDays(account.c_str(), nullptr, days, nullptr);
  }
  int32_t UserDaysLeft(const std::string& account, const std::string& user, int32_t* serverDays,
                       int32_t* userDays) {
    return library_.ServerGetExpirationDays(account.c_str(), user.c_str(), serverDays, userDays);
  }

 private:
  KovaLibrary library_;
};

// "YYYY-MM-DDTHH:MM:SS.000Z" of a UTC time.
std::string FormatUtc(int64_t seconds);
int64_t NowSeconds();

}  // namespace kova::example
