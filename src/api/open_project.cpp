// OpenProject, step by step. Each step writes its trace line first; a
// failing step returns 500 and writes no later line.
//
// The store is loaded into a separate state that replaces the open project
// only once it has loaded (or, on the creation path, been written), so a
// failed attempt never leaves a half-loaded or mixed project to be saved.
#include "api/open_project.h"

#include <cstring>
#include <vector>

#include "api/open_project_trace.h"
#include "crypto/secure_wipe.h"
#include "fingerprint/scanner/driver_check.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "kova/kova.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "project/default_project_key.h"
#include "project/project_state.h"
#include "project/store_paths.h"
#include "project/template_db_seam.h"
#include "project/unload_save.h"

namespace kova::api {
namespace {

using project::ProjectState;
using project::StoreFailure;

constexpr int32_t kOk = KOVA_STATUS_OK;
constexpr int32_t kFailed = KOVA_STATUS_INTERNAL;

int32_t RealTrueRandom(uint8_t* out) { return KOVAAuthenticator_GetTrueRandom(out); }

const OpenProjectServices kRealServices = {
    &platform::HostExecutableFolder,
    &fingerprint::DriverFilesAreGenuine,
    &fingerprint::EngineStart,
    &RealTrueRandom,
};
const OpenProjectServices* services = &kRealServices;

// Refused content takes the creation path; a store that cannot be read at
// all (a lock, an I/O error), a path that does not fit or a shortage of
// memory does not.
bool ContentRefused(StoreFailure failure) {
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

// Saves the unsaved changes of the open project before it is replaced, so a
// switch never drops what server exports changed in memory. A status that
// cannot be read is no proof that nothing is unsaved.
bool SaveOpenProjectFirst() {
  ProjectState& open = project::Project();
  if (project::projectOpen == 0 || open.savesBlocked) return true;
  uint32_t servers = 0, users = 0;
  uint8_t unsaved = 0;
  if (open.GetStoreStatus(&servers, &users, &unsaved) != 0) return open.projectName[0] == '\0';
  if (unsaved == 0) return true;
  return open.SaveStore() == 0;
}

// Wipes a buffer of key material when it goes out of scope, on every path.
template <size_t N>
struct WipedBytes {
  uint8_t bytes[N] = {};
  ~WipedBytes() { crypto::SecureWipe(bytes, N); }
};

// A store file moved aside by the creation path, and its name there.
struct MovedFile {
  const std::string* path;
  std::string aside;
};

// Undoes the creation path: after a failed save (saveRan) whatever it wrote
// is removed, and every moved file gets its own name back, so the store is
// as it was. A file that cannot be moved back stays under its aside name,
// whole.
void RestoreMovedFiles(const project::StorePaths& paths, const std::vector<MovedFile>& moved, bool saveRan) {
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
bool StoreCanBeWritten(const project::StorePaths& paths, const uint8_t entropy[16]) {
  platform::Platform& os = platform::CurrentPlatform();
  if (!os.CreateFolder(paths.folder)) return false;
  static const uint8_t kProbe[1] = {0};
  std::vector<uint8_t> blob;
  return os.Protect(kProbe, sizeof kProbe, entropy, &blob);
}

// The creation path: a new, empty project under name and key, written whole
// (both table files and the template database file). Existing store files
// are moved aside first (explicit open only), so they can still be opened
// with the right key; when the new store cannot be written they are put back.
bool CreateProject(const char* name, const uint8_t* projectKey, const project::StorePaths& paths,
                   ProjectState* created) {
  ProjectState fresh;
  std::memcpy(fresh.projectName, name, std::strlen(name));
  {
    WipedBytes<32> halves;
    if (services->trueRandom(halves.bytes) != 0 || services->trueRandom(halves.bytes + 16) != 0) return false;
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
  project::ClearTemplateDatabase();
  if (fresh.SaveStore() != 0) {
    RestoreMovedFiles(paths, moved, true);
    return false;
  }
  created->Swap(fresh);
  return true;
}

bool AnyStoreFileExists(const project::StorePaths& paths) {
  platform::Platform& os = platform::CurrentPlatform();
  return os.FileExists(paths.srv) || os.FileExists(paths.usr) || os.FileExists(paths.auth);
}

}  // namespace

void SetOpenProjectServicesForTesting(const OpenProjectServices* replacement) {
  services = replacement != nullptr ? replacement : &kRealServices;
}

int32_t OpenProject(const char* projectName, const uint8_t* projectKey, OpenMode mode) {
  TraceOpenStep("Start");
  // Outside input must not choose where files go; nothing is touched.
  if (projectKey == nullptr || !project::IsPlainFileStem(projectName)) return kFailed;

  TraceOpenStep("Test Genuinity");
  std::string hostFolder;
  if (!services->hostExecutableFolder(&hostFolder) || !services->driverFilesAreGenuine(hostFolder)) {
    return kFailed;
  }

  TraceOpenStep("FxISO_Init");
  if (services->engineStart() != 0) return kFailed;

  if (!SaveOpenProjectFirst()) return kFailed;

  TraceOpenStep("Read files");
  project::StorePaths paths;
  if (project::BuildStorePaths(projectName, &paths) != StoreFailure::kNone) return kFailed;
  ProjectState& open = project::Project();
  ProjectState loaded;
  int32_t result = loaded.LoadStore(projectName, projectKey);
  if (result != 0) {
    // From here on the template database may hold a part of this store.
    open.savesBlocked = true;
    bool create = ContentRefused(loaded.lastFailure) &&
                  (mode == OpenMode::kExplicit || !AnyStoreFileExists(paths));
    if (!create) return kFailed;
    TraceOpenStep("Create files");
    if (!CreateProject(projectName, projectKey, paths, &loaded)) return kFailed;
  }

  open.Swap(loaded);
  project::projectOpen = 1;
  std::memset(project::lastRequestNonce, 0, sizeof project::lastRequestNonce);
  project::PrepareUnloadSave();
  platform::SetUnloadHandler(&project::SaveAtUnload);
  TraceOpenStep("OpenProject Ok");
  return kOk;
}

int32_t AutoOpenProject() {
  if (project::projectOpen != 0) return kOk;
  WipedBytes<16> key;
  if (!project::DefaultProjectKey(key.bytes)) return kFailed;
  return OpenProject("Default", key.bytes, OpenMode::kAuto);
}

}  // namespace kova::api
