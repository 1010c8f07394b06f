/*
 * Wraps the loaded library for the relying server, turning plain strings, times and byte vectors
 * into the fixed-size buffers the library takes. Open must succeed before the other methods, since
 * they call into the library it loads. ComposeRequest fills a request and has it signed, with the
 * nonce and time made by the helpers here. Results are library statuses; this code adds its own
 * only when no nonce can be drawn or a value does not fit its buffer.
 */
#include "relying_server/key_service.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "common/request_json.h"

namespace kova::example {
namespace {

// The client refuses nonces of 16 equal bytes, and those that start with a
// zero byte and hold more than 8 zero bytes; such a draw is simply repeated.
bool NonceAcceptable(const uint8_t nonce[16]) {
  // Both counts include nonce[0] itself: sixteen equal bytes give same = 16, and a leading zero
  // with eight more zeros gives zeros = 9 and is refused, while seven more give 8 and pass.
  int same = 0, zeros = 0;
  for (int i = 0; i < 16; ++i) {
    same += nonce[i] == nonce[0];
    zeros += nonce[i] == 0;
  }
  return same < 16 && !(nonce[0] == 0 && zeros > 8);
}

bool FreshNonce(uint8_t nonce[16]) {
  // A failed or short read ends the attempt at once; only an unacceptable draw is repeated, at
  // most eight times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (getrandom(nonce, 16, 0) != 16) return false;
    if (NonceAcceptable(nonce)) return true;
  }
  return false;
}

}  // namespace

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FormatUtc(int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // Returns an empty text for a time gmtime_r cannot express. Otherwise 86400, for example, has
  // tm_year 70, tm_mon 0 and tm_mday 2, and gives "1970-01-02T00:00:00.000Z".
  if (gmtime_r(&time, &fields) == nullptr) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d.000Z", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

bool KeyService::Open(const std::string& project, const uint8_t key[16], std::string* error) {
  if (!library_.Load(error)) return false;
  int32_t status = library_.OpenProject(project.c_str(), key);
  if (status != KOVA_STATUS_OK) {
    *error = "the library cannot open the project " + project + " (status " + std::to_string(status) + ")";
    // Undoes the load, so a failed Open leaves no library behind.
    library_.Unload();
    return false;
  }
  return true;
}

int32_t KeyService::CreateAccountKey(const std::string& account, bool rsa, int64_t expiry,
                                     KeyBuffer* publicKey) {
  *publicKey = KeyBuffer{};
  // The expiry travels as text: the client reads the key's expiry from it.
  std::string expiryText = FormatUtc(expiry);
  return library_.ServerCreateNewKey(account.c_str(), rsa ? KOVA_KEY_RSA_1024 : KOVA_KEY_SHARED_SECRET,
                                     expiryText.c_str(), publicKey);
}

int32_t KeyService::ComposeRequest(uint8_t op, const std::string& account, const std::string& user,
                                   ClientRequest* request) {
  *request = ClientRequest{};
  request->op = op;
  if (!FreshNonce(request->nonce)) return KOVA_STATUS_INTERNAL;
  if (!CopyText(FormatUtc(NowSeconds()), request->timestamp, sizeof request->timestamp) ||
      !CopyText(account, request->accountName, sizeof request->accountName) ||
      !CopyText(user, request->userName, sizeof request->userName)) {
    return KOVA_STATUS_BAD_REQUEST;
  }
  // Signing comes last because the signature is made over the request as it stands.
  return library_.ServerSign(request);
}

int32_t KeyService::StoreUserKey(const std::string& account, const std::string& user,
                                 const std::vector<uint8_t>& key) {
  KeyBuffer buffer{};
  // Checked before the copy, which would otherwise run past buffer.data.
  if (key.size() > sizeof buffer.data) return KOVA_STATUS_BAD_REQUEST;
  std::memcpy(buffer.data, key.data(), key.size());
  buffer.length = static_cast<int32_t>(key.size());
  return library_.ServerStoreUserKey(account.c_str(), user.c_str(), &buffer);
}

}  // namespace kova::example
