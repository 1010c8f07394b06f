// XDG base folders and small file helpers shared by the POSIX platform files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kova::platform::posix {

// $<variable> when it is an absolute path, else $HOME/<fallback>. Empty when
// neither can be found.
std::string XdgFolder(const char* variable, const char* homeRelativeFallback);

// Creates every missing folder of path with mode 0700. True when path is a
// folder afterwards.
bool MakeFolders(const std::string& path);

// The folder part of path ("." without one).
std::string FolderOf(const std::string& path);

// Writes all of data to fd, going on after interrupted or short writes.
bool WriteAll(int fd, const uint8_t* data, size_t length);

// Makes the names created, renamed or removed in folder durable (fsync of
// the folder). False when it cannot be opened or synced; a file system that
// cannot sync folders at all (EINVAL) counts as synced.
bool SyncFolder(const std::string& folder);

// Replaces SyncFolder's system call for tests (nullptr: the real one). The
// replacement gets the folder and returns what fsync would.
void SetFolderSyncForTesting(int (*sync)(const std::string& folder));

// The steps of the platform's ReplaceFile, so that tests can make each one
// fail as its system call would: create the temporary file, write it (a
// failed write leaves half the bytes), flush it, close it, rename it over
// the old file. The folder sync after the rename has its own seam above.
enum class ReplaceStep { kCreate, kWrite, kFlush, kClose, kRename };
// nullptr: no step fails.
void SetReplaceStepFaultForTesting(bool (*fails)(ReplaceStep step, const std::string& path));
bool ReplaceStepFails(ReplaceStep step, const std::string& path);

}  // namespace kova::platform::posix
