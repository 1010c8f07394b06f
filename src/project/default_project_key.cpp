/*
 * Turns the default_project_key setting into 16 key bytes: an empty setting yields the build
 * constant, any other text must pass the strict hexadecimal parser.
 */
#include "project/default_project_key.h"

#include <cstring>

#include "common/settings.h"
#include "config/build_config.h"
#include "crypto/secure_wipe.h"

namespace kova::project {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseProjectKey(const std::string& text, uint8_t key[16]) {
  if (text.size() != 32) return false;
  uint8_t parsed[16] = {};
  bool valid = true;
  // Stops at the first bad pair; "1f" gives 1 and 15, so 1 << 4 | 15 is 31.
  for (int i = 0; i < 16 && valid; ++i) {
    int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    if (valid) parsed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  // The caller's key stays untouched unless all 32 digits were valid.
  if (valid) std::memcpy(key, parsed, 16);
  crypto::SecureWipeObject(parsed);
  return valid;
}

bool DefaultProjectKey(uint8_t key[16]) {
  std::string value = GetSetting("default_project_key");
  if (value.empty()) {
    std::memcpy(key, build::kDefaultProjectKey, 16);
    return true;
  }
  return ParseProjectKey(value, key);
}

}  // namespace kova::project
