// The per-project lock: the process that has a project open holds an
// exclusive lock on the file "<name>.lock" beside its store, so a second
// process cannot open the same project and overwrite its changes with its
// own view. The operating system releases it when the process ends, however
// it ends.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kova::project {

class ProjectLock {
 public:
  ProjectLock() = default;
  ~ProjectLock() { Release(); }
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  ProjectLock(ProjectLock&& other) noexcept { Swap(other); }
  ProjectLock& operator=(ProjectLock&& other) noexcept {
    if (this != &other) {
      Release();
      Swap(other);
    }
    return *this;
  }

  // Takes the lock on the file at path, without waiting.
  [[nodiscard]] platform::LockOutcome Acquire(const std::string& path);
  // True while this holds the lock on the file at path.
  bool Holds(const std::string& path) const { return handle_ != platform::kNoLock && path_ == path; }
  bool held() const { return handle_ != platform::kNoLock; }
  void Release();
  void Swap(ProjectLock& other) noexcept {
    path_.swap(other.path_);
    std::swap(handle_, other.handle_);
  }

 private:
  std::string path_;
  platform::LockHandle handle_ = platform::kNoLock;
};

}  // namespace kova::project
