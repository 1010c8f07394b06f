// The checks of a request that need no table: its form, its nonce and its age,
// and the expiry a caller asks for a new key.
#include <cstring>

#include "api/client_checks.h"
#include "api/open_project.h"
#include "common/clock.h"
#include "common/timestamp.h"
#include "project/project_state.h"

namespace kova::api {
namespace {

constexpr int64_t kOldestAge = 59;    // seconds behind the local clock
constexpr int64_t kFurthestAhead = 29;
constexpr int64_t kShortestKeyLife = 3600;
constexpr int32_t kTimeTextField = 32;  // a terminator must occur within it

// A name field: terminated within the field, every byte before the
// terminator 0x20..0x7F (a byte read as a signed char, so 0x80.. fails).
bool NameFieldIsClean(const char* field, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const signed char c = static_cast<signed char>(field[i]);
    if (c == 0) return true;
    if (c < 0x20) return false;
  }
  return false;
}

// Refuses nonces of 16 equal bytes, and those that begin with a zero byte and
// hold more than 8 of them.
bool NonceHasQuality(const uint8_t nonce[16]) {
  int equalToFirst = 0;
  for (int i = 0; i < 16; ++i) equalToFirst += nonce[i] == nonce[0] ? 1 : 0;
  if (equalToFirst == 16) return false;
  return !(nonce[0] == 0 && equalToFirst > 8);
}

}  // namespace

Status OpenDefaultIfNeeded() { return AutoOpenProject() == Status::kOk ? Status::kOk : Status::kInternal; }

bool CheckRequestForm(Op expected, const ClientRequest* request) {
  if (request == nullptr || request->op != static_cast<uint8_t>(expected)) return false;
  if (!NameFieldIsClean(request->accountName, sizeof request->accountName)) return false;
  if (!NameFieldIsClean(request->userName, sizeof request->userName)) return false;
  if (!NonceHasQuality(request->nonce)) return false;
  // Only an immediate replay is caught here; older ones fall outside the
  // freshness window.
  if (std::memcmp(request->nonce, project::lastRequestNonce, sizeof request->nonce) == 0) return false;
  std::memcpy(project::lastRequestNonce, request->nonce, sizeof request->nonce);
  return true;
}

Status CheckRequestTime(const ClientRequest& request) {
  int64_t issued = 0;
  if (!ParseTimestamp(&issued, request.timestamp, kTimeTextField)) return Status::kBadRequest;
  // Time 0 (a date before 2000-01-02) makes the request stale here.
  const int64_t age = NowUtc() - issued;
  return age >= -kFurthestAhead && age <= kOldestAge ? Status::kOk : Status::kRefused;
}

Status CheckRequestFormAndTime(Op expected, const ClientRequest* request) {
  if (!CheckRequestForm(expected, request)) return Status::kBadRequest;
  return CheckRequestTime(*request);
}

Status ReadRequestedExpiry(const char* text, int64_t* expiry) {
  const int64_t now = NowUtc();
  if (text == nullptr || text[0] == '\0') {
    *expiry = DefaultExpiry(now);
    return Status::kOk;
  }
  if (!ParseTimestamp(expiry, text, kTimeTextField)) return Status::kBadRequest;
  // A key that would expire within the hour is refused when asked for.
  if (*expiry <= 0 || *expiry < now + kShortestKeyLife) return Status::kRefused;
  return Status::kOk;
}

}  // namespace kova::api
