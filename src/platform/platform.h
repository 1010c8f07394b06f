// The platform layer: the few operating-system services the library needs,
// behind one interface (leveldb's Env is the model). platform_posix
// (Linux) or platform_win32 (Windows) is compiled in, chosen at build time;
// nothing above this layer tests _WIN32.
//
// Store code reaches the file system and data protection only through
// CurrentPlatform(), so tests can swap in a wrapper that injects faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_random.h"

namespace kova::platform {

// ReplaceFile and MoveAside name their own files after the path with a
// suffix (".tmp-" or ".aside-" and 12 hex digits); a path that is to be
// replaced or moved aside needs room for the longest of them.
inline constexpr size_t kTemporarySuffixLength = 5 + 12;
inline constexpr size_t kAsideSuffixLength = 7 + 12;
inline constexpr size_t kLongestAddedSuffix = kAsideSuffixLength;

// A lock held on a lock file: a file descriptor natively, a HANDLE on Windows.
using LockHandle = intptr_t;
inline constexpr LockHandle kNoLock = -1;

enum class LockOutcome {
  kLocked,
  kInUse,   // another process (or another handle of this one) holds it
  kFailed,  // the lock file cannot be opened or created
};

enum class FileRead {
  kOk,
  kMissing,     // no such file
  kEmpty,       // the file exists and holds no byte
  kUnreadable,  // exists but cannot be opened or read (sharing violation, lock, I/O error)
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Data protection for the current user with a 16-byte entropy (DPAPI on
  // Windows). Unprotect fails for a wrong entropy, another user or a damaged
  // blob. Protect needs at least one byte of data (DPAPI refuses none).
  [[nodiscard]] virtual bool Protect(const uint8_t* data, size_t length, const uint8_t entropy[16],
                                     std::vector<uint8_t>* blob) = 0;
  [[nodiscard]] virtual bool Unprotect(const uint8_t* blob, size_t length, const uint8_t entropy[16],
                                       std::vector<uint8_t>* plain) = 0;

  // The current user's roaming application-data folder.
  [[nodiscard]] virtual bool AppDataFolder(std::string* folder) = 0;
  // Creates a folder; true when it exists afterwards.
  [[nodiscard]] virtual bool CreateFolder(const std::string& path) = 0;
  virtual char PathSeparator() const = 0;

  [[nodiscard]] virtual FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>* content) = 0;
  // Writes a temporary file beside path, flushes it and moves it over path
  // atomically: path holds either its old or its new content, never a part.
  [[nodiscard]] virtual bool ReplaceFile(const std::string& path, const uint8_t* data, size_t length) = 0;
  // Renames an existing file to a new, unique name in the same folder.
  [[nodiscard]] virtual bool MoveAside(const std::string& path, std::string* newPath) = 0;
  // Gives a file moved aside its name back: renames from to to, never over
  // an existing file.
  [[nodiscard]] virtual bool MoveBack(const std::string& from, const std::string& to) = 0;
  // Removes a file; true when no file is at path afterwards.
  [[nodiscard]] virtual bool RemoveFile(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // The names (without folder) of the entries of a folder; false when it
  // cannot be read.
  [[nodiscard]] virtual bool ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;

  // Takes an exclusive lock on the file at path, created when missing,
  // without waiting (flock natively, LockFileEx on Windows). The lock lasts
  // until Unlock or the end of the process, however it ends.
  [[nodiscard]] virtual LockOutcome LockExclusive(const std::string& path, LockHandle* handle) = 0;
  virtual void Unlock(LockHandle handle) = 0;

  // The process's current directory into buffer (NUL-terminated); false when
  // it does not fit.
  [[nodiscard]] virtual bool CurrentDirectory(char* buffer, size_t size) = 0;
  // A message box without owner and with an OK button (type 0); returns when
  // it is closed. On POSIX the caption and the text go to standard error,
  // one line each.
  virtual void ShowMessage(const char* text, const char* caption) = 0;
};

// The full path of the module that holds this code: the library itself (a
// test program when the code is linked into one). False when it cannot be
// determined or does not fit the system's path buffer.
[[nodiscard]] bool ModulePath(std::string* path);

// The file OpenProject appends its trace lines to: "C:\\DEBUG.txt" on
// Windows; elsewhere `configured` (the caller's installation setting
// trace_file) when it is not empty, else DEBUG.txt in the KOVA folder of the
// user's state folder ($XDG_STATE_HOME or ~/.local/state), created here.
// Empty when no file can be named.
std::string TraceFilePath(const std::string& configured);

// Runs `handler` once when the library is unloaded from the process: a
// library destructor elsewhere (at dlclose or process exit), the
// process-detach notification of FreeLibrary on Windows, where it runs under
// the loader lock and must not load a library. Windows process termination
// does not run it (the data-protection provider is gone by then).
void SetUnloadHandler(void (*handler)());

// The platform in use: the real one unless a test installed another.
Platform& CurrentPlatform();
// Installs `platform` (nullptr: the real one) and returns the previous one.
Platform* SetPlatformForTesting(Platform* platform);

// Forwards every call to a target; tests derive from it to change one call.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform* target) : target_(target) {}
  bool Protect(const uint8_t* d, size_t n, const uint8_t e[16], std::vector<uint8_t>* b) override {
    return target_->Protect(d, n, e, b);
  }
  bool Unprotect(const uint8_t* b, size_t n, const uint8_t e[16], std::vector<uint8_t>* p) override {
    return target_->Unprotect(b, n, e, p);
  }
  bool AppDataFolder(std::string* f) override { return target_->AppDataFolder(f); }
  bool CreateFolder(const std::string& p) override { return target_->CreateFolder(p); }
  char PathSeparator() const override { return target_->PathSeparator(); }
  FileRead ReadWholeFile(const std::string& p, std::vector<uint8_t>* c) override {
    return target_->ReadWholeFile(p, c);
  }
  bool ReplaceFile(const std::string& p, const uint8_t* d, size_t n) override {
    return target_->ReplaceFile(p, d, n);
  }
  bool MoveAside(const std::string& p, std::string* n) override { return target_->MoveAside(p, n); }
  bool MoveBack(const std::string& f, const std::string& t) override { return target_->MoveBack(f, t); }
  bool RemoveFile(const std::string& p) override { return target_->RemoveFile(p); }
  bool FileExists(const std::string& p) override { return target_->FileExists(p); }
  bool ListFolder(const std::string& f, std::vector<std::string>* n) override { return target_->ListFolder(f, n); }
  LockOutcome LockExclusive(const std::string& p, LockHandle* h) override { return target_->LockExclusive(p, h); }
  void Unlock(LockHandle h) override { target_->Unlock(h); }
  bool CurrentDirectory(char* b, size_t n) override { return target_->CurrentDirectory(b, n); }
  void ShowMessage(const char* t, const char* c) override { target_->ShowMessage(t, c); }

 protected:
  Platform* target() const { return target_; }

 private:
  Platform* target_;
};

}  // namespace kova::platform
