// The relying server's own list of its accounts and their users with the
// public keys it stored for them: what the page shows, and what the server
// needs to put a key back or to check a search. The library keeps the keys
// that count; this list mirrors them. Kept in a JSON file, replaced whole
// and atomically after every change.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kova::example {

struct DirectoryUser {
  std::string publicKey;  // hexadecimal, as the client returned it
  std::string expiry;     // the client's expiry text of that key
};

struct DirectoryAccount {
  std::string keyKind;  // "rsa" or "shared-secret"
  DirectoryUser key;    // the account's public key, handed to clients at enrolment
  std::map<std::string, DirectoryUser> users;
};

class Directory {
 public:
  // Reads path when it exists; false with a message when it cannot be read.
  bool Load(const std::string& path, std::string* error);

  const DirectoryAccount* Find(const std::string& account) const;
  const DirectoryUser* FindUser(const std::string& account, const std::string& user) const;
  const std::map<std::string, DirectoryAccount>& Accounts() const { return accounts_; }

  // Each change is written before it returns; false when the file could not
  // be replaced (the change then stays in memory only).
  bool SetAccount(const std::string& account, const std::string& keyKind, const DirectoryUser& key);
  bool SetUser(const std::string& account, const std::string& user, const DirectoryUser& entry);
  bool RemoveUser(const std::string& account, const std::string& user);

  // Challenge ids below this one may have been handed out by an earlier run
  // of the server (1 in a new state file); a restarted server goes on from
  // there, so an answer meant for an old challenge never meets a new one.
  uint64_t ChallengeIdsFrom() const { return challengeIdsFrom_; }
  bool SetChallengeIdsFrom(uint64_t first);

 private:
  bool Save() const;

  std::string path_;
  std::map<std::string, DirectoryAccount> accounts_;
  uint64_t challengeIdsFrom_ = 1;
};

}  // namespace kova::example
