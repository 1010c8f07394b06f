// The library's binding to the scanner driver: the driver file beside the
// host executable is judged genuine, loaded by full path and its seven
// functions resolved into one table. Nothing else in the library touches the
// driver's file or symbols.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/fxisoscan/fxisoscan.h"

namespace kova::fingerprint {

// The loaded driver's functions; all non-null in a table handed out here.
// Each use is one cycle: initScanner, the operation, releaseScanner (also
// after a failed init). See drivers/fxisoscan/fxisoscan.h for the results.
struct DriverFunctions {
  FXISOSCAN_InitScanner_Fn initScanner;
  FXISOSCAN_ReleaseScanner_Fn releaseScanner;
  FXISOSCAN_GetActiveDeviceInfo_Fn getActiveDeviceInfo;
  FXISOSCAN_GetRandom_Fn getRandom;
  FXISOSCAN_SetLanguage_Fn setLanguage;
  FXISOSCAN_GrabFingerprintSimple_Fn grabFingerprintSimple;
  FXISOSCAN_GetLastImageNormal_Fn getLastImageNormal;
};

// Results of LoadDriver.
inline constexpr int32_t kDriverLoaded = 0;
inline constexpr int32_t kDriverFolderUnknown = 1;  // host executable's folder not found
inline constexpr int32_t kDriverMissing = 2;        // no driver file in that folder
inline constexpr int32_t kDriverUntrusted = 3;      // digest not trusted: never loaded
inline constexpr int32_t kDriverUnloadable = 4;     // load failed or a function is missing

// Loads the driver from the host executable's folder once per process; later
// calls return kDriverLoaded at once. Called by EngineStart.
[[nodiscard]] int32_t LoadDriver();
// The same from another folder (tests).
[[nodiscard]] int32_t LoadDriverFromFolder(const std::string& folder);

// The loaded driver's table, or nullptr before a successful LoadDriver.
const DriverFunctions* LoadedDriver();

// Tests: unloads the driver (the next LoadDriver loads it again), or installs
// a scripted table in its place (nullptr: none).
void UnloadDriverForTesting();
void SetDriverForTesting(const DriverFunctions* functions);

}  // namespace kova::fingerprint
