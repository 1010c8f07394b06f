/*
 * Finds the user's base folders, creates folder chains and does the durable parts of file writing.
 * XdgFolder only computes a path; MakeFolders has to run before anything is stored there. Two
 * function pointers, null by default, let tests replace the folder sync and make single
 * replacement steps fail. They are plain shared variables without a lock, so set them while no
 * other thread is writing files.
 */
#include "platform/posix/posix_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kova::platform::posix {
namespace {

int (*folderSync)(const std::string& folder) = nullptr;
bool (*replaceStepFault)(ReplaceStep step, const std::string& path) = nullptr;

// Returns fsync's result and carries its errno past close, because SyncFolder reads errno to
// recognise EINVAL.
int RealFolderSync(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = fsync(fd);
  int error = errno;
  close(fd);
  errno = error;
  return result;
}

}  // namespace

std::string XdgFolder(const char* variable, const char* homeRelativeFallback) {
  const char* value = std::getenv(variable);
  // The XDG rules say relative values are invalid and must be ignored.
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  // Without a usable HOME the password database entry of the real user id supplies the home
  // folder.
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
    home = entry->pw_dir;
  }
  std::string folder = home;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + homeRelativeFallback;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Each slash after the first character, and the end, closes a prefix: /a/b creates /a, then
  // /a/b.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the last word is left to
  // stat.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure; otherwise the loop could go on forever.
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool SyncFolder(const std::string& folder) {
  // Clears an old EINVAL, which would otherwise turn a failure that sets no errno into success.
  errno = 0;
  int result = folderSync != nullptr ? folderSync(folder) : RealFolderSync(folder);
  return result == 0 || errno == EINVAL;
}

void SetFolderSyncForTesting(int (*sync)(const std::string& folder)) { folderSync = sync; }

void SetReplaceStepFaultForTesting(bool (*fails)(ReplaceStep step, const std::string& path)) {
  replaceStepFault = fails;
}

bool ReplaceStepFails(ReplaceStep step, const std::string& path) {
  return replaceStepFault != nullptr && replaceStepFault(step, path);
}

}  // namespace kova::platform::posix
