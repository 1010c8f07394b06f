// The Windows platform: the system's own data protection, shell folders and
// atomic file replacement.
#include <windows.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/random_suffix.h"

namespace kova::platform {
namespace {

// CSIDL_APPDATA with CSIDL_FLAG_CREATE.
constexpr int kAppDataCreate = 0x801A;
// Stored in each protected blob as its readable description. Unprotect gets it back but does not
// compare it.
const wchar_t kDescription[] = L"Sentra Web Authenticator Data";

// SecureZeroMemory is not optimised away, as a memset just before freeing the memory could be.
void Wipe(void* area, size_t length) { SecureZeroMemory(area, length); }

// Owns a file handle.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  // Both values mean "no handle": CreateFileA reports failure with INVALID_HANDLE_VALUE, other
  // calls use null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes early so that the caller sees the result, which the destructor would drop. The handle
  // is cleared first, so the destructor does not close it again.
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// WriteFile takes a DWORD length, so large data goes out in pieces of at most 0x10000000 bytes
// (256 MiB): 600 MiB is written as 256, 256 and 88 if no write falls short.
bool WriteAll(HANDLE file, const uint8_t* data, size_t length) {
  while (length > 0) {
    DWORD chunk = length > 0x10000000u ? 0x10000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Has no fields, so calls share nothing through the object. An open lock belongs to the caller,
// who holds it as a LockHandle.
class Win32Platform final : public Platform {
 public:
  // Encrypts with CryptProtectData. The same 16 entropy bytes must be given to Unprotect, or the
  // blob cannot be opened. Empty input is refused.
  bool Protect(const uint8_t* data, size_t length, const uint8_t entropy[16],
               std::vector<uint8_t>* blob) override {
    if (blob == nullptr || entropy == nullptr || data == nullptr || length == 0) return false;
    // Keeps the cast to DWORD below from cutting the length.
    if (length > 0x7fffffffu) return false;
    DATA_BLOB in{static_cast<DWORD>(length), const_cast<BYTE*>(data)};
    DATA_BLOB optionalEntropy{16, const_cast<BYTE*>(entropy)};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, kDescription, &optionalEntropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
      return false;
    }
    // The system allocated the output, so it is copied into the vector and then released with
    // LocalFree.
    blob->assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
  }

  bool Unprotect(const uint8_t* blob, size_t length, const uint8_t entropy[16],
                 std::vector<uint8_t>* plain) override {
    if (plain == nullptr || entropy == nullptr || blob == nullptr || length > 0x7fffffffu) return false;
    DATA_BLOB in{static_cast<DWORD>(length), const_cast<BYTE*>(blob)};
    DATA_BLOB optionalEntropy{16, const_cast<BYTE*>(entropy)};
    DATA_BLOB out{0, nullptr};
    LPWSTR description = nullptr;
    if (!CryptUnprotectData(&in, &description, &optionalEntropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
      return false;
    }
    plain->assign(out.pbData, out.pbData + out.cbData);
    // The system's copy holds the plain data, so it is wiped before its memory is released. Wiping
    // the vector is left to the caller.
    Wipe(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (description != nullptr) LocalFree(description);
    return true;
  }

  bool AppDataFolder(std::string* folder) override {
    if (folder == nullptr) return false;
    char path[MAX_PATH] = {};
    // S_FALSE is a success code too, but stands for a folder that does not exist; hence the
    // comparison with S_OK.
    if (SHGetFolderPathA(nullptr, kAppDataCreate, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return false;
    *folder = path;
    return !folder->empty();
  }

  bool CreateFolder(const std::string& path) override {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    // An existing name may belong to a file, so only one with the directory attribute counts as
    // success.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  char PathSeparator() const override { return '\\'; }

  // content is cleared first and filled only on kOk, so no partial data reaches the caller.
  FileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>* content) override {
    if (content == nullptr) return FileRead::kUnreadable;
    content->clear();
    // Sharing for reading only: the open fails while another handle has write access, and that is
    // reported as kUnreadable.
    ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::kMissing
                                                                             : FileRead::kUnreadable;
    }
    LARGE_INTEGER size{};
    // The limit of 0x7fffffff bytes keeps each remaining count within the DWORD that ReadFile
    // takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7fffffff) {
      return FileRead::kUnreadable;
    }
    if (size.QuadPart == 0) return FileRead::kEmpty;
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t have = 0;
    while (have < bytes.size()) {
      DWORD got = 0;
      // Zero bytes before the expected size means the file ended early; this is an error, not a
      // shorter result.
      if (!ReadFile(file.get(), bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &got, nullptr) ||
          got == 0) {
        return FileRead::kUnreadable;
      }
      have += got;
    }
    *content = std::move(bytes);
    return FileRead::kOk;
  }

  // Writes a temporary file beside the target, flushes and closes it, then renames it over the old
  // one. Until the rename the old content stays untouched, and a failed write, flush, close or
  // rename deletes the temporary file.
  bool ReplaceFile(const std::string& path, const uint8_t* data, size_t length) override {
    if (data == nullptr && length > 0) return false;
    std::string temporary = path + ".tmp-" + RandomSuffix();
    {
      // CREATE_NEW fails when the name is taken. The inner block ends the handle's life before the
      // move, which the share mode of 0 would otherwise block.
      ScopedHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid()) return false;
      bool ok = WriteAll(file.get(), data, length) && FlushFileBuffers(file.get());
      // Close stands first so that it runs even after a failed write; an open file could not be
      // deleted below.
      ok = file.Close() && ok;
      if (!ok) {
        DeleteFileA(temporary.c_str());
        return false;
      }
    }
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DeleteFileA(temporary.c_str());
      return false;
    }
    return true;
  }

  // Renames path to a fresh name in the same folder. Only a name collision leads to another try,
  // up to eight, each with a new suffix; other errors end the call at once.
  bool MoveAside(const std::string& path, std::string* newPath) override {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string candidate = path + ".aside-" + RandomSuffix();
      // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
      if (MoveFileExA(path.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
        if (newPath != nullptr) *newPath = candidate;
        return true;
      }
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }

  bool MoveBack(const std::string& from, const std::string& to) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }

  // A file or folder path that is already missing counts as removed, so repeating the call does no
  // harm.
  bool RemoveFile(const std::string& path) override {
    if (DeleteFileA(path.c_str())) return true;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  // True for folders as well. An error while reading the attributes also gives false.
  bool FileExists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    if (names == nullptr) return false;
    names->clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // No match at all is a valid empty list; other errors, such as a missing folder, fail.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileA(search, &found));
    // FindNextFileA returns false both at the end and on an error. The code must be read before
    // FindClose, which may change it. After an error, names keeps the entries found so far.
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
  }

  // Creates the file if needed and locks its first byte without waiting. On success the open
  // handle becomes the LockHandle, which has to go to Unlock; on failure *handle stays kNoLock.
  LockOutcome LockExclusive(const std::string& path, LockHandle* handle) override {
    if (handle == nullptr) return LockOutcome::kFailed;
    *handle = kNoLock;
    // Full sharing lets a second caller open the file too, so that the byte lock decides who holds
    // it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_SHARING_VIOLATION ? LockOutcome::kInUse : LockOutcome::kFailed;
    }
    // The zeroed OVERLAPPED sets the start of the locked range to offset 0.
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockOutcome::kInUse : LockOutcome::kFailed;
    }
    *handle = reinterpret_cast<LockHandle>(file);
    return LockOutcome::kLocked;
  }

