// OpenProject, step by step. Each step writes its trace line first; a
// failing step returns 500 and writes no later line.
//
// The store is loaded into a separate state, and its templates into an empty
// template database while the open project's wait aside; they replace the
// open project only once the store has loaded (or, on the creation path,
// been written). A failed attempt leaves the open project open, unchanged
// and savable.
#include "api/open_project.h"

#include "api/open_project_trace.h"
#include "crypto/secure_wipe.h"
#include "fingerprint/engine_adapter/engine_adapter.h"
#include "fingerprint/scanner/driver_check.h"
#include "fingerprint/template_db/template_db_seam.h"
#include "kova/kova.h"
#include "platform/library.h"
#include "project/default_project_key.h"
#include "project/project_state.h"
#include "project/project_switch.h"
#include "project/store_create.h"
#include "project/store_paths.h"

namespace kova::api {
namespace {

using project::StoreFailure;

int32_t RealTrueRandom(uint8_t* out) { return KOVAAuthenticator_GetTrueRandom(out); }

const OpenProjectServices kRealServices = {
    &platform::HostExecutableFolder,
    &fingerprint::DriverFilesAreGenuine,
    &fingerprint::EngineStart,
    &RealTrueRandom,
};
const OpenProjectServices* services = &kRealServices;

}  // namespace

void SetOpenProjectServicesForTesting(const OpenProjectServices* replacement) {
  services = replacement != nullptr ? replacement : &kRealServices;
}

Status OpenProject(const char* projectName, const uint8_t* projectKey, OpenMode mode) {
  TraceOpenStep("Start");
  // Outside input must not choose where files go; nothing is touched.
  if (projectKey == nullptr || !project::IsPlainFileStem(projectName)) return Status::kInternal;

  TraceOpenStep("Test Genuinity");
  std::string hostFolder;
  if (!services->hostExecutableFolder(&hostFolder) || !services->driverFilesAreGenuine(hostFolder)) {
    return Status::kInternal;
  }

  TraceOpenStep("FxISO_Init");
  if (services->engineStart() != 0) return Status::kInternal;

  project::StorePaths paths;
  if (project::BuildStorePaths(projectName, &paths) != StoreFailure::kNone) return Status::kInternal;
  // Nothing of the store is touched before the project's lock is held.
  project::ProjectLock lock;
  const platform::LockOutcome locked = project::LockProjectToOpen(paths, &lock);
  if (locked == platform::LockOutcome::kInUse) TraceOpenStep("Project in use by another process");
  if (locked != platform::LockOutcome::kLocked) return Status::kInternal;

  if (!project::SaveOpenProjectFirst()) return Status::kInternal;

  TraceOpenStep("Read files");
  // The open project's templates wait aside; a failure puts them back.
  fingerprint::ParkedTemplateDatabase openTemplates;
  project::ProjectState loaded;
  if (loaded.LoadStore(projectName, projectKey) != 0) {
    const bool create = project::CreationMayFollow(loaded.lastFailure) &&
                        (mode == OpenMode::kExplicit || !project::AnyStoreFileExists(paths));
    if (!create) return Status::kInternal;
    TraceOpenStep("Create files");
    if (!project::CreateStore(projectName, projectKey, paths, services->trueRandom, &loaded)) {
      return Status::kInternal;
    }
  }

  openTemplates.Discard();
  project::KeepProjectLock(lock);
  project::InstallOpenProject(loaded);
  TraceOpenStep("OpenProject Ok");
  return Status::kOk;
}

Status AutoOpenProject() {
  if (project::projectOpen != 0) return Status::kOk;
  crypto::WipedBytes<16> key;
  if (!project::DefaultProjectKey(key.bytes)) return Status::kInternal;
  return OpenProject("Default", key.bytes, OpenMode::kAuto);
}

}  // namespace kova::api
