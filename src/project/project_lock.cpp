/*
 * Holds at most one platform lock per object, with handle_ against kNoLock telling whether one is
 * held.
 */
#include "project/project_lock.h"

namespace kova::project {

platform::LockOutcome ProjectLock::Acquire(const std::string& path) {
  // A held lock goes first, so a failed Acquire leaves this object holding nothing.
  Release();
  platform::LockHandle handle = platform::kNoLock;
  const platform::LockOutcome outcome = platform::CurrentPlatform().LockExclusive(path, &handle);
  if (outcome == platform::LockOutcome::kLocked) {
    path_ = path;
    handle_ = handle;
  }
  return outcome;
}

void ProjectLock::Release() {
  if (handle_ == platform::kNoLock) return;
  platform::CurrentPlatform().Unlock(handle_);
  handle_ = platform::kNoLock;
  // Frees the text too: the process-wide lock is never destroyed.
  std::string().swap(path_);
}

}  // namespace kova::project
