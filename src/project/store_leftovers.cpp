/*
 * Clears away temporary files by listing the store folder once and deleting each entry whose name
 * is one of the project's three store file names plus the exact temporary suffix.
 */
#include "project/store_leftovers.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kova::project {
namespace {

// The name ReplaceFile gives the temporary file of `file` (a path's last part).
bool IsTemporaryOf(const std::string& candidate, const std::string& file) {
  // For "demo.srv" the prefix has 13 characters, so only names of exactly 25 go on to the hex
  // check; "demo2.srv.tmp-" names of another project fail on the prefix.
  const std::string prefix = file + ".tmp-";
  if (candidate.size() != prefix.size() + 12 || candidate.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < candidate.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(candidate[i]))) return false;
  }
  return true;
}

std::string LastPart(const std::string& path, char separator) {
  const size_t cut = path.find_last_of(separator);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int RemoveLeftoverTemporaryFiles(const StorePaths& paths) {
  platform::Platform& os = platform::CurrentPlatform();
  std::vector<std::string> names;
  // A folder that cannot be listed counts as nothing removed, not as an error.
  if (!os.ListFolder(paths.folder, &names)) return 0;
  const char separator = os.PathSeparator();
  int removed = 0;
  for (const std::string* path : {&paths.srv, &paths.usr, &paths.auth}) {
    const std::string file = LastPart(*path, separator);
    for (const std::string& name : names) {
      // A file that cannot be removed is skipped and left out of the count.
      if (IsTemporaryOf(name, file) && os.RemoveFile(paths.folder + separator + name)) ++removed;
    }
  }
  return removed;
}

}  // namespace kova::project
