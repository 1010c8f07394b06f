// KOVAAuthenticator_OpenProject.
#include "api/open_project.h"
#include "kova/kova.h"

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_OpenProject(const char* projectName,
                                                         const uint8_t* projectKey) noexcept {
  try {
    return kova::api::OpenProject(projectName, projectKey, kova::api::OpenMode::kExplicit);
  } catch (...) {
    return KOVA_STATUS_INTERNAL;
  }
}

}  // extern "C"
