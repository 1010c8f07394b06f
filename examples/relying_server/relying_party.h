// The relying server's work, apart from HTTP: it issues challenges (signed
// requests) for the page and the API, hands them to agents, settles their
// answers with the library's signature check, and expires what nobody
// answers. One lock serialises everything, the library calls included.
// Every method throws ApiError for a refusal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "relying_server/challenge.h"
#include "relying_server/directory.h"
#include "relying_server/key_service.h"

namespace kova::example {

struct RelyingPartyOptions {
  std::string project = "RelyingServer";
  std::string statePath = "relying-server-state.json";
  // An agent is offered a challenge while its request is fresh for the
  // client (59 seconds), and may answer until the capture allowance after it.
  int64_t offerSeconds = 59;
  int64_t answerSeconds = 89;
  // Term of the account keys the server makes.
  int64_t accountKeyDays = 3650;
  // Synthetic fingers (FINGER_IMPRESSION.pgm) and the spool folder of an agent
  // on this machine: both set, the page can present a finger.
  std::string fingersDir, spoolDir;
};

class RelyingParty {
 public:
  bool Start(const RelyingPartyOptions& options, const uint8_t projectKey[16], std::string* error);
  // Ends every long poll at once (they answer as if their wait had run
  // out); called before the HTTP server stops, which waits for its handlers.
  void Interrupt();
  void Stop();

  nlohmann::json State();
  nlohmann::json Issue(const nlohmann::json& body);
  nlohmann::json Wait(uint64_t id, int waitSeconds);
  // The oldest challenge on offer, taken for agent; none within waitSeconds.
  std::optional<nlohmann::json> Take(const std::string& agent, int waitSeconds);
  nlohmann::json Answer(uint64_t id, const nlohmann::json& body);
  nlohmann::json PresentFinger(const nlohmann::json& body);

 private:
  Challenge& Find(uint64_t id);
  uint64_t TakeChallengeId();
  int64_t AccountKeyExpiry() const;
  nlohmann::json FingerChoices() const;
  void Sweep(int64_t now);
  int64_t NextDeadline() const;
  void Settle(Challenge& challenge, const std::string& state, const std::string& outcome);

  // Per operation, on a client status of 0 (relying_party_answers.cpp).
  void SettleEnrol(Challenge& challenge, const nlohmann::json& body);
  void SettleVerify(Challenge& challenge, const nlohmann::json& body);
  void SettleSearch(Challenge& challenge, const nlohmann::json& body);
  void SettleRekeyUser(Challenge& challenge, const nlohmann::json& body);
  void SettleRekeyAccount(Challenge& challenge);
  void SettleDelete(Challenge& challenge);
  void CheckOrRefuse(Challenge& challenge, const ClientRequest& request, const SignatureBuffer& signature,
                     const char* what);

  RelyingPartyOptions options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  KeyService keys_;
  Directory directory_;
  std::deque<Challenge> challenges_;
  uint64_t nextId_ = 1;
  uint64_t idsReservedUntil_ = 1;  // the state file says ids from here on are free
  uint64_t spoolSequence_ = 0;
  bool interrupted_ = false;
};

// Account names: 1 to 255 characters 0x20..0x7E; user names: 1 to 63.
bool ValidAccountName(const std::string& name);
bool ValidUserName(const std::string& name);

}  // namespace kova::example
