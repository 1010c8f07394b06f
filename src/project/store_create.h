// The creation path of OpenProject: a new, empty store written whole when
// the one on disk was refused, with the files it replaces kept aside.
#pragma once

#include <cstdint>

#include "project/project_state.h"
#include "project/store_paths.h"

namespace kova::project {

// Sixteen random bytes into `out`; 0 on success.
using TrueRandom16 = int32_t (*)(uint8_t* out);

// Refused content takes the creation path; a store that cannot be read at
// all (a lock, an I/O error), a path that does not fit or a shortage of
// memory does not.
bool CreationMayFollow(StoreFailure failure);

bool AnyStoreFileExists(const StorePaths& paths);

// A new, empty project under name and key, written whole (both table files
// and the template database file), its template key drawn from trueRandom.
// Existing store files are moved aside first, so they can still be opened
// with the right key; when the new store cannot be written they are put
// back. True with the new project in *created.
bool CreateStore(const char* name, const uint8_t projectKey[16], const StorePaths& paths, TrueRandom16 trueRandom,
                 ProjectState* created);

}  // namespace kova::project
