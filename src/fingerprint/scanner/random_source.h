// The process-wide random source. Every key and project secret is drawn from
// here: 16-byte blocks from the scanner's random generator, and the
// operating system's generator wherever the scanner cannot deliver. Bytes
// never come from a time-seeded pseudo-random function.
#pragma once

#include <cstdint>
#include <functional>

#include "crypto/random_byte_source.h"

namespace kova::fingerprint {

// One random byte; never fails.
uint8_t NextRandomByte();

// This source as key generation takes it: NextByte() is NextRandomByte().
crypto::RandomByteSource& ProcessRandomBytes();

// Key generation's seeding step: re-seeds the standard pseudo-random
// function with the time and marks it seeded. No key material comes from it.
void SeedStandardPrng();

// Tests replace the source with a deterministic one (empty function: back to
// the real source), so that key generation replays.
void SetRandomByteSourceForTesting(std::function<uint8_t()> source);

// Tests: empties the scanner pool, so the next byte asks the scanner.
void ResetRandomPoolForTesting();

}  // namespace kova::fingerprint
