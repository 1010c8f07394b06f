// Temporary files that a save killed between writing and renaming left
// beside the store: "<name>.srv.tmp-<12 hex digits>" and the same for .usr
// and .auth. Only the process that holds the project's lock removes them:
// no save of that project can be running then.
#pragma once

#include "project/store_paths.h"

namespace kova::project {

// Removes the project's leftover temporary files; returns how many.
int RemoveLeftoverTemporaryFiles(const StorePaths& paths);

}  // namespace kova::project
