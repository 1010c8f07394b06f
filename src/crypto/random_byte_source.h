// Where key generation draws its randomness: a source the caller hands in,
// so that this layer knows nothing of scanners or the operating system.
#pragma once

#include <cstdint>

namespace kova::crypto {

class RandomByteSource {
 public:
  // One random byte; never fails.
  virtual uint8_t NextByte() = 0;

 protected:
  ~RandomByteSource() = default;
};

}  // namespace kova::crypto
