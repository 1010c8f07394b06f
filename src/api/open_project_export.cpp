// KOVAAuthenticator_OpenProject.
#include "api/export_guard.h"
#include "api/open_project.h"
#include "kova/kova.h"

extern "C" {

// Every failure, a null key included, comes back as the same 500; the last trace line shows how
// far the open got.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_OpenProject(const char* projectName,
                                                         const uint8_t* projectKey) noexcept {
  return kova::api::Guarded(
      [&] { return kova::api::OpenProject(projectName, projectKey, kova::api::OpenMode::kExplicit); });
}

}  // extern "C"
