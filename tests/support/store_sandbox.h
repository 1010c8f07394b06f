// Isolates a test's store. Natively the XDG folders and the trace file point
// into a fresh temporary folder; under Windows (Wine) the real roaming
// application-data folder is used with a unique project name, and every file
// of that project is removed at the end.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "project/project_state.h"
#include "project/project_switch.h"

namespace kova::testing {

// Sets an environment variable on both targets (putenv keeps the pointer).
inline void SetEnv(const std::string& name, const std::string& value) {
  static std::deque<std::string> storage;
  storage.push_back(name + "=" + value);
  putenv(storage.back().data());
}

inline std::string RandomHex(size_t bytes, const char* prefix = "") {
  static const char kDigits[] = "0123456789abcdef";
  std::vector<uint8_t> raw(bytes);
  if (!platform::OsRandomBytes(raw.data(), raw.size())) raw.assign(bytes, 0);
  std::string text(prefix);
  for (uint8_t b : raw) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

inline bool IsNative() { return platform::CurrentPlatform().PathSeparator() == '/'; }

// Returns the process-wide project to its state at load: empty tables, no
// name, no open project, no project lock held, no unload handler.
inline void ResetProjectForTesting() {
  project::ProjectState fresh;
  project::Project().Swap(fresh);
  project::projectOpen = 0;
  project::OpenProjectLock().Release();
  platform::SetUnloadHandler(nullptr);
}

class StoreSandbox {
 public:
  StoreSandbox() {
    projectName = RandomHex(8, "t");
    root = std::filesystem::temp_directory_path() / RandomHex(8, "kova-test-");
    std::filesystem::create_directories(root);
    if (IsNative()) {
      SetEnv("XDG_CONFIG_HOME", (root / "config").string());
      SetEnv("XDG_DATA_HOME", (root / "data").string());
      SetEnv("XDG_STATE_HOME", (root / "state").string());
      SetEnv("KOVA_TRACE_FILE", (root / "trace.txt").string());
    }
    std::string base;
    if (platform::CurrentPlatform().AppDataFolder(&base)) {
      storeFolder = base + platform::CurrentPlatform().PathSeparator() + "KOVA";
    }
  }

  ~StoreSandbox() {
    for (const std::string& file : StoreFiles()) std::remove(file.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  StoreSandbox(const StoreSandbox&) = delete;
  StoreSandbox& operator=(const StoreSandbox&) = delete;

  std::string PathOf(const std::string& extension) const {
    return storeFolder + platform::CurrentPlatform().PathSeparator() + projectName + extension;
  }

  // Every file of this project in the store folder (moved-aside and
  // temporary files included), sorted by name.
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    if (storeFolder.empty() || !std::filesystem::is_directory(storeFolder, error)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(storeFolder, error)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(projectName + ".", 0) == 0) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // File names (without folder) of StoreFiles().
  std::vector<std::string> StoreFileNames() const {
    std::vector<std::string> names;
    for (const std::string& file : StoreFiles()) names.push_back(std::filesystem::path(file).filename().string());
    return names;
  }

  std::string projectName;
  std::filesystem::path root;
  std::string storeFolder;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace kova::testing
