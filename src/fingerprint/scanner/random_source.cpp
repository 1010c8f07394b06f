// The process-wide random source: a pool of 16 bytes drawn from the scanner,
// handed out one by one and refilled when used up. Where the scanner cannot
// deliver, each byte comes from the operating system's generator, and the
// scanner is asked again at the next byte. Bytes never come from the
// time-seeded standard pseudo-random function, which is only seeded here.
#include "fingerprint/scanner/random_source.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "fingerprint/scanner/scanner.h"
#include "platform/platform.h"

namespace kova::fingerprint {
namespace {

struct RandomPool {
  uint8_t pool[16] = {};
  uint32_t poolIndex = 16;  // 16: empty
  bool prngSeeded = false;
};

RandomPool& ThePool() {
  static RandomPool pool;
  return pool;
}

std::function<uint8_t()>& TestSource() {
  static std::function<uint8_t()> source;
  return source;
}

uint8_t OsRandomByte() {
  uint8_t byte = 0;
  // The OS generator does not fail on the systems we support; should it,
  // retry rather than hand out a predictable byte.
  while (!platform::OsRandomBytes(&byte, 1)) {
  }
  return byte;
}

class ProcessSource final : public crypto::RandomByteSource {
 public:
  uint8_t NextByte() override { return NextRandomByte(); }
};

}  // namespace

crypto::RandomByteSource& ProcessRandomBytes() {
  static ProcessSource source;
  return source;
}

uint8_t NextRandomByte() {
  if (TestSource()) return TestSource()();
  RandomPool& p = ThePool();
  if (p.poolIndex >= 16) {
    if (!p.prngSeeded) SeedStandardPrng();
    if (ScannerRandom16(p.pool) != 0) return OsRandomByte();
    p.poolIndex = 0;
  }
  const uint8_t byte = p.pool[p.poolIndex];
  p.pool[p.poolIndex++] = 0;  // a byte handed out is not kept
  return byte;
}

void SeedStandardPrng() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ThePool().prngSeeded = true;
}

void SetRandomByteSourceForTesting(std::function<uint8_t()> source) { TestSource() = std::move(source); }

void ResetRandomPoolForTesting() { ThePool() = RandomPool{}; }

}  // namespace kova::fingerprint
