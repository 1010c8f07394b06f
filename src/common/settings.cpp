// Interim: environment variables only. The settings file beside the library
// comes with the platform layer's module folder.
#include "common/settings.h"

#include <cctype>
#include <cstdlib>

namespace kova {

std::string GetSetting(std::string_view key, std::string_view fallback) {
  std::string name = "KOVA_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* value = std::getenv(name.c_str())) return value;
  return std::string(fallback);
}

void ReloadSettingsForTesting() {}

}  // namespace kova
