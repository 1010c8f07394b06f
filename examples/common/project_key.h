// The 16-byte project key of a host. It never comes from the command line
// (where every user of the machine can read it): from a file named there,
// or from the environment variable KOVA_HOST_PROJECT_KEY. Either holds 32
// hexadecimal digits; surrounding blanks and line breaks are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kova::example {

constexpr const char* kProjectKeyVariable = "KOVA_HOST_PROJECT_KEY";

// keyFile empty: the environment variable. False with a message in error when
// neither gives a key of 32 hexadecimal digits.
bool ReadProjectKey(const std::string& keyFile, std::array<uint8_t, 16>* key, std::string* error);

}  // namespace kova::example
