// A scripted driver table for the library's scanner access: counts every
// call and answers as the test says, so driver cycles can be asserted.
#pragma once

#include <cstring>
#include <vector>

#include "fingerprint/scanner/driver_binding.h"

namespace kova::testing {

// The test sets the result fields before the call and reads the counters after it. A result of 0
// means success.
struct DriverScript {
  int32_t initResult = 0;
  int32_t randomResult = 0;
  int32_t deviceResult = 0;
  uint8_t serial[16] = {};
  uint8_t nextRandom = 0;  // random bytes are 0, 1, 2, ... across calls
  int inits = 0, releases = 0, randoms = 0, deviceQueries = 0;
  bool open = false;
};

// A static inside an inline function is one object for the whole program, so the tests and the
// driver functions share it. Assigning DriverScript{} resets results, counters and the random
// sequence together.
inline DriverScript& Script() {
  static DriverScript script;
  return script;
}

namespace scripted {
inline int32_t FXISOSCAN_CALL Init() {
  ++Script().inits;
  // Only a successful init opens the device; the query and the draw depend on this flag.
  Script().open = Script().initResult == 0;
  return Script().initResult;
}
inline int32_t FXISOSCAN_CALL Release() {
  // Counted even when nothing is open, so a release after a failed init can be seen.
  ++Script().releases;
  Script().open = false;
  return 0;
}
inline int32_t FXISOSCAN_CALL DeviceInfo(FXISOSCAN_DEVICE_INFO* info) {
  ++Script().deviceQueries;
  if (!Script().open) return FXISOSCAN_ERR_NOT_OPEN;
  if (Script().deviceResult != 0) return Script().deviceResult;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->serialNumber, Script().serial, 16);
  std::memset(info->description, 'D', sizeof info->description);  // no terminator
  return 0;
}
inline int32_t FXISOSCAN_CALL Random(uint8_t* out, int32_t n) {
  ++Script().randoms;
  if (!Script().open) return FXISOSCAN_ERR_NOT_OPEN;
  // A failing draw leaves the output untouched, so any fill a test finds there came from the
  // library.
  if (Script().randomResult != 0) return Script().randomResult;
  // The counter is one byte wide and wraps from 255 to 0.
  for (int32_t i = 0; i < n; ++i) out[i] = Script().nextRandom++;
  return 0;
}
inline int32_t FXISOSCAN_CALL Language(int32_t) { return 0; }
inline int32_t FXISOSCAN_CALL Grab(uint8_t*, int32_t, int32_t, FXISOSCAN_IMAGE_SIZE*, const char*, int32_t*, int32_t) {
  return FXISOSCAN_NO_IMAGE;
}
inline int32_t FXISOSCAN_CALL LastImage(uint8_t*, int32_t*, int32_t*, int32_t) { return FXISOSCAN_NO_IMAGE; }
}  // namespace scripted

inline const fingerprint::DriverFunctions* ScriptedDriver() {
  // The entries are matched by position, so their order must follow the members of
  // DriverFunctions.
  static const fingerprint::DriverFunctions table = {scripted::Init,   scripted::Release,  scripted::DeviceInfo,
                                                     scripted::Random, scripted::Language, scripted::Grab,
                                                     scripted::LastImage};
  return &table;
}

}  // namespace kova::testing
