/*
 * Fills a buffer from getrandom, which may deliver fewer bytes than asked or be interrupted, so
 * the loop continues until length reaches zero.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/os_random.h"

namespace kova::platform {

bool OsRandomBytes(uint8_t* out, size_t length) {
  if (out == nullptr) return length == 0;
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace kova::platform
