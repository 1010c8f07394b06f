// Loads the driver built beside the test program, as the library does, and
// gives each test its own settings through FXISOSCAN_* variables and its own
// scratch folder (status file, spool, image files).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "drivers/fxisoscan/fxisoscan.h"
#include "platform/environment.h"
#include "platform/library.h"

namespace kova::testing {

// The driver's entry points as typed pointers, with no link-time dependency on it. All of them
// stay null when the library could not be loaded.
struct Driver {
  platform::LibraryHandle library = nullptr;
  FXISOSCAN_InitScanner_Fn init = nullptr;
  FXISOSCAN_ReleaseScanner_Fn release = nullptr;
  FXISOSCAN_GetActiveDeviceInfo_Fn deviceInfo = nullptr;
  FXISOSCAN_GetRandom_Fn random = nullptr;
  FXISOSCAN_SetLanguage_Fn setLanguage = nullptr;
  FXISOSCAN_GrabFingerprintSimple_Fn grab = nullptr;
  FXISOSCAN_GetLastImageNormal_Fn lastImage = nullptr;
};

// Loads on the first call and keeps the result, including a failed one, for the rest of the
// program. The library is not closed here, so state inside the driver carries over from test to
// test.
inline const Driver& TheDriver() {
  static Driver d = [] {
    Driver x;
    std::string folder;
    if (!platform::HostExecutableFolder(&folder)) return x;
    x.library = platform::LoadLibraryByPath(platform::PathInFolder(folder, platform::DriverFileName()));
    if (x.library == nullptr) return x;
    // Looks up exported names as text, so each name must be paired with the matching function type
    // in the casts below.
    auto get = [&](const char* name) { return platform::FindFunction(x.library, name); };
    x.init = reinterpret_cast<FXISOSCAN_InitScanner_Fn>(get("FXISOSCAN_InitScanner"));
    x.release = reinterpret_cast<FXISOSCAN_ReleaseScanner_Fn>(get("FXISOSCAN_ReleaseScanner"));
    x.deviceInfo = reinterpret_cast<FXISOSCAN_GetActiveDeviceInfo_Fn>(get("FXISOSCAN_GetActiveDeviceInfo"));
    x.random = reinterpret_cast<FXISOSCAN_GetRandom_Fn>(get("FXISOSCAN_GetRandom"));
    x.setLanguage = reinterpret_cast<FXISOSCAN_SetLanguage_Fn>(get("FXISOSCAN_SetLanguage"));
    x.grab = reinterpret_cast<FXISOSCAN_GrabFingerprintSimple_Fn>(get("FXISOSCAN_GrabFingerprintSimple"));
    x.lastImage = reinterpret_cast<FXISOSCAN_GetLastImageNormal_Fn>(get("FXISOSCAN_GetLastImageNormal"));
    return x;
  }();
  return d;
}

// A scratch folder, unique per test, removed afterwards.
inline std::filesystem::path MakeScratchFolder() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter separates folders made by one program within the same clock tick; the time
  // separates different runs.
  auto path = std::filesystem::temp_directory_path() /
              ("kova-driver-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path);
  return path;
}

// Reads "key = value" lines.
inline std::map<std::string, std::string> ReadKeyValues(const std::filesystem::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first separator, so "prompt = a = b" gives the value "a = b". Lines without
    // one are skipped, and a repeated key keeps its last value.
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// Settings of the driver for one test: every FXISOSCAN_* variable it uses is
// set here (the settings file beside the driver is bypassed) and cleared after.
class DriverSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder();
    Set("CONFIG", (scratch_ / "none.conf").string());
    Set("STATUS_DIR", scratch_.string());
    // Short, so that tests which expect no image finish quickly.
    Set("CAPTURE_TIMEOUT_MS", "150");
    Set("SPOOL_POLL_MS", "10");
    Set("UNPLUGGED", "0");
    Set("RANDOM_FAILS", "0");
    // A null value clears the variable, which leaves the driver with its default serial.
    Set("SERIAL", nullptr);
    Set("SOURCE", "synthetic:1");
  }
  void TearDown() override {
    // Released before the folder goes away. The pointer is null when the driver was not found, and
    // TearDown() runs even then.
    if (TheDriver().release) TheDriver().release();
    // A variable set by a test but absent from this list would leak into the tests that follow.
    for (const char* key : {"CONFIG", "STATUS_DIR", "CAPTURE_TIMEOUT_MS", "SPOOL_POLL_MS", "UNPLUGGED",
                            "RANDOM_FAILS", "SERIAL", "SOURCE"})
      Set(key, nullptr);
    std::error_code ec;
    // The overload with an error code does not throw, so a file that cannot be deleted does not
    // fail the test.
    std::filesystem::remove_all(scratch_, ec);
  }
  static void Set(const std::string& key, const char* value) {
    platform::SetEnvironmentValue(("FXISOSCAN_" + key).c_str(), value);
  }
  static void Set(const std::string& key, const std::string& value) { Set(key, value.c_str()); }

  // Reads the file anew on each call, so the result reflects the driver's latest write. A file
  // that does not exist gives an empty map.
  std::map<std::string, std::string> Status() const { return ReadKeyValues(scratch_ / "fxISOscan-status.txt"); }

  std::filesystem::path scratch_;
};

}  // namespace kova::testing
