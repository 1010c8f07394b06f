/*
 * Keeps one record per process of the language and the last grab, and writes it out as text when a
 * status folder is given. Both recording functions change the shared record first and then rewrite
 * the whole file, so the grab count goes on even while no folder is set. File errors are dropped
 * silently. Nothing here takes a lock, so callers must not overlap.
 */
#include "drivers/fxisoscan/driver_status.h"

#include <cstdio>

#include "drivers/fxisoscan/driver_os.h"

namespace fxisoscan {
namespace {

struct Status {
  int32_t language = -1;
  uint32_t grabs = 0;
  std::string prompt, origin;
  int32_t mode = 0, minimumQuality = 0, result = -1, quality = 0;
};

Status& TheStatus() {
  static Status status;
  return status;
}

std::string Escape(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* c = text; *c; ++c) {
    // The backslash is doubled so that a typed backslash and n stay distinct from a real line
    // break, which becomes a single backslash and n.
    if (*c == '\\') out += "\\\\";
    else if (*c == '\n') out += "\\n";
    else if (*c == '\r') out += "\\r";
    else out += *c;
  }
  return out;
}

std::string PathIn(const std::string& dir, const char* name) { return dir + PathSeparator() + name; }

void WriteStatus(const std::string& dir) {
  if (dir.empty()) return;
  const Status& s = TheStatus();
  // Written beside and renamed over, so a reader never sees half a file.
  const std::string path = PathIn(dir, "fxISOscan-status.txt"), temp = path + ".tmp";
  std::FILE* file = std::fopen(temp.c_str(), "w");
  if (file == nullptr) return;
  std::fprintf(file, "language = %d\ngrabs = %u\nprompt = %s\nmode = %d\nminimum_quality = %d\nresult = %d\n"
               "quality = %d\norigin = %s\n",
               s.language, s.grabs, s.prompt.c_str(), s.mode, s.minimumQuality, s.result, s.quality,
               s.origin.c_str());
  // A failed close can mean that buffered text never reached the disk, so the previous status file
  // is left in place.
  if (std::fclose(file) != 0) return;
  std::remove(path.c_str());  // rename does not replace on every system
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace

void RecordLanguage(const std::string& statusDir, int32_t language) {
  TheStatus().language = language;
  WriteStatus(statusDir);
}

void RecordGrab(const std::string& statusDir, const char* prompt, int32_t mode, int32_t minimumQuality,
                int32_t result, int32_t quality, const std::string& origin) {
  Status& s = TheStatus();
  ++s.grabs;
  s.prompt = Escape(prompt);
  s.mode = mode, s.minimumQuality = minimumQuality, s.result = result, s.quality = quality, s.origin = origin;
  WriteStatus(statusDir);
  // Without this return the log path would be just a separator and the file name, a file in the
  // root folder.
  if (statusDir.empty()) return;
  if (std::FILE* log = std::fopen(PathIn(statusDir, "fxISOscan-prompts.txt").c_str(), "a")) {
    std::fprintf(log, "%s\n", s.prompt.c_str());
    std::fclose(log);
  }
}

}  // namespace fxisoscan
