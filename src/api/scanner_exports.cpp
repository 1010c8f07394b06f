// The two scanner exports.
#include <algorithm>
#include <cstring>

#include "api/export_guard.h"
#include "fingerprint/scanner/random_source.h"
#include "fingerprint/scanner/scanner.h"
#include "kova/kova.h"

namespace kova::api {
namespace {

Status TrueRandom(uint8_t* out) {
  if (out == nullptr) return Status::kBadRequest;
  // Writes exactly 16 bytes with no size to check against, so the caller must provide that many.
  for (int i = 0; i < 16; ++i) out[i] = fingerprint::NextRandomByte();
  return Status::kOk;
}

Status ScannerSerialNumber(char* out, int32_t size) {
  if (out == nullptr) return Status::kBadRequest;
  fingerprint::ScannerInfo info;
  // Asked before size is judged: without scanner information the answer is not found, whatever the
  // size, and out stays untouched.
  if (fingerprint::ScannerDeviceInfo(&info) != 0) return Status::kNotFound;
  // Only a positive size says how much of out may be written.
  if (size > 0) std::memset(out, 0, static_cast<size_t>(size));
  // Sizes 1 to 16 are refused with out already zeroed, zero or negative ones with out untouched.
  if (size < 17) return Status::kBadRequest;
  char text[33];
  fingerprint::FormatSerialNumber(info.serialNumber, text);
  // One byte is kept for the terminator: size 17 takes at most 16 characters, and a longer text is
  // cut without an error.
  const size_t length = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
  return Status::kOk;
}

}  // namespace
}  // namespace kova::api

extern "C" {

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetTrueRandom(uint8_t* out) noexcept {
  return kova::api::Guarded([&] { return kova::api::TrueRandom(out); });
}

KOVA_API int32_t KOVA_CALL KOVAAuthenticator_GetScannerSN(char* out, int32_t size) noexcept {
  return kova::api::Guarded([&] { return kova::api::ScannerSerialNumber(out, size); });
}

}  // extern "C"
