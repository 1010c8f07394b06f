// The public key as DER SubjectPublicKeyInfo (algorithm rsaEncryption).
//
// What the writer produces for a 1024-bit modulus with e = 65537 (162 bytes):
//
//   offset  bytes                                meaning
//   0       30 81 9F                             SEQUENCE, 159
//   3       30 0D                                SEQUENCE AlgorithmIdentifier, 13
//   5       06 09 2A 86 48 86 F7 0D 01 01 01     OID rsaEncryption
//   16      05 00                                NULL parameters
//   18      03 81 8D                             BIT STRING, 141
//   21      00                                   no unused bits
//   22      30 81 89                             SEQUENCE RSAPublicKey, 137
//   25      02 81 81 00                          INTEGER modulus, 129
//   29      128 bytes                            modulus
//   157     02 03 01 00 01                       INTEGER 65537
#pragma once

#include <cstdint>

#include "crypto/rsa_keys.h"

namespace kova::crypto {

inline constexpr uint32_t kDerOutputArea = 1024;
inline constexpr uint32_t kDerPublicKeyLengthF4 = 162;

// Writes the encoding into a 1024-byte area (cleared first). Always 0.
int EncodePublicKeyDer(const RsaPublicKey& key, uint8_t output[kDerOutputArea], uint32_t* encodedLength);

// A lenient reader of the writer's form and its usual variants: the outer
// lengths are skipped unread, the AlgorithmIdentifier may be absent, the
// modulus INTEGER is 128 bytes or 0x00 plus 128 bytes, the exponent up to
// 128 bytes. Nothing after the exponent is examined. Never reads past
// length. 0, or -1 with key untouched.
[[nodiscard]] int DecodePublicKeyDer(const uint8_t* der, uint32_t length, RsaPublicKey* key);

}  // namespace kova::crypto
