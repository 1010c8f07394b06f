// Libraries on POSIX: dlopen with a full path only, so the search path
// (LD_LIBRARY_PATH, rpath, the system folders) is never consulted.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/library.h"

namespace kova::platform {

// Reads the link /proc/self/exe and keeps what stands before its last slash: /usr/bin/host gives
// /usr/bin, and /host gives /.
bool HostExecutableFolder(std::string* folder) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long name without an error and adds no terminator, so a full buffer counts as
  // a cut name.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return false;
  std::string path(buffer.data(), static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return true;
}

LibraryHandle LoadLibraryByPath(const std::string& path) {
  // A name without a slash would make dlopen search; refuse it.
  if (path.empty() || path[0] != '/') return nullptr;
  // RTLD_NOW makes a library with unresolved functions fail here instead of at its first call;
  // RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Reads the whole file, lets judge decide on the bytes and only then calls dlopen. *library stays
// null unless the result is kLoaded.
CheckedLoad LoadCheckedLibrary(const std::string& path,
                               const std::function<bool(const uint8_t*, size_t)>& judge, LibraryHandle* library) {
  *library = nullptr;
  if (path.empty() || path[0] != '/') return CheckedLoad::kLoadFailed;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? CheckedLoad::kMissing : CheckedLoad::kRefused;
  struct stat judged {};
  std::vector<uint8_t> bytes;
  bool read_whole = fstat(fd, &judged) == 0 && S_ISREG(judged.st_mode);
  if (read_whole) {
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) read_whole = false;
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }
  // The outcome follows the progress: kRefused until judge accepts the bytes, then kLoadFailed
  // until the loaded object has passed the comparison below.
  CheckedLoad outcome = CheckedLoad::kRefused;
  if (read_whole && judge(bytes.data(), bytes.size())) {
    outcome = CheckedLoad::kLoadFailed;
    LibraryHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The object loaded must be the file judged: same name, and the name
    // still leads to the inode that was read.
    struct stat now {};
    link_map* map = nullptr;
    // fd is still open here, so the inode number cannot have passed to a new file. The l_name test
    // turns away an object that was loaded under another name.
    if (handle != nullptr && stat(path.c_str(), &now) == 0 && now.st_dev == judged.st_dev &&
        now.st_ino == judged.st_ino && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        map->l_name != nullptr && std::strcmp(map->l_name, path.c_str()) == 0) {
      *library = handle;
      outcome = CheckedLoad::kLoaded;
    } else if (handle != nullptr) {
      // Gives back the reference dlopen took, since the caller gets no handle to close.
      dlclose(handle);
    }
  }
  close(fd);
  return outcome;
}

void* FindFunction(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

const char* DriverFileName() { return "libfxISOscan.so"; }

std::string PathInFolder(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace kova::platform
