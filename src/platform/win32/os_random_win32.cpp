/*
 * Fills a buffer from the system's preferred generator, in pieces because BCryptGenRandom takes a
 * ULONG length while size_t can be larger; one failed piece fails the call.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "platform/os_random.h"

namespace kova::platform {

bool OsRandomBytes(uint8_t* out, size_t length) {
  if (out == nullptr) return length == 0;
  while (length > 0) {
    ULONG chunk = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    out += chunk;
    length -= chunk;
  }
  return true;
}

}  // namespace kova::platform
