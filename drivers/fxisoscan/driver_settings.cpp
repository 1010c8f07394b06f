/*
 * Builds a Settings value in layers: the defaults, then the lines of a configuration file, then
 * environment variables, which win over the file. ReadSettings loads the file into a map, looks up
 * every key through one lambda and hands the text to small parsers. The parsers write their output
 * only on success, so a missing or malformed value leaves the default standing. Nothing is cached:
 * each call reads the file and the environment afresh.
 */
#include "drivers/fxisoscan/driver_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "drivers/fxisoscan/driver_os.h"

namespace fxisoscan {
namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::map<std::string, std::string> ReadFile(const std::string& path) {
  std::map<std::string, std::string> values;
  std::FILE* file = std::fopen(path.c_str(), "r");
  // A file that cannot be opened counts as one without settings, so the defaults and the
  // environment still apply.
  if (file == nullptr) return values;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    // Split at the first '=', so a value may contain more of them; a repeated key keeps its last
    // value.
    values[Trim(text.substr(0, eq))] = Trim(text.substr(eq + 1));
  }
  std::fclose(file);
  return values;
}

bool ParseInt(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, as strtol leaves end on the terminator there too; "12x" stops
  // at the x and is refused.
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  if (text == "1" || text == "yes" || text == "true") return *out = true, true;
  if (text == "0" || text == "no" || text == "false") return *out = false, true;
  return false;
}

bool ParseSerial(const std::string& text, uint8_t out[16]) {
  if (text.size() != 32) return false;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      // Two digits make a byte, high one first: "BA" gives 11, then 11 * 16 + 10 = 186.
      value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  // Copied only once all 32 digits have passed, so a bad serial never half-overwrites the default.
  for (int i = 0; i < 16; ++i) out[i] = bytes[i];
  return true;
}

}  // namespace

Settings ReadSettings() {
  std::string path;
  if (const char* named = std::getenv("FXISOSCAN_CONFIG")) {
    path = named;
  } else {
    const std::string folder = DriverFolder();
    if (!folder.empty()) path = folder + PathSeparator() + "fxISOscan.conf";
  }
  std::map<std::string, std::string> values;
  if (!path.empty()) values = ReadFile(path);
  auto get = [&](const char* key) -> std::string {
    std::string name = "FXISOSCAN_";
    for (const char* c = key; *c; ++c) name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    // A variable that is set but empty still hides the file's value.
    if (const char* env = std::getenv(name.c_str())) return Trim(env);
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };

  Settings s;
  ParseSerial(kDefaultSerial, s.serial);
  if (std::string v = get("source"); !v.empty()) s.source = v;
  ParseInt(get("capture_timeout_ms"), 0, 600000, &s.captureTimeoutMs);
  ParseInt(get("spool_poll_ms"), 1, 10000, &s.spoolPollMs);
  ParseSerial(get("serial"), s.serial);
  ParseBool(get("unplugged"), &s.unplugged);
  ParseBool(get("random_fails"), &s.randomFails);
  s.statusDir = get("status_dir");
  return s;
}

}  // namespace fxisoscan
