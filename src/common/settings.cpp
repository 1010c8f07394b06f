// Installation settings: "key = value" lines in kova.conf beside the library,
// read once; KOVA_<KEY> in the environment overrides a key.
#include "common/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/never_destroyed.h"

namespace kova {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool (*settingsFolder)(std::string* path) = nullptr;

std::string SettingsFilePath() {
  std::string folder;
  if (settingsFolder == nullptr || !settingsFolder(&folder) || folder.empty()) return {};
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + "kova.conf";
}

// Lines are "key = value"; blank lines and lines starting with '#' are
// skipped, as is anything without '='. Keys are case-insensitive.
std::map<std::string, std::string> ReadSettingsFile(const std::string& path) {
  std::map<std::string, std::string> values;
  if (path.empty()) return values;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return values;
  std::string line;
  for (int c = std::fgetc(file);; c = std::fgetc(file)) {
    if (c != EOF && c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    std::string trimmed = Trim(line);
    line.clear();
    size_t equals = trimmed.find('=');
    if (!trimmed.empty() && trimmed[0] != '#' && equals != std::string::npos) {
      std::string key = Lower(Trim(trimmed.substr(0, equals)));
      if (!key.empty()) values[key] = Trim(trimmed.substr(equals + 1));
    }
    if (c == EOF) break;
  }
  std::fclose(file);
  return values;
}

struct SettingsCache {
  bool loaded = false;
  std::string fileOverride;
  std::map<std::string, std::string> fileValues;
};

SettingsCache& Cache() {
  // Never destroyed: the unload handler may still ask for a setting.
  static NeverDestroyed<SettingsCache> cache;
  return cache.get();
}

}  // namespace

std::string GetSetting(std::string_view key, std::string_view fallback) {
  std::string name = "KOVA_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty variable counts as unset, as it does on Windows.
  const char* value = std::getenv(name.c_str());
  if (value != nullptr && value[0] != '\0') return value;
  SettingsCache& cache = Cache();
  if (!cache.loaded) {
    cache.fileValues = ReadSettingsFile(cache.fileOverride.empty() ? SettingsFilePath() : cache.fileOverride);
    cache.loaded = true;
  }
  auto found = cache.fileValues.find(Lower(key));
  if (found != cache.fileValues.end()) return found->second;
  return std::string(fallback);
}

void ReleaseSettings() {
  SettingsCache& cache = Cache();
  cache.loaded = false;
  std::map<std::string, std::string>().swap(cache.fileValues);
  std::string().swap(cache.fileOverride);
}

void ReloadSettingsForTesting() {
  Cache().loaded = false;
  Cache().fileValues.clear();
}

}  // namespace kova

namespace kova {

void SetSettingsFolderSource(bool (*folder)(std::string* path)) {
  ReloadSettingsForTesting();
  settingsFolder = folder;
}

void SetSettingsFileForTesting(const std::string& path) {
  ReloadSettingsForTesting();
  Cache().fileOverride = path;
}

}  // namespace kova
