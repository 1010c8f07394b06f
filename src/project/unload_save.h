// What the library does when it is unloaded: save unsaved changes of the
// open project, then release the tables.
#pragma once

namespace kova::project {

// Makes sure everything a save needs is loaded now, while loading is still
// allowed (on Windows the unload save runs under the loader lock).
void PrepareUnloadSave();

// Saves when a project name is set and something is unsaved (the result is
// ignored), then releases every record. Installed by a successful
// OpenProject as the platform's unload handler.
void SaveAtUnload();

}  // namespace kova::project
