// The two scanner exports.
#include <algorithm>
#include <cstring>

#include "api/export_guard.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/scanner/scanner.h"
#include "kova/kova.h"

namespace {

int32_t ScannerSerialNumber(char* out, int32_t size) {
  if (out == nullptr) return KOVA_STATUS_BAD_REQUEST;
  kova::fingerprint::ScannerInfo info;
  if (kova::fingerprint::ScannerDeviceInfo(&info) != 0) return KOVA_STATUS_NOT_FOUND;
  // Only a positive size says how much of out may be written.
  if (size > 0) std::memset(out, 0, static_cast<size_t>(size));
  if (size < 17) return KOVA_STATUS_BAD_REQUEST;
  char text[33];
  kova::fingerprint::FormatSerialNumber(info.serialNumber, text);
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return KOVA_STATUS_OK;
}

}  // namespace

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetTrueRandom(uint8_t* out) noexcept {
  if (out == nullptr) return KOVA_STATUS_BAD_REQUEST;
  // An exception here is an out-of-memory while loading the driver: 500.
  return kova::api::Guarded([&] {
    for (int i = 0; i < 16; ++i) out[i] = kova::fingerprint::NextRandomByte();
    return KOVA_STATUS_OK;
  });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetScannerSN(char* out, int32_t size) noexcept {
  return kova::api::Guarded([&] { return ScannerSerialNumber(out, size); });
}

}  // extern "C"
