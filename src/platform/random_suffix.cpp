/*
 * Turns six random bytes into a file name suffix; two padded digits per byte keep it at 12
 * characters, so 0a becomes "0a", not "a".
 */
#include "platform/random_suffix.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace kova::platform {

std::string RandomSuffix() {
  uint8_t bytes[6] = {};
  if (!OsRandomBytes(bytes, sizeof bytes)) std::memset(bytes, 0, sizeof bytes);
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

}  // namespace kova::platform
