// The raw private key blob: the 704 bytes of RsaPrivateKey after `bits`, in
// field order (layout in rsa_keys.h).
#include <cstddef>
#include <cstring>

#include "crypto/rsa_keys.h"

namespace kova::crypto {
namespace {

// The fields after `bits` are contiguous (checked in rsa_keys.h).
uint8_t* BlobStart(RsaPrivateKey* key) { return reinterpret_cast<uint8_t*>(key) + offsetof(RsaPrivateKey, modulus); }
const uint8_t* BlobStart(const RsaPrivateKey& key) {
  return reinterpret_cast<const uint8_t*>(&key) + offsetof(RsaPrivateKey, modulus);
}

}  // namespace

int PrivateKeyFromBlob(RsaPrivateKey* key, const uint8_t* blob, uint32_t length) {
  // Only whole blobs: a shorter one would leave the trailing fields (the CRT
  // values) without a defined value.
  if (key == nullptr || blob == nullptr || length != static_cast<uint32_t>(kRsaBlobLength)) return -1;
  key->bits = kRsaModulusBits;
  std::memcpy(BlobStart(key), blob, kRsaBlobLength);
  return 0;
}

void PrivateKeyToBlob(const RsaPrivateKey& key, uint8_t blob[kRsaBlobLength]) {
  std::memcpy(blob, BlobStart(key), kRsaBlobLength);
}

}  // namespace kova::crypto
