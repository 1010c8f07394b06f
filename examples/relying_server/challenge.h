// A challenge: one signed request waiting for a client, and what became of
// it. States: "pending" (no agent has it yet), "in progress" (an agent took
// it), then one of "verified" (the client's signature checked out), "done"
// (the operation carries no signature: delete, account re-key, a search
// without a match), "refused" (the client's status, or the server's own
// check, said no) and "expired" (nobody answered in time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kova/kova.h"

namespace kova::example {

enum class Operation { kEnrol, kVerify, kSearch, kRekeyUser, kRekeyAccount, kDelete };

// "enrol", "verify", "search", "rekey-user", "rekey-account", "delete".
const char* OperationName(Operation op);
bool ParseOperation(const std::string& name, Operation* op);
uint8_t OperationCode(Operation op);
bool OperationNamesUser(Operation op);

struct Challenge {
  uint64_t id = 0;
  Operation op = Operation::kVerify;
  std::string account, user;
  ClientRequest request{};       // as signed, the bytes every answer is checked against
  KeyBuffer serverKey{};         // enrol: the account's public key
  KeyBuffer newServerKey{};      // rekey-account: the new key ...
  SignatureBuffer newKeySignature{};  // ... and the request signed with it
  int64_t issuedAt = 0;          // seconds, UTC
  int64_t offerUntil = 0;        // handed to agents until then
  int64_t answerUntil = 0;       // answers accepted until then
  std::string state = "pending";
  std::string agent;             // the agent that took it
  int32_t clientStatus = -1;     // the library's status on the client, once answered
  std::string outcome;           // what happened, for people
  std::vector<std::string> found;  // search: the users whose signatures checked out
  int64_t answeredAt = 0;

  bool Final() const { return state != "pending" && state != "in progress"; }
  // The operator's view (no key bytes).
  nlohmann::json Summary() const;
  // What an agent needs to run it.
  nlohmann::json ForAgent() const;
};

}  // namespace kova::example
