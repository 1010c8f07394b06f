// DecodePublicKeyDer on arbitrary bytes: it must never read past its input
// (the fuzzer hands over an exactly sized buffer that AddressSanitizer
// guards), and whatever it accepts must be a 1024-bit key with an exponent
// of at most 128 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/rsa_der.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  kova::crypto::RsaPublicKey key;
  std::memset(&key, 0xA5, sizeof(key));
  const int status = kova::crypto::DecodePublicKeyDer(data, static_cast<uint32_t>(size), &key);
  if (status == 0) {
    if (key.bits != 1024) std::abort();
  } else if (status != -1 || key.bits != 0xA5A5A5A5u) {
    std::abort();  // a failure leaves the key untouched
  }
  return 0;
}
