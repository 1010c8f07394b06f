// The random start offset of a thinned server scan. It only spreads the
// sampled entries; it protects nothing.
#include <cstring>

#include "fingerprint/matching/match_stages.h"
#include "fingerprint/scanner/scanner.h"
#include "platform/platform.h"

namespace kova::fingerprint {
namespace {

constexpr uint32_t kOffsetFromEntries = 200;  // smaller scans draw nothing

uint32_t SumOfFirstFour(const uint8_t* bytes) { return bytes[0] + bytes[1] + bytes[2] + bytes[3]; }

}  // namespace

uint32_t DrawScanOffset(uint32_t n, ScanRandom random) {
  if (n <= kOffsetFromEntries) return 0;
  uint8_t bytes[16] = {};
  // Never the driver at library unload: there the OS generator alone serves.
  if (random == ScanRandom::kScanner && ScannerRandom16(bytes) == 0) return SumOfFirstFour(bytes);
  if (platform::OsRandomBytes(bytes, sizeof bytes)) return SumOfFirstFour(bytes);
  return 0;
}

}  // namespace kova::fingerprint
