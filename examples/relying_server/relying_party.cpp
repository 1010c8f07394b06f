/*
 * Holds the challenges and moves each from "pending" through "in progress" to a final state. Issue
 * checks a request, has it signed and queues it; Take hands it to an agent; Answer settles it by
 * the client's status and the operation's own settling method; Wait lets a caller follow it. One
 * mutex guards the directory, the key service and the challenge list, and the private helpers
 * expect it to be held. Long polls sleep on changed_, which is notified at each change of state.
 * Start must succeed before the rest is used.
 */
#include "relying_server/relying_party.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/hex.h"
#include "common/request_json.h"
#include "common/statuses.h"
#include "relying_server/api_error.h"

namespace kova::example {
namespace {

using nlohmann::json;

// Not a hard limit: Issue drops old challenges only from the front and only while the front one is
// final, so an open challenge at the front keeps those behind it too.
constexpr size_t kKeptChallenges = 200;
// Challenge ids are reserved in the state file this many at a time.
constexpr uint64_t kChallengeIdBlock = 100;

bool PrintableText(const std::string& text, size_t maxLength) {
  if (text.empty() || text.size() > maxLength) return false;
  // Bytes above 0x7E fail whether char is signed or not: as signed values they are negative and
  // fall below 0x20.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string TextField(const json& body, const char* name, bool required) {
  auto it = body.find(name);
  // A JSON null counts as missing. An optional field then reads as an empty text, which the caller
  // replaces with its default.
  if (it == body.end() || it->is_null()) {
    if (required) throw ApiError(400, "bad-field", std::string("\"") + name + "\" is missing");
    return std::string();
  }
  if (!it->is_string()) throw ApiError(400, "bad-field", std::string("\"") + name + "\" must be a text");
  return it->get<std::string>();
}

DirectoryUser FromKeyBuffer(const KeyBuffer& key) {
  // strnlen keeps the read inside the array even if the expiry fills it without a terminating
  // zero.
  return {ToHex(key.data, static_cast<size_t>(key.length)), std::string(key.expiry, strnlen(key.expiry, sizeof key.expiry))};
}

// Reverses FromKeyBuffer for an entry kept in the state file. On false, key must not be used;
// Issue reports that as a damaged state file.
bool ToKeyBuffer(const DirectoryUser& entry, KeyBuffer* key) {
  std::vector<uint8_t> bytes;
  *key = KeyBuffer{};
  if (!FromHex(entry.publicKey, sizeof key->data, &bytes) || !CopyText(entry.expiry, key->expiry, sizeof key->expiry)) {
    return false;
  }
  std::memcpy(key->data, bytes.data(), bytes.size());
  key->length = static_cast<int32_t>(bytes.size());
  return true;
}

std::chrono::system_clock::time_point At(int64_t seconds) {
  // Uses the clock NowSeconds reads, so deadlines kept in whole seconds can be given to wait_until
  // directly.
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace

int64_t RelyingParty::AccountKeyExpiry() const { return NowSeconds() + options_.accountKeyDays * 86400; }

bool ValidAccountName(const std::string& name) { return PrintableText(name, 255); }
bool ValidUserName(const std::string& name) { return PrintableText(name, 63); }

bool RelyingParty::Start(const RelyingPartyOptions& options, const uint8_t projectKey[16], std::string* error) {
  options_ = options;
  if (!directory_.Load(options.statePath, error)) return false;
  // Equal values mean that no ids are reserved yet, so the first challenge writes a block to the
  // state file before it gets its id.
  nextId_ = idsReservedUntil_ = directory_.ChallengeIdsFrom();
  return keys_.Open(options.project, projectKey, error);
}

// With a stored start of 1, the first call writes 101 and returns 1; ids up to 100 then need no
// write, and id 101 first writes 201. A restart after id 5 goes on at 101.
uint64_t RelyingParty::TakeChallengeId() {
  // An id is handed out only once the state file says it is taken, so a
  // restarted server never issues it again; a block at a time keeps that to
  // one write per hundred challenges (a restart skips what is left of it).
  if (nextId_ >= idsReservedUntil_) {
    if (!directory_.SetChallengeIdsFrom(nextId_ + kChallengeIdBlock)) {
      throw ApiError(500, "state", "the state file cannot be written");
    }
    // Raised only after the write succeeded, so after a failure the next call tries the same block
    // again.
    idsReservedUntil_ = nextId_ + kChallengeIdBlock;
  }
  return nextId_++;
}

void RelyingParty::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays set, so Wait and Take calls that come later return without sleeping as well. main calls
  // this before stopping the HTTP server, so that long polls do not hold up the stop.
  interrupted_ = true;
  changed_.notify_all();
}

void RelyingParty::Stop() {
  // The lock keeps the library from being unloaded in the middle of another method's call.
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.Close();  // each server call saved its change already
}

json RelyingParty::State() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sweeping first keeps overdue challenges from being listed as open.
  Sweep(NowSeconds());
  json accounts = json::array();
  for (const auto& [name, account] : directory_.Accounts()) {
    int32_t days = 0;
    json entry = {{"name", name}, {"keyKind", account.keyKind}, {"users", json::array()}};
    // "days" is left out, not sent as 0, when the library gives no answer, so a reader can tell
    // unknown from expiring.
    if (keys_.DaysLeft(name, &days) == KOVA_STATUS_OK) entry["days"] = days;
    for (const auto& [user, key] : account.users) {
      int32_t serverDays = 0, userDays = 0;
      json u = {{"name", user}, {"expiry", key.expiry}};
      if (keys_.UserDaysLeft(name, user, &serverDays, &userDays) == KOVA_STATUS_OK) u["days"] = userDays;
      entry["users"].push_back(u);
    }
    accounts.push_back(entry);
  }
  json challenges = json::array();
  // Challenges are appended as they are issued, so walking backwards lists the newest first.
  for (auto it = challenges_.rbegin(); it != challenges_.rend(); ++it) challenges.push_back(it->Summary());
  return {{"accounts", accounts}, {"challenges", challenges}, {"fingers", FingerChoices()}};
}

// Checks the fields without the lock, then takes it for the lookups and keeps it to the end, so
// what they found still holds when keys are made. The challenge joins the list as the last step;
// one that fails earlier is never offered to an agent.
json RelyingParty::Issue(const json& body) {
  if (!body.is_object()) throw ApiError(400, "bad-json", "the body must be a JSON object");
  Operation op;
  if (!ParseOperation(TextField(body, "op", true), &op)) {
    throw ApiError(400, "bad-field",
                   "\"op\" must be enrol, verify, search, rekey-user, rekey-account or delete");
  }
  Challenge challenge;
  challenge.op = op;
  challenge.account = TextField(body, "account", true);
  if (!ValidAccountName(challenge.account)) {
    throw ApiError(400, "bad-field", "an account name has 1 to 255 characters from blank to tilde");
  }
  if (OperationNamesUser(op)) {
    challenge.user = TextField(body, "user", true);
    if (!ValidUserName(challenge.user)) {
      throw ApiError(400, "bad-field", "a user name has 1 to 63 characters from blank to tilde");
    }
  }
  // Checked for every operation but used only when an enrolment creates the account. A rekey keeps
  // the account's present kind.
  std::string keyKind = TextField(body, "keyKind", false);
  if (keyKind.empty()) keyKind = "rsa";
  if (keyKind != "rsa" && keyKind != "shared-secret") {
    throw ApiError(400, "bad-field", "\"keyKind\" must be rsa or shared-secret");
  }

  std::lock_guard<std::mutex> lock(mutex_);
  const DirectoryAccount* account = directory_.Find(challenge.account);
  // Enrolment is the one operation that may name an unknown account; it needs the user to be
  // absent, where the others need the account, and the user if they name one, to exist.
  if (op == Operation::kEnrol) {
    if (directory_.FindUser(challenge.account, challenge.user) != nullptr) {
      throw ApiError(409, "user-exists", "the account already has a user of that name");
    }
  } else if (account == nullptr) {
    throw ApiError(404, "unknown-account", "no account of that name");
  } else if (OperationNamesUser(op) && directory_.FindUser(challenge.account, challenge.user) == nullptr) {
    throw ApiError(404, "unknown-user", "the account has no user of that name");
  }
  // Before anything changes: a refusal here leaves nothing half done.
  challenge.id = TakeChallengeId();

  if (op == Operation::kEnrol) {
    // The account's key pair is made with its first enrolment; every later
    // enrolment hands the client the same public part.
    if (account == nullptr) {
      bool rsa = keyKind == "rsa";
      // The order within the condition matters: CreateAccountKey fills serverKey before
      // FromKeyBuffer reads it, and the directory stays untouched when the library made no key.
      if (keys_.CreateAccountKey(challenge.account, rsa, AccountKeyExpiry(), &challenge.serverKey) != KOVA_STATUS_OK ||
          !directory_.SetAccount(challenge.account, keyKind, FromKeyBuffer(challenge.serverKey))) {
        throw ApiError(500, "library", "the account key cannot be made and kept");
      }
    } else if (!ToKeyBuffer(account->key, &challenge.serverKey)) {
      throw ApiError(500, "state", "the account's key in the state file is damaged");
    }
  }
  // Must follow the key creation above, since the request is signed with the account's key. For an
  // operation that names no user, the user is empty here.
  int32_t status = keys_.ComposeRequest(OperationCode(op), challenge.account, challenge.user, &challenge.request);
  if (status != KOVA_STATUS_OK) {
    throw ApiError(500, "library", std::string("the request cannot be signed: ") + StatusMeaning(status));
  }
  if (op == Operation::kRekeyAccount) {
    // The library keeps one key per account: from here on the server signs
    // with the new key, and the client must take it (docs/http-api.md).
    ClientRequest second = challenge.request;
    const DirectoryAccount& current = *directory_.Find(challenge.account);
    // The same request ends up signed twice: ComposeRequest signed it with the old key, and Sign
    // runs after CreateAccountKey and so uses the new one. Both signatures cover the same nonce
    // and timestamp.
    if (keys_.CreateAccountKey(challenge.account, current.keyKind == "rsa", AccountKeyExpiry(),
                               &challenge.newServerKey) != KOVA_STATUS_OK ||
        keys_.Sign(&second) != KOVA_STATUS_OK ||
        !directory_.SetAccount(challenge.account, current.keyKind, FromKeyBuffer(challenge.newServerKey))) {
      throw ApiError(500, "library", "the new account key cannot be made and kept");
    }
    // Only the signature is taken from the copy, so challenge.request keeps the one made with the
    // old key.
    std::memcpy(challenge.newKeySignature.signature, second.signature, sizeof second.signature);
    challenge.newKeySignature.length = second.signatureLength;
  }
  challenge.issuedAt = NowSeconds();
  // An offer never outlasts the time to answer: with 120 seconds to offer and 60 to answer, both
  // end after 60. Both run from the issue, so with 30 and 120 an agent that takes the challenge
  // after 29 seconds has 91 left.
  challenge.offerUntil = challenge.issuedAt + std::min(options_.offerSeconds, options_.answerSeconds);
  challenge.answerUntil = challenge.issuedAt + options_.answerSeconds;
  challenges_.push_back(challenge);
  while (challenges_.size() > kKeptChallenges && challenges_.front().Final()) challenges_.pop_front();
  changed_.notify_all();
  // The trimming stops at 200 entries, so the last one is still the challenge just added.
  return challenges_.back().Summary();
}

json RelyingParty::Wait(uint64_t id, int waitSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  int64_t until = NowSeconds() + std::clamp(waitSeconds, 0, 60);
  for (;;) {
    Sweep(NowSeconds());
    // Looked up again on each round: the lock is released during the sleep, and Issue may have
    // dropped the challenge meanwhile. An old reference would dangle; Find throws a 404 instead.
    Challenge& challenge = Find(id);
    if (challenge.Final() || interrupted_ || NowSeconds() >= until) return challenge.Summary();
    // The extra second is needed because Sweep expires a challenge only once its deadline has
    // passed: one that ends at 100 expires at 101, and waking at 100 would find nothing to do.
    // Early wakeups just go round the loop.
    changed_.wait_until(lock, At(std::min(until, NextDeadline() + 1)));
  }
}

std::optional<json> RelyingParty::Take(const std::string& agent, int waitSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  int64_t until = NowSeconds() + std::clamp(waitSeconds, 0, 60);
  for (;;) {
    Sweep(NowSeconds());
    // Goes from the oldest on. The state changes under the same lock as the search, so two agents
    // never get the same challenge.
    for (Challenge& challenge : challenges_) {
      if (challenge.state != "pending") continue;
      challenge.state = "in progress";
      challenge.agent = agent;
      changed_.notify_all();
      return challenge.ForAgent();
    }
    // Tested after the search, so a call with no wait still gets a challenge that is ready.
    if (interrupted_ || NowSeconds() >= until) return std::nullopt;
    changed_.wait_until(lock, At(std::min(until, NextDeadline() + 1)));
  }
}

json RelyingParty::Answer(uint64_t id, const json& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t now = NowSeconds();
  // Expires an overdue challenge before it is looked at, so a late answer gets 410 even if nothing
  // else swept in the meantime.
  Sweep(now);
  Challenge& challenge = Find(id);
  if (challenge.state == "expired") throw ApiError(410, "late", "the challenge has expired");
  if (challenge.Final()) throw ApiError(409, "already-answered", "the challenge has been answered already");
  if (!body.is_object() || !body.contains("status") || !body["status"].is_number_integer()) {
    throw ApiError(400, "bad-field", "\"status\" must be the library's status number");
  }
  // Read as 64 bits and checked before it is narrowed; 4294967296 would otherwise become 0 as an
  // int32_t.
  int64_t status = body["status"].get<int64_t>();
  if (status < 0 || status > 999) throw ApiError(400, "bad-field", "\"status\" is not a status");
  challenge.clientStatus = static_cast<int32_t>(status);
  challenge.answeredAt = now;
  // A client's refusal is a proper answer: it settles the challenge and returns its summary, not
  // an error.
  if (status != KOVA_STATUS_OK) {
    Settle(challenge, "refused",
           std::string("the client answered ") + std::to_string(status) + ": " + StatusMeaning(static_cast<int32_t>(status)));
    return challenge.Summary();
  }
  try {
    // Rekeying an account and deleting need nothing from the body beyond the status, so their
    // methods do not get it.
    switch (challenge.op) {
      case Operation::kEnrol: SettleEnrol(challenge, body); break;
      case Operation::kVerify: SettleVerify(challenge, body); break;
      case Operation::kSearch: SettleSearch(challenge, body); break;
      case Operation::kRekeyUser: SettleRekeyUser(challenge, body); break;
      case Operation::kRekeyAccount: SettleRekeyAccount(challenge); break;
      case Operation::kDelete: SettleDelete(challenge); break;
    }
  } catch (const ApiError& error) {
    // A malformed answer leaves the challenge open for a proper one; a
    // refused signature settles it.
    if (error.httpStatus == 400) {
      // Takes back the two values set above, so the challenge looks unanswered again and a
      // corrected answer can follow before the deadline.
      challenge.clientStatus = -1;
      challenge.answeredAt = 0;
    } else if (!challenge.Final()) {
      // Skipped when the settling method has already reached a final state, whose outcome would be
      // overwritten here.
      Settle(challenge, "refused", error.what());
    }
    // Passed on in either case, so the agent gets the error's own HTTP status.
    throw;
  }
  return challenge.Summary();
}

// The reference is good only while the lock is held. An id dropped from the list gets the same 404
// as one never issued.
Challenge& RelyingParty::Find(uint64_t id) {
  for (Challenge& challenge : challenges_) {
    if (challenge.id == id) return challenge;
  }
  throw ApiError(404, "unknown-challenge", "no challenge of that id");
}

void RelyingParty::Settle(Challenge& challenge, const std::string& state, const std::string& outcome) {
  challenge.state = state;
  challenge.outcome = outcome;
  // Wakes the Wait calls, which then find the challenge final. They go on only when the caller
  // gives up the lock.
  changed_.notify_all();
}

// No timer runs this; State, Wait, Take and Answer call it before they look at any state, and
// sleeping polls wake in time for the next deadline.
void RelyingParty::Sweep(int64_t now) {
  for (Challenge& challenge : challenges_) {
    if (challenge.state == "pending" && now > challenge.offerUntil) {
      Settle(challenge, "expired", "no agent took it while its request was fresh");
    } else if (challenge.state == "in progress" && now > challenge.answerUntil) {
      Settle(challenge, "expired", "the agent did not answer in time");
    }
  }
}

int64_t RelyingParty::NextDeadline() const {
  // With nothing open, a poll still wakes after about a minute. Final challenges have no deadline
  // left and are passed over.
  int64_t next = NowSeconds() + 60;
  for (const Challenge& challenge : challenges_) {
    if (challenge.state == "pending") next = std::min(next, challenge.offerUntil);
    if (challenge.state == "in progress") next = std::min(next, challenge.answerUntil);
  }
  return next;
}

}  // namespace kova::example
