/*
 * Writes each byte as two lower-case digits, high half first, and reads such pairs back. Decoding
 * collects its bytes in a separate vector and hands them over only after the last pair has been
 * read, so a bad digit halfway leaves no partial result.
 */
#include "common/hex.h"

namespace kova::example {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

bool FromHex(const std::string& text, size_t maxBytes, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // Checked before the reserve, which therefore never exceeds maxBytes; empty text passes and
  // gives no bytes.
  if (text.size() % 2 != 0 || text.size() / 2 > maxBytes) return false;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = DigitValue(text[i]), low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "a7" this is 10 * 16 + 7 = 167.
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace kova::example
