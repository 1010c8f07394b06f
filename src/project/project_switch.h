// Replacing the open project: what OpenProject does around the loading of a
// store, so that a failed attempt never leaves a half-loaded or mixed
// project to be saved.
#pragma once

#include "project/project_lock.h"
#include "project/project_state.h"
#include "project/store_paths.h"

namespace kova::project {

// Saves the unsaved changes of the open project before it is replaced, so a
// switch never drops what server exports changed in memory. False when they
// could not be saved (or it cannot be told whether anything is unsaved).
bool SaveOpenProjectFirst();

// The lock on the open project's lock file: taken by OpenProject, held
// until another project is installed or the library is unloaded.
ProjectLock& OpenProjectLock();

// A project is open in one process at a time: a second one would save its
// own view over the first one's changes. Takes the lock of the project at
// paths into *lock (its store folder made first when missing) and then
// removes the temporary files a killed save left beside its store. kLocked
// with *lock empty when this process holds the lock already (a reopen);
// kInUse when another process holds it.
platform::LockOutcome LockProjectToOpen(const StorePaths& paths, ProjectLock* lock);
// Once the project is open: a lock taken by LockProjectToOpen becomes the
// open project's, and the former one is released.
void KeepProjectLock(ProjectLock& lock);

// `loaded` becomes the open project (the former one is wiped when `loaded`
// goes): the project counts as open, the nonce of the last request is
// forgotten, and the save at unload is prepared and installed.
void InstallOpenProject(ProjectState& loaded);

}  // namespace kova::project
