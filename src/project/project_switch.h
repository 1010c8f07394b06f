// Replacing the open project: what OpenProject does around the loading of a
// store, so that a failed attempt never leaves a half-loaded or mixed
// project to be saved.
#pragma once

#include "project/project_lock.h"
#include "project/project_state.h"

namespace kova::project {

// Saves the unsaved changes of the open project before it is replaced, so a
// switch never drops what server exports changed in memory. False when they
// could not be saved (or it cannot be told whether anything is unsaved).
bool SaveOpenProjectFirst();

// The lock on the open project's lock file: taken by OpenProject, held
// until another project is installed or the library is unloaded.
ProjectLock& OpenProjectLock();

// `loaded` becomes the open project (the former one is wiped when `loaded`
// goes): the project counts as open, the nonce of the last request is
// forgotten, and the save at unload is prepared and installed.
void InstallOpenProject(ProjectState& loaded);

}  // namespace kova::project
