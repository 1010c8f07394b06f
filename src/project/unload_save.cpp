#include "project/unload_save.h"

#include <cstring>
#include <vector>

#include "common/library_lock.h"
#include "common/settings.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "platform/platform.h"
#include "project/project_state.h"
#include "project/project_switch.h"
#include "project/store_paths.h"

namespace kova::project {

void PrepareUnloadSave() {
  // One protection call brings in the data-protection machinery, and the
  // folder query its shell parts; their results are not needed. The save
  // also creates a folder and moves a file, which need nothing beyond
  // kernel32.
  static const uint8_t kProbe[1] = {0};
  std::vector<uint8_t> blob;
  (void)platform::CurrentPlatform().Protect(kProbe, sizeof kProbe, Project().entropy, &blob);
  StorePaths paths;
  (void)BuildStorePaths("probe", &paths);
  // Temporary file names draw random bytes; the first draw may load the
  // system's generator provider.
  uint8_t random[4];
  (void)platform::OsRandomBytes(random, sizeof random);
}

namespace {

// A process may end while another of its threads is inside an export: the
// unload handler then leaves everything as it is, neither freeing the tables
// under that export nor letting it save a half-emptied table over the store
// (what it acknowledged is in the store already). It never waits for the
// lock: a capture may hold it for long, and on Windows this runs under the
// loader lock. The thread that holds it may take it again (exit from inside
// an export).
std::unique_lock<std::recursive_mutex> LockUnlessAnExportRuns() {
  return std::unique_lock<std::recursive_mutex>(LibraryLock(), std::try_to_lock);
}

}  // namespace

void SaveAtUnload() {
  const auto held = LockUnlessAnExportRuns();
  if (!held.owns_lock()) return;
  ProjectState& state = Project();
  uint32_t servers = 0, users = 0;
  uint8_t unsaved = 0;
  fingerprint::SetTemplateDatabaseUnloading(true);
  if (state.GetStoreStatus(&servers, &users, &unsaved) == 0 && unsaved != 0) (void)state.SaveStore();
  fingerprint::SetTemplateDatabaseUnloading(false);
  ReleaseAtUnload();
}

void ReleaseAtUnload() {
  const auto held = LockUnlessAnExportRuns();
  if (!held.owns_lock()) return;
  // After the save, never before it: the save needs the records, the
  // entropy and the settings. Nothing is destroyed, only emptied, because a
  // static destructor or a late export may still reach these objects; they
  // then find no project (the name is gone, so nothing is saved over the
  // store) and no lock. Only memory is freed and one lock file handle
  // closed, which is safe under the Windows loader lock; the export lock is
  // only tried there, and it owns no memory natively.
  // dlclose unmaps the library but the process goes on: the project is free.
  OpenProjectLock().Release();
  Project().Release();
  ReleaseSettings();
}

namespace {
// Until a project is opened, an unload still frees the tables built at load.
const bool releaseInstalledAtLoad = (platform::SetUnloadHandler(&ReleaseAtUnload), true);
}  // namespace

}  // namespace kova::project
