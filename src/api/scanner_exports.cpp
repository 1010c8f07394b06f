// The two scanner exports. Not yet built: they answer 500.
#include "kova/kova.h"

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetTrueRandom(uint8_t*) noexcept { return KOVA_STATUS_INTERNAL; }

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetScannerSN(char*, int32_t) noexcept {
  return KOVA_STATUS_INTERNAL;
}

}  // extern "C"
