/*
 * Takes the key text from one source, trims it and accepts it only if it decodes to exactly 16
 * bytes. A named file that cannot be read is an error, with no fallback to the environment. The
 * key is written on success only, and the messages name the source without quoting its content.
 */
#include "common/project_key.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/hex.h"

namespace kova::example {
namespace {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

bool ReadProjectKey(const std::string& keyFile, std::array<uint8_t, 16>* key, std::string* error) {
  std::string text;
  std::string origin;
  if (!keyFile.empty()) {
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) {
      *error = "cannot read the project key file " + keyFile;
      return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str().substr(0, 256);
    origin = "the project key file";
  } else {
    const char* value = std::getenv(kProjectKeyVariable);
    if (value == nullptr || *value == '\0') {
      *error = std::string("no project key: give --project-key-file or set ") + kProjectKeyVariable;
      return false;
    }
    text = value;
    origin = kProjectKeyVariable;
  }
  std::vector<uint8_t> bytes;
  // FromHex sets only an upper limit, so the size test is what refuses a shorter key: 30 digits
  // decode without error to 15 bytes.
  if (!FromHex(Trimmed(text), 16, &bytes) || bytes.size() != 16) {
    *error = origin + " must hold 32 hexadecimal digits";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), key->begin());
  return true;
}

}  // namespace kova::example