  void Unlock(LockHandle handle) override {
    if (handle == kNoLock) return;
    // Closing the handle releases the lock with it.
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  }


  bool CurrentDirectory(char* buffer, size_t size) override {
    if (buffer == nullptr || size == 0) return false;
    // For C:\work, 7 characters, a buffer of 8 succeeds with length 7; a buffer of 7 gets the
    // needed size 8 and fails.
    DWORD capacity = size > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(size);
    DWORD length = GetCurrentDirectoryA(capacity, buffer);
    // On success the length excludes the terminator; a result of capacity or
    // more is the size it would need.
    if (length == 0 || length >= capacity) {
      buffer[0] = '\0';
      return false;
    }
    return true;
  }

  // Blocks the calling thread until the user closes the box.
  void ShowMessage(const char* text, const char* caption) override {
    MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_OK);
  }
};

}  // namespace

Platform& RealPlatform() {
  // In static storage, not on the heap: nothing of it stays behind when
  // the library is unmapped, and it is never destroyed.
  alignas(Win32Platform) static unsigned char storage[sizeof(Win32Platform)];
  // The static initialiser constructs the object on the first call; later calls return the same
  // one.
  static Platform* real = ::new (static_cast<void*>(storage)) Win32Platform();
  return *real;
}

}  // namespace kova::platform
