/*
 * Appends each step of opening a project to a text file, looking up path and directory anew per
 * line; an empty path turns the trace off.
 */
#include "api/open_project_trace.h"

#include <cstdio>
#include <string>

#include "common/settings.h"
#include "platform/platform.h"

namespace kova::api {

std::string OpenTraceFilePath() { return platform::TraceFilePath(GetSetting("trace_file")); }

void TraceOpenStep(const char* step) {
  std::string path = OpenTraceFilePath();
  if (path.empty()) return;
  char directory[200];
  // A directory that does not fit is not written cut short.
  if (!platform::CurrentPlatform().CurrentDirectory(directory, sizeof directory)) {
    std::snprintf(directory, sizeof directory, "%s", "(current directory unavailable)");
  }
  // Closing after each step keeps the lines so far if a later step crashes.
  std::FILE* file = std::fopen(path.c_str(), "at");
  if (file == nullptr) return;
  std::fprintf(file, "x86: %s, %s\n", directory, step);
  std::fclose(file);
}

}  // namespace kova::api
