// The creation path, undone as a whole when any step fails.
#include "project/store_create.h"

#include <cstring>
#include <string>
#include <vector>

#include "crypto/secure_wipe.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "platform/platform.h"

namespace kova::project {
namespace {

// A store file moved aside by the creation path, and its name there.
struct MovedFile {
  const std::string* path;
  std::string aside;
};

// Undoes the creation path: after a failed save (saveRan) whatever it wrote
// is removed, and every moved file gets its own name back, so the store is
// as it was. A file that cannot be moved back stays under its aside name,
// whole.
void RestoreMovedFiles(const StorePaths& paths, const std::vector<MovedFile>& moved, bool saveRan) {
  platform::Platform& os = platform::CurrentPlatform();
  for (const std::string* path : {&paths.srv, &paths.usr, &paths.auth}) {
    const MovedFile* back = nullptr;
    for (const MovedFile& file : moved) {
      if (file.path == path) back = &file;
    }
    // Before the save every file still at its name is an original one.
    if (saveRan && !os.RemoveFile(*path)) continue;
    if (back != nullptr) (void)os.MoveBack(back->aside, *path);
  }
}

// True when a new store can be written at all: its folder exists or can be
// made, and the data protection works under entropy. Checked before anything
// is moved aside.
bool StoreCanBeWritten(const StorePaths& paths, const uint8_t entropy[16]) {
  platform::Platform& os = platform::CurrentPlatform();
  if (!os.CreateFolder(paths.folder)) return false;
  static const uint8_t kProbe[1] = {0};
  std::vector<uint8_t> blob;
  return os.Protect(kProbe, sizeof kProbe, entropy, &blob);
}

}  // namespace

bool CreationMayFollow(StoreFailure failure) {
  switch (failure) {
    case StoreFailure::kFileMissing:
    case StoreFailure::kFileEmpty:
    case StoreFailure::kProtection:
    case StoreFailure::kContent:
    case StoreFailure::kTemplateDatabase:
      return true;
    default:
      return false;
  }
}

bool AnyStoreFileExists(const StorePaths& paths) {
  platform::Platform& os = platform::CurrentPlatform();
  return os.FileExists(paths.srv) || os.FileExists(paths.usr) || os.FileExists(paths.auth);
}

bool CreateStore(const char* name, const uint8_t projectKey[16], const StorePaths& paths, TrueRandom16 trueRandom,
                 ProjectState* created) {
  ProjectState fresh;
  std::memcpy(fresh.projectName, name, std::strlen(name));
  {
    crypto::WipedBytes<32> halves;
    if (trueRandom(halves.bytes) != 0 || trueRandom(halves.bytes + 16) != 0) return false;
    std::memcpy(fresh.templateDbKey, halves.bytes, sizeof halves.bytes);
  }
  fresh.SetEntropy(projectKey);
  // A complete store: the .srv holds the key of the .auth beside it from the start.
  fresh.serverKeysChanged = 1;
  fresh.userKeysChanged = 1;
  if (!StoreCanBeWritten(paths, fresh.entropy)) return false;

  platform::Platform& os = platform::CurrentPlatform();
  std::vector<MovedFile> moved;
  for (const std::string* path : {&paths.srv, &paths.usr, &paths.auth}) {
    if (!os.FileExists(*path)) continue;
    MovedFile file{path, {}};
    if (!os.MoveAside(*path, &file.aside)) {
      RestoreMovedFiles(paths, moved, false);
      return false;
    }
    moved.push_back(std::move(file));
  }
  fingerprint::ClearTemplateDatabase();
  if (fresh.SaveStore() != 0) {
    RestoreMovedFiles(paths, moved, true);
    return false;
  }
  created->Swap(fresh);
  return true;
}

}  // namespace kova::project
