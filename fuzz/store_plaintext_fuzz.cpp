// The readers of the two store plaintexts on arbitrary bytes: they must
// never read past their input (an exactly sized buffer that AddressSanitizer
// guards), and what they accept must fit its fields and add up.
//
// The first input byte chooses the format: even .srv, odd .usr.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "project/store_plaintext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::vector<uint8_t> plain(data + 1, data + size);
  // One state for every input: building and wiping a fresh one (110 records
  // of key material) cost a thousand times what the readers do. The readers
  // set every record they read, so nothing carries over into a verdict.
  static kova::project::ProjectState& state = *new kova::project::ProjectState();
  bool server = (data[0] & 1) == 0;
  kova::project::PlaintextError error =
      server ? kova::project::ReadServerPlaintext(plain.data(), plain.size(), state)
             : kova::project::ReadUserPlaintext(plain.data(), plain.size(), state);
  if (error != kova::project::PlaintextError::kNone) return 0;
  if (server) {
    if (state.serverKeys.size() < state.serverKeyCount) std::abort();
    for (uint32_t i = 0; i < state.serverKeyCount; ++i) {
      const auto& record = *state.serverKeys[i];
      if (record.keyLength == 0 || record.keyLength > kova::project::kServerKeyField) std::abort();
      if (std::memchr(record.accountName, 0, sizeof record.accountName) == nullptr) std::abort();
    }
  } else {
    if (state.userKeys.size() < state.userKeyCount) std::abort();
    for (uint32_t i = 0; i < state.userKeyCount; ++i) {
      const auto& record = *state.userKeys[i];
      if (record.keyLength > kova::project::kUserKeyField) std::abort();
      if (std::memchr(record.userName, 0, sizeof record.userName) == nullptr) std::abort();
    }
  }
  return 0;
}
