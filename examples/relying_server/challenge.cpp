/*
 * Describes the operations in one table and turns a challenge into two JSON views. Parsing a name
 * and looking up a name, code or user flag read the same rows, so the directions cannot drift
 * apart. Summary reports progress and outcome, while ForAgent carries the signed request plus the
 * keys that enrolment or an account re-key needs.
 */
#include "relying_server/challenge.h"

#include "common/request_json.h"
#include "common/statuses.h"

namespace kova::example {
namespace {

struct OperationInfo {
  Operation op;
  const char* name;
  uint8_t code;
  bool namesUser;
};

// A new Operation value needs a row here: without one its name cannot be parsed and Info answers
// with the verify row.
constexpr OperationInfo kOperations[] = {
    {Operation::kEnrol, "enrol", KOVA_OP_CREATE_USER, true},
    {Operation::kVerify, "verify", KOVA_OP_IDENTITY_VERIFICATION, true},
    {Operation::kSearch, "search", KOVA_OP_START_SEARCH, false},
    {Operation::kRekeyUser, "rekey-user", KOVA_OP_UPDATE_USER_KEY, true},
    {Operation::kRekeyAccount, "rekey-account", KOVA_OP_UPDATE_SERVER_KEY, false},
    {Operation::kDelete, "delete", KOVA_OP_DELETE_USER, true},
};

const OperationInfo& Info(Operation op) {
  for (const auto& info : kOperations) {
    if (info.op == op) return info;
  }
  // Reached only for a value without a row; index 1 is verify, so moving the first rows changes
  // this fallback.
  return kOperations[1];
}

}  // namespace

const char* OperationName(Operation op) { return Info(op).name; }
uint8_t OperationCode(Operation op) { return Info(op).code; }
bool OperationNamesUser(Operation op) { return Info(op).namesUser; }

bool ParseOperation(const std::string& name, Operation* op) {
  for (const auto& info : kOperations) {
    if (name == info.name) {
      *op = info.op;
      return true;
    }
  }
  return false;
}

nlohmann::json Challenge::Summary() const {
  nlohmann::json summary = {{"id", id},
                            {"op", OperationName(op)},
                            {"account", account},
                            {"user", user},
                            {"issued", request.timestamp},
                            {"state", state},
                            {"agent", agent},
                            {"outcome", outcome},
                            {"found", found}};
  // clientStatus starts at -1, so both members are absent until a status has been recorded.
  if (clientStatus >= 0) {
    summary["status"] = clientStatus;
    summary["meaning"] = StatusMeaning(clientStatus);
  }
  // 0 stands for not answered. Issued at 1000 and answered at 1012 gives 12.
  if (answeredAt != 0) summary["answeredAfterSeconds"] = answeredAt - issuedAt;
  return summary;
}

nlohmann::json Challenge::ForAgent() const {
  nlohmann::json out = {{"id", id}, {"op", OperationName(op)}, {"request", RequestToJson(request)}};
  if (op == Operation::kEnrol) out["serverKey"] = KeyToJson(serverKey);
  if (op == Operation::kRekeyAccount) {
    out["newServerKey"] = KeyToJson(newServerKey);
    out["newKeySignature"] = SignatureToHex(newKeySignature);
  }
  return out;
}

}  // namespace kova::example
