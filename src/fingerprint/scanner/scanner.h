// The library's direct uses of the scanner: its device information and its
// hardware random generator. Every use of the driver is one cycle: init, the
// operation, release (release also after a failed init).
#pragma once

#include <cstdint>

namespace kova::fingerprint {

// The library's copy of the driver's 60-byte device record.
struct ScannerInfo {
  uint32_t deviceId;
  uint32_t vendorId;         // the record's four u16, widened
  uint32_t productId;
  uint32_t firmwareVersion;
  uint32_t hardwareVersion;
  uint8_t serialNumber[16];
  char description[32];      // NUL-terminated
};

// 20 (FpCode::kNotStarted) when the engine is not started or no driver is
// loaded; else one driver cycle with the device query (the init result is
// not tested: a closed scanner answers the query with an error) and the
// driver's result; *info is written only on 0.
int32_t ScannerDeviceInfo(ScannerInfo* info);

// 16 bytes from the scanner's generator. Starts the engine when needed (its
// failure is returned); 0, the driver's nonzero result unchanged, 100 + d for
// an init failure d, or 20 when no driver is loaded. On any failure the 16
// bytes are set to 0x01.
int32_t ScannerRandom16(uint8_t out[16]);

// The serial number as the export prints it: bytes 15 down to k in "%02X",
// where k is the first nonzero byte among 0..7, or 8. Writes 16 to 32 digits
// and a NUL into text[33].
void FormatSerialNumber(const uint8_t serial[16], char text[33]);

}  // namespace kova::fingerprint
