// Hexadecimal text for the byte fields of the HTTP API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova::example {

std::string ToHex(const uint8_t* bytes, size_t length);
inline std::string ToHex(const std::vector<uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Lower- or upper-case digits, an even count, at most maxBytes bytes; false
// for anything else (bytes is then left empty).
bool FromHex(const std::string& text, size_t maxBytes, std::vector<uint8_t>* bytes);

}  // namespace kova::example
