// Shared pieces of the OpenProject tests: replaced services, trace reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/open_project.h"
#include "api/open_project_trace.h"
#include "platform/platform.h"
#include "support/store_sandbox.h"

namespace kova::testing {

// Stands in for the services OpenProject calls, so tests can make a chosen step fail through
// shared static values. Install resets those values and registers the fakes; TraceReader then
// compares the trace lines written since its construction with the lines expected for a list of
// steps.
struct FakeServices {
  static inline bool genuine = true;
  static inline int32_t engineResult = 0;
  static inline int randomFailuresLeft = 0;
  static inline uint8_t nextRandom = 1;

  static bool HostFolder(std::string* folder) {
    *folder = "host-folder";
    return true;
  }
  static bool Genuine(const std::string& folder) { return genuine && folder == "host-folder"; }
  static int32_t Engine() { return engineResult; }
  static int32_t Random(uint8_t* out) {
    // Counts down, so a value of 1 fails one draw and lets the next succeed.
    if (randomFailuresLeft > 0) {
      --randomFailuresLeft;
      return 500;
    }
    // The sequence continues across calls: the first draw after Install gives 1 to 16, the second
    // 17 to 32.
    for (int i = 0; i < 16; ++i) out[i] = nextRandom++;
    return 0;
  }
  static void Install() {
    genuine = true;
    engineResult = 0;
    randomFailuresLeft = 0;
    nextRandom = 1;
    // Static because the address is handed over and used after Install returns.
    static const api::OpenProjectServices services = {&HostFolder, &Genuine, &Engine, &Random};
    api::SetOpenProjectServicesForTesting(&services);
  }
};

// The lines appended to the trace file since construction.
class TraceReader {
 public:
  // Remembers the file's length in bytes; path_ is declared before start_, so Read() already has
  // its path.
  TraceReader() : path_(api::OpenTraceFilePath()), start_(Read().size()) {}
  std::vector<std::string> NewLines() const {
    std::string all = Read();
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = start_; i < all.size(); ++i) {
      if (all[i] == '\r') continue;
      if (all[i] == '\n') {
        // A line counts once its newline is there; an unfinished one is dropped.
        lines.push_back(line);
        line.clear();
      } else {
        line += all[i];
      }
    }
    return lines;
  }
  // The lines a run with these steps writes.
  static std::vector<std::string> Expected(const std::vector<std::string>& steps) {
    char directory[200];
    // Asks the platform in force now, so call it under the same one as the run.
    std::string cwd = platform::CurrentPlatform().CurrentDirectory(directory, sizeof directory)
                          ? directory
                          : "(current directory unavailable)";
    std::vector<std::string> lines;
    for (const std::string& step : steps) lines.push_back("x86: " + cwd + ", " + step);
    return lines;
  }

 private:
  std::string Read() const {
    std::string text;
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    // A trace file that does not exist yet reads as empty, which makes the start 0.
    if (file == nullptr) return text;
    int c;
    while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }
  std::string path_;
  size_t start_;
};

inline const std::vector<std::string> kCreatedSteps = {"Start",      "Test Genuinity", "FxISO_Init",
                                                       "Read files", "Create files",   "OpenProject Ok"};
inline const std::vector<std::string> kLoadedSteps = {"Start", "Test Genuinity", "FxISO_Init", "Read files",
                                                      "OpenProject Ok"};

}  // namespace kova::testing
