/*
 * Runs the scanner driver for two jobs, reading the device record and drawing 16 random bytes, and
 * turns a serial number into hex text. Both jobs open the scanner, make one driver call and
 * release it, so no scanner stays open between calls. The device query refuses when the engine is
 * not started, while the random draw starts it first.
 */
#include "fingerprint/scanner/scanner.h"

#include <cstdio>
#include <cstring>

#include "common/codes.h"
#include "fingerprint/scanner/driver_binding.h"
#include "fingerprint/engine_adapter/engine_adapter.h"

namespace kova::fingerprint {

int32_t ScannerDeviceInfo(ScannerInfo* info) {
  const DriverFunctions* driver = LoadedDriver();
  if (!EngineStarted() || driver == nullptr) return ToInt(FpCode::kNotStarted);
  FXISOSCAN_DEVICE_INFO record{};
  driver->initScanner();
  const int32_t result = driver->getActiveDeviceInfo(&record);
  driver->releaseScanner();
  if (result != 0) return result;
  info->deviceId = record.deviceId;
  info->vendorId = record.vendorId;
  info->productId = record.productId;
  info->firmwareVersion = record.firmwareVersion;
  info->hardwareVersion = record.hardwareVersion;
  std::memcpy(info->serialNumber, record.serialNumber, sizeof info->serialNumber);
  std::memcpy(info->description, record.description, sizeof info->description);
  info->description[sizeof info->description - 1] = '\0';  // the driver's text may fill its field
  return 0;
}

int32_t ScannerRandom16(uint8_t out[16]) {
  int32_t result = 0;
  if (!EngineStarted()) result = EngineStart();
  // Fetched after the engine start, so it reflects the state which that start left.
  const DriverFunctions* driver = LoadedDriver();
  if (result == 0 && driver == nullptr) result = ToInt(FpCode::kNotStarted);
  if (result == 0) {
    const int32_t opened = driver->initScanner();
    if (opened != 0) {
      result = ToInt(FpCode::kDriverBase) + opened;
    } else {
      result = driver->getRandom(out, 16);
    }
    driver->releaseScanner();
  }
  if (result != 0) std::memset(out, 0x01, 16);
  return result;
}

void FormatSerialNumber(const uint8_t serial[16], char text[33]) {
  int k = 0;
  while (k < 8 && serial[k] == 0) ++k;
  char* p = text;
  // Size 3 takes two digits and a NUL, which the next pair overwrites; with serial[2] the first
  // nonzero byte, bytes 15 to 2 give 28 digits.
  for (int i = 15; i >= k; --i, p += 2) std::snprintf(p, 3, "%02X", serial[i]);
  *p = '\0';
}

}  // namespace kova::fingerprint
