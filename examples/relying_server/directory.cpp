/*
 * Holds the accounts, their users and the next run's first challenge id in memory, and writes all
 * of it to one JSON file on every change. Load has to come first, because it sets the path that
 * Save writes to. The setters change memory and then call Save, which builds the document and
 * leaves the exchange on disk to ReplaceFile. There is no locking here, so threads sharing a
 * Directory must take turns.
 */
#include "relying_server/directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace kova::example {
namespace {

using nlohmann::json;

// Temporary file, flushed to disk, renamed over the old one: a crash leaves
// the old list or the new one.
bool ReplaceFile(const std::string& path, const std::string& content) {
  // Placed beside the target so that the rename stays within one file system, where it replaces
  // the old file in a single step.
  std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < content.size()) {
    // write may accept fewer bytes than offered, so the loop goes on from where it stopped; an
    // error leaves written short, which the test below detects.
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // The flush must precede the rename, or a crash could leave the new name on content that never
  // reached the disk.
  bool ok = written == content.size() && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when ok is already false.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace

bool Directory::Load(const std::string& path, std::string* error) {
  path_ = path;
  accounts_.clear();
  challengeIdsFrom_ = 1;
  std::ifstream in(path);
  if (!in) return true;  // a new server starts with no accounts
  // The false turns parse exceptions off; broken text comes back as a discarded value, tested
  // next.
  json data = json::parse(in, nullptr, false);
  if (data.is_discarded() || !data.is_object() || !data.contains("accounts") || !data["accounts"].is_object()) {
    *error = "the state file " + path + " is not a relying server's state";
    return false;
  }
  // Absent from the files of earlier versions.
  auto idsFrom = data.find("challengeIdsFrom");
  if (idsFrom != data.end()) {
    if (!idsFrom->is_number_unsigned() || idsFrom->get<uint64_t>() == 0) {
      *error = "the state file " + path + " is damaged";
      return false;
    }
    challengeIdsFrom_ = idsFrom->get<uint64_t>();
  }
  // at and get throw on a missing member or a wrong type. The handler then empties the map, so no
  // half-read list remains.
  try {
    for (auto& [name, account] : data["accounts"].items()) {
      DirectoryAccount entry;
      entry.keyKind = account.at("keyKind").get<std::string>();
      entry.key = {account.at("publicKey").get<std::string>(), account.at("expiry").get<std::string>()};
      for (auto& [user, fields] : account.at("users").items()) {
        entry.users[user] = {fields.at("publicKey").get<std::string>(), fields.at("expiry").get<std::string>()};
      }
      accounts_[name] = std::move(entry);
    }
  } catch (const json::exception&) {
    *error = "the state file " + path + " is damaged";
    accounts_.clear();
    return false;
  }
  return true;
}

// The pointer leads into the map: it survives changes to other entries but not a new Load.
const DirectoryAccount* Directory::Find(const std::string& account) const {
  auto it = accounts_.find(account);
  return it == accounts_.end() ? nullptr : &it->second;
}

const DirectoryUser* Directory::FindUser(const std::string& account, const std::string& user) const {
  const DirectoryAccount* entry = Find(account);
  if (entry == nullptr) return nullptr;
  auto it = entry->users.find(user);
  return it == entry->users.end() ? nullptr : &it->second;
}

bool Directory::SetAccount(const std::string& account, const std::string& keyKind, const DirectoryUser& key) {
  // The index creates an account that is not there yet; for an existing one the users stay as they
  // are.
  accounts_[account].keyKind = keyKind;
  accounts_[account].key = key;
  return Save();
}

bool Directory::SetUser(const std::string& account, const std::string& user, const DirectoryUser& entry) {
  accounts_[account].users[user] = entry;
  return Save();
}

bool Directory::RemoveUser(const std::string& account, const std::string& user) {
  auto it = accounts_.find(account);
  if (it != accounts_.end()) it->second.users.erase(user);
  // Saves even if there was nothing to erase, so the result tells about the file and not about the
  // removal.
  return Save();
}

bool Directory::SetChallengeIdsFrom(uint64_t first) {
  const uint64_t before = challengeIdsFrom_;
  challengeIdsFrom_ = first;
  if (Save()) return true;
  // Unlike the other setters this one takes its change back, so memory never holds a mark that the
  // file does not.
  challengeIdsFrom_ = before;
  return false;
}

bool Directory::Save() const {
  // An explicit object, since a default value would be written as null and Load refuses that for
  // "accounts".
  json accounts = json::object();
  for (const auto& [name, account] : accounts_) {
    json users = json::object();
    for (const auto& [user, entry] : account.users) {
      users[user] = {{"publicKey", entry.publicKey}, {"expiry", entry.expiry}};
    }
    accounts[name] = {{"keyKind", account.keyKind},
                      {"publicKey", account.key.publicKey},
                      {"expiry", account.key.expiry},
                      {"users", users}};
  }
  return ReplaceFile(path_, json{{"accounts", accounts}, {"challengeIdsFrom", challengeIdsFrom_}}.dump(2) + "\n");
}

}  // namespace kova::example
