// The POSIX platform: XDG folders, '/' paths, fsync-then-rename replacement
// and the library's own data protection.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/posix/data_protection_posix.h"
#include "platform/posix/posix_paths.h"
#include "platform/random_suffix.h"

namespace kova::platform {
namespace {

using posix::FolderOf;
using posix::SyncFolder;

// Renames from to to without ever replacing an existing name (link() refuses
// one). false with errno EEXIST when to exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

class PosixPlatform final : public Platform {
 public:
  bool Protect(const uint8_t* data, size_t length, const uint8_t entropy[16],
               std::vector<uint8_t>* blob) override {
    return posix::ProtectForUser(data, length, entropy, blob);
  }
  bool Unprotect(const uint8_t* blob, size_t length, const uint8_t entropy[16],
                 std::vector<uint8_t>* plain) override {
    return posix::UnprotectForUser(blob, length, entropy, plain);
  }

  bool AppDataFolder(std::string* folder) override {
    if (folder == nullptr) return false;
    std::string data = posix::XdgFolder("XDG_DATA_HOME", ".local/share");
    // Like the Windows query with its create flag: the folder exists afterwards.
    if (data.empty() || !posix::MakeFolders(data)) return false;
    *folder = data;
    return true;
  }

  bool CreateFolder(const std::string& path) override {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat info;
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  char PathSeparator() const override { return '/'; }

  FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>* content) override {
    if (content == nullptr) return FileRead::kUnreadable;
    content->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kUnreadable;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return FileRead::kUnreadable;
    }
    if (info.st_size == 0) {
      close(fd);
      return FileRead::kEmpty;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t have = 0;
    while (have < bytes.size()) {
      ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    close(fd);
    if (have != bytes.size()) return FileRead::kUnreadable;
    *content = std::move(bytes);
    return FileRead::kOk;
  }

  bool ReplaceFile(const std::string& path, const uint8_t* data, size_t length) override {
    if (data == nullptr && length > 0) return false;
    using posix::ReplaceStep;
    using posix::ReplaceStepFails;
    std::string temporary = path + ".tmp-" + RandomSuffix();
    if (ReplaceStepFails(ReplaceStep::kCreate, path)) return false;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ReplaceStepFails(ReplaceStep::kWrite, path) ? (posix::WriteAll(fd, data, length / 2), false)
                                                          : posix::WriteAll(fd, data, length);
    ok = ok && !ReplaceStepFails(ReplaceStep::kFlush, path) && fsync(fd) == 0;
    ok = close(fd) == 0 && !ReplaceStepFails(ReplaceStep::kClose, path) && ok;
    if (!ok || ReplaceStepFails(ReplaceStep::kRename, path) || rename(temporary.c_str(), path.c_str()) != 0) {
      unlink(temporary.c_str());
      return false;
    }
    // The new content is in place, whole; without the folder sync it may not
    // survive a crash, so the caller is told the write is not done.
    return SyncFolder(FolderOf(path));
  }

  bool MoveAside(const std::string& path, std::string* newPath) override {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string candidate = path + ".aside-" + RandomSuffix();
      if (!RenameNoReplace(path, candidate)) {
        if (errno == EEXIST) continue;
        return false;
      }
      // The file has moved: the caller must learn its new name, synced or not.
      (void)SyncFolder(FolderOf(path));
      if (newPath != nullptr) *newPath = candidate;
      return true;
    }
    return false;
  }

  bool MoveBack(const std::string& from, const std::string& to) override {
    if (!RenameNoReplace(from, to)) return false;
    (void)SyncFolder(FolderOf(to));
    return true;
  }

  bool RemoveFile(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return errno == ENOENT;
    (void)SyncFolder(FolderOf(path));
    return true;
  }

  bool FileExists(const std::string& path) override {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  bool ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    if (names == nullptr) return false;
    names->clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    closedir(dir);
    return true;
  }

  LockOutcome LockExclusive(const std::string& path, LockHandle* handle) override {
    if (handle == nullptr) return LockOutcome::kFailed;
    *handle = kNoLock;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return LockOutcome::kFailed;
    // flock belongs to this open file: a second open of the same file, in
    // this process or another, cannot take it while this one holds it.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const bool busy = errno == EWOULDBLOCK;
      close(fd);
      return busy ? LockOutcome::kInUse : LockOutcome::kFailed;
    }
    *handle = fd;
    return LockOutcome::kLocked;
  }

  void Unlock(LockHandle handle) override {
    if (handle == kNoLock) return;
    // Closing the descriptor releases the lock.
    close(static_cast<int>(handle));
  }

  bool CurrentDirectory(char* buffer, size_t size) override {
    if (buffer == nullptr || size == 0) return false;
    if (getcwd(buffer, size) != nullptr) return true;
    buffer[0] = '\0';
    return false;
  }

  // No message box here: the caption and the text go to standard error, one
  // line each, so a host sees what a Windows user would.
  void ShowMessage(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s\n%s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  }
};

}  // namespace

Platform& RealPlatform() {
  // In static storage, not on the heap: nothing of it stays behind when
  // the library is unmapped, and it is never destroyed.
  alignas(PosixPlatform) static unsigned char storage[sizeof(PosixPlatform)];
  static Platform* real = ::new (static_cast<void*>(storage)) PosixPlatform();
  return *real;
}

}  // namespace kova::platform
