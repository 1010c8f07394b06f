/*
 * Computes HMAC-SHA-256 tags with two nested hashes, the inner over the masked key block and both
 * inputs, the outer over the same key block under another mask and the inner digest; the
 * single-input form passes an empty second input.
 */
#include "crypto/hmac_sha256.h"

#include <cstring>

#include "crypto/secure_wipe.h"
#include "crypto/sha256.h"

namespace kova::crypto {
namespace {

constexpr uint32_t kBlock = 64;

}  // namespace

void HmacSha256Two(const uint8_t* key, uint32_t keyLength, const uint8_t* first, uint32_t firstLength,
                   const uint8_t* second, uint32_t secondLength, uint8_t mac[32]) {
  // A key longer than one block is replaced by its digest (RFC 2104).
  uint8_t block[kBlock] = {};
  // A 64-byte key is used as it stands; one of 65 bytes becomes 32 digest bytes followed by 32
  // zeros.
  if (keyLength > kBlock) {
    Sha256(key, keyLength, block);
  } else if (keyLength > 0) {
    // Bytes past the key stay zero from the initialiser, and an empty key is never read.
    std::memcpy(block, key, keyLength);
  }
  uint8_t pad[kBlock];
  for (uint32_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, pad, kBlock);
  Sha256Update(&context, first, firstLength);
  Sha256Update(&context, second, secondLength);
  uint8_t inner[32];
  Sha256Final(&context, inner);

  for (uint32_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  Sha256Init(&context);
  Sha256Update(&context, pad, kBlock);
  Sha256Update(&context, inner, sizeof inner);
  Sha256Final(&context, mac);

  SecureWipeObject(block);
  SecureWipeObject(pad);
  SecureWipeObject(inner);
  SecureWipeObject(context);
}

void HmacSha256(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t dataLength,
                uint8_t mac[32]) {
  HmacSha256Two(key, keyLength, data, dataLength, nullptr, 0, mac);
}

}  // namespace kova::crypto
