// Interim random source: the operating system's generator. The scanner pool
// in front of it comes with the scanner access.
#include "fingerprint/random_source.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/platform.h"

namespace kova::fingerprint {
namespace {

std::function<uint8_t()>& TestSource() {
  static std::function<uint8_t()> source;
  return source;
}

}  // namespace

uint8_t NextRandomByte() {
  if (TestSource()) return TestSource()();
  uint8_t byte = 0;
  // The OS generator does not fail on the systems we support; should it,
  // retry rather than hand out a predictable byte.
  while (!platform::OsRandomBytes(&byte, 1)) {
  }
  return byte;
}

void SeedStandardPrng() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void SetRandomByteSourceForTesting(std::function<uint8_t()> source) { TestSource() = std::move(source); }

}  // namespace kova::fingerprint
