/*
 * Runs one JSON challenge through the library and turns the outcome back into JSON. RunChallenge
 * parses the request, picks a branch by the operation's name and packs the status together with
 * the keys and signatures that branch yields. It returns false only when the challenge itself is
 * unusable; a failure inside the library still returns true, with its status in the answer.
 */
#include "agent/operations.h"

#include <cstdio>
#include <cstring>

#include "common/request_json.h"

namespace kova::example {
namespace {

using nlohmann::json;

// Bounds the search loop, so an answer holds at most 100 matches.
constexpr int kMostSearchResults = 100;

// Gives null instead of an empty string when no suffix is set. The pointer refers to the context's
// own string and is valid only while that is unchanged.
const char* Suffix(const OperationContext& context) {
  return context.displaySuffix.empty() ? nullptr : context.displaySuffix.c_str();
}

void Prompt(const ClientRequest& request, const OperationContext& context) {
  std::printf("  scanner: place a finger (%s%s%s)\n", request.accountName, context.displaySuffix.empty() ? "" : " ",
              context.displaySuffix.empty() ? "" : ("(" + context.displaySuffix + ")").c_str());
  std::fflush(stdout);
}

// The key and signature go in only on success; with another status the answer holds the status
// alone.
json WithKeyAndSignature(int32_t status, const KeyBuffer& userKey, const SignatureBuffer& signature) {
  json answer = {{"status", status}};
  if (status == KOVA_STATUS_OK) {
    answer["userKey"] = KeyToJson(userKey);
    answer["signature"] = SignatureToHex(signature);
  }
  return answer;
}

}  // namespace

bool RunChallenge(const OperationContext& context, const json& challenge, json* answer, std::string* error) {
  const KovaExports& kova = *context.library;
  if (!challenge.is_object() || !challenge.contains("op") || !challenge["op"].is_string() ||
      !challenge.contains("request")) {
    *error = "the challenge names no operation or request";
    return false;
  }
  ClientRequest request;
  if (!RequestFromJson(challenge["request"], &request, error)) return false;
  const std::string op = challenge["op"].get<std::string>();
  KeyBuffer userKey{};
  SignatureBuffer signature{};

  if (op == "enrol") {
    KeyBuffer serverKey;
    // serverKey has no value until KeyFromJson fills it. Checking it before the prompt means
    // nobody is asked for a finger for a broken challenge.
    if (!challenge.contains("serverKey") || !KeyFromJson(challenge["serverKey"], &serverKey, error)) return false;
    Prompt(request, context);
    int32_t status = kova.CreateUser(&request, Suffix(context), nullptr, &serverKey, &userKey, &signature);
    *answer = WithKeyAndSignature(status, userKey, signature);
  } else if (op == "verify") {
    Prompt(request, context);
    int32_t status = kova.IdentityVerification(&request, Suffix(context), &signature);
    *answer = {{"status", status}};
    if (status == KOVA_STATUS_OK) (*answer)["signature"] = SignatureToHex(signature);
  } else if (op == "search") {
    Prompt(request, context);
    int32_t status = kova.StartSearch(&request, Suffix(context));
    json matches = json::array();
    // Every match of the one captured finger, until the library has no more.
    for (int i = 0; status == KOVA_STATUS_OK && i < kMostSearchResults; ++i) {
      // Zeroed anew for each match, so no characters of a longer earlier name remain.
      char userName[65] = {};
      // Any status but OK ends the list without changing the answer's status, which stays that of
      // StartSearch.
      if (kova.SearchNext(userName, sizeof userName, &signature) != KOVA_STATUS_OK) break;
      // strnlen stops at 65 bytes, so a name that fills the buffer without a terminator is not
      // read past its end. signature is reused by the next round, so its hex text is taken now.
      matches.push_back({{"userName", std::string(userName, strnlen(userName, sizeof userName))},
                         {"signature", SignatureToHex(signature)}});
    }
    *answer = {{"status", status}, {"matches", matches}};
  } else if (op == "rekey-user") {
    Prompt(request, context);
    int32_t status = kova.UpdateUserKey(&request, Suffix(context), nullptr, &userKey, &signature);
    *answer = WithKeyAndSignature(status, userKey, signature);
  } else if (op == "rekey-account") {
    KeyBuffer newServerKey;
    SignatureBuffer newKeySignature;
    // Both fields must parse before the library is called; until then the two buffers are
    // uninitialised.
    if (!challenge.contains("newServerKey") || !KeyFromJson(challenge["newServerKey"], &newServerKey, error) ||
        !challenge.contains("newKeySignature") ||
        !SignatureFromHex(challenge["newKeySignature"], &newKeySignature, error)) {
      return false;
    }
    *answer = {{"status", kova.UpdateServerKey(&request, Suffix(context), &newKeySignature, &newServerKey)}};
  } else if (op == "delete") {
    *answer = {{"status", kova.DeleteUser(&request, Suffix(context))}};
  } else {
    *error = "unknown operation " + op;
    return false;
  }
  return true;
}

}  // namespace kova::example
