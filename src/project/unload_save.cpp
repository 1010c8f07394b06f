#include "project/unload_save.h"

#include <cstring>
#include <vector>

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

void SaveAtUnload() {
  ProjectState& state = Project();
  uint32_t servers = 0, users = 0;
  uint8_t unsaved = 0;
  fingerprint::SetTemplateDatabaseUnloading(true);
  if (state.GetStoreStatus(&servers, &users, &unsaved) == 0 && unsaved != 0) (void)state.SaveStore();
  fingerprint::SetTemplateDatabaseUnloading(false);
  ReleaseAtUnload();
}

void ReleaseAtUnload() {
  // After the save, never before it: the save needs the records, the
  // entropy and the settings. Nothing is destroyed, only emptied, because a
  // static destructor or a late export may still reach these objects; they
  // then find no project (the name is gone, so nothing is saved over the
  // store) and no lock. Only memory is freed and one lock file handle
  // closed, which is safe under the Windows loader lock; the export lock is
  // not taken there, and it owns no memory natively.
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
