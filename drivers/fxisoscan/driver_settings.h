// The virtual driver's settings: "key = value" lines ('#' comments) in the
// file fxISOscan.conf beside the driver (or the file named by the
// environment variable FXISOSCAN_CONFIG), each overridable by the
// environment variable FXISOSCAN_<KEY IN UPPER CASE>. Read at every
// FXISOSCAN_InitScanner. The README lists them ("Virtual scanner driver
// settings").
#pragma once

#include <cstdint>
#include <string>

namespace fxisoscan {

struct Settings {
  std::string source = "synthetic:1";   // synthetic:F[/I], spool:DIR, files:A;B;...
  int32_t captureTimeoutMs = 10000;     // longest wait for a finger
  int32_t spoolPollMs = 50;             // how often a spool folder is looked at
  uint8_t serial[16] = {};              // device serial, record order
  bool unplugged = false;               // no scanner attached
  bool randomFails = false;             // the random generator reports a failure
  std::string statusDir;                // where the status file goes; empty: nowhere
};

// The settings in force now; malformed values keep their defaults.
Settings ReadSettings();

// The default serial, 32 hexadecimal digits in record order.
inline constexpr const char* kDefaultSerial = "00000000000000001032547698BADCFE";

}  // namespace fxisoscan
