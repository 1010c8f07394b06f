// HMAC-SHA-256 (RFC 2104, FIPS 198-1), in one piece or over two inputs.
// Comparisons of tags go through ConstantTimeEqual in crypto/secure_wipe.h.
#pragma once

#include <cstdint>

namespace kova::crypto {


// One-shot HMAC-SHA-256 of data under key (any lengths).
void HmacSha256(const uint8_t* key, uint32_t keyLength, const uint8_t* data, uint32_t dataLength,
                uint8_t mac[32]);

// HMAC over the concatenation of two inputs, so callers need not build a
// joined buffer holding key material.
void HmacSha256Two(const uint8_t* key, uint32_t keyLength, const uint8_t* first, uint32_t firstLength,
                   const uint8_t* second, uint32_t secondLength, uint8_t mac[32]);

}  // namespace kova::crypto
