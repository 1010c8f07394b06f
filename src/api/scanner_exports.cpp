// The two scanner exports.
#include "fingerprint/random_source.h"
#include "kova/kova.h"

extern "C" {

// Interim: 16 bytes of the random source; the scanner pool comes with the
// scanner access.
KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetTrueRandom(uint8_t* out) noexcept {
  if (out == nullptr) return KOVA_STATUS_BAD_REQUEST;
  for (int i = 0; i < 16; ++i) out[i] = kova::fingerprint::NextRandomByte();
  return KOVA_STATUS_OK;
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetScannerSN(char*, int32_t) noexcept {
  return KOVA_STATUS_NOT_FOUND;
}

}  // extern "C"
