// What the library does when it is unloaded: save unsaved changes of the
// open project, then release everything the library allocated.
#pragma once

namespace kova::project {

// Makes sure everything a save needs is loaded now, while loading is still
// allowed (on Windows the unload save runs under the loader lock).
void PrepareUnloadSave();

// Saves when a project name is set and something is unsaved (the result is
// ignored), then releases as ReleaseAtUnload does. Installed by a successful
// OpenProject as the platform's unload handler. Both do nothing while
// another thread is inside an export (the library lock is taken).
void SaveAtUnload();

// Frees what the process-wide objects hold on the heap (the project's
// records, slot arrays and index, the project lock's path, the settings) and
// releases the project lock. The objects themselves stay, empty and never
// destroyed. The unload handler from the moment the library is loaded until
// an OpenProject installs SaveAtUnload.
void ReleaseAtUnload();

}  // namespace kova::project
