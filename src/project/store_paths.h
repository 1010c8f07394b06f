// The store folder ("KOVA" under the user's roaming application-data folder)
// and the three file paths of a project in it.
#pragma once

#include <string>

#include "project/project_state.h"

namespace kova::project {

// Every path must fit a 255-byte buffer with its terminator, and so must the
// temporary and moved-aside names the platform makes from it (the path and
// up to platform::kLongestAddedSuffix characters), on every target alike.
inline constexpr size_t kMaxStorePathLength = 254;

struct StorePaths {
  std::string folder;
  std::string srv;
  std::string usr;
  std::string auth;
  // Held locked by the process that has the project open.
  std::string lock;
};

// True when name is a plain file stem: 1 to 254 characters, no path
// separator, no "..", no ':', no control character, none of < > " | ? *,
// and not a reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension, in any case). Outside input must not choose where
// files go.
[[nodiscard]] bool IsPlainFileStem(const char* name);

// Builds the paths of project `name`: kNone, kNoBaseFolder or kPathTooLong
// (a path plus the longest added suffix over kMaxStorePathLength).
StoreFailure BuildStorePaths(const char* name, StorePaths* paths);

}  // namespace kova::project
