#include "project/project_switch.h"

#include <cstring>

#include "common/never_destroyed.h"
#include "platform/platform.h"
#include "project/store_leftovers.h"
#include "project/unload_save.h"

namespace kova::project {

bool SaveOpenProjectFirst() {
  ProjectState& open = Project();
  if (projectOpen == 0) return true;
  uint32_t servers = 0, users = 0;
  uint8_t unsaved = 0;
  // A status that cannot be read is no proof that nothing is unsaved.
  if (open.GetStoreStatus(&servers, &users, &unsaved) != 0) return open.projectName[0] == '\0';
  if (unsaved == 0) return true;
  return open.SaveStore() == 0;
}

ProjectLock& OpenProjectLock() {
  // Never destroyed: the unload handler may release it after static objects went.
  static NeverDestroyed<ProjectLock> lock;
  return lock.get();
}

platform::LockOutcome LockProjectToOpen(const StorePaths& paths, ProjectLock* lock) {
  if (OpenProjectLock().Holds(paths.lock)) return platform::LockOutcome::kLocked;
  platform::Platform& os = platform::CurrentPlatform();
  // The lock file lives in the store folder.
  if (!os.FileExists(paths.folder) && !os.CreateFolder(paths.folder)) return platform::LockOutcome::kFailed;
  const platform::LockOutcome locked = lock->Acquire(paths.lock);
  // No save of this project can run now.
  if (locked == platform::LockOutcome::kLocked) (void)RemoveLeftoverTemporaryFiles(paths);
  return locked;
}

void KeepProjectLock(ProjectLock& lock) {
  if (lock.held()) OpenProjectLock() = std::move(lock);
}

void InstallOpenProject(ProjectState& loaded) {
  Project().Swap(loaded);
  projectOpen = 1;
  std::memset(lastRequestNonce, 0, sizeof lastRequestNonce);
  PrepareUnloadSave();
  platform::SetUnloadHandler(&SaveAtUnload);
}

}  // namespace kova::project
