// Raw RSA block operations and RSASSA-PKCS1-v1_5 signatures with SHA-256
// (RFC 8017), for 1024-bit keys.
#pragma once

#include <cstdint>

#include "common/codes.h"
#include "crypto/rsa_keys.h"

namespace kova::crypto {

inline constexpr uint32_t kDigestInfoLength = 51;  // 19-byte DER prefix + SHA-256

// output = input^e mod n in (bits + 7) / 8 bytes; kErrData when the input is
// not below n. output has room for 128 bytes.
RsaCode RsaPublicBlock(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                       const RsaPublicKey& key);
// output = input^d mod n by the Chinese remainder theorem; kErrData when the
// input is not below n. Not constant-time.
RsaCode RsaPrivateBlock(uint8_t* output, uint32_t* outputLength, const uint8_t* input, uint32_t inputLength,
                        const RsaPrivateKey& key);

// The DigestInfo of SHA-256(message):
//   30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 || digest
// -1 when a pointer is missing (a null message of length 0 is the empty
// message), else 0 with *outputLength = 51.
[[nodiscard]] int Sha256DigestInfo(const uint8_t* message, uint32_t messageLength, uint8_t* output,
                                   uint32_t* outputLength);

// Signs SHA-256(message): 128 bytes into signature. The CRT result is checked
// with the public exponent before it is released. 0 or -1 (nothing usable in
// signature then).
[[nodiscard]] int Pkcs1Sign(const RsaPrivateKey& key, const uint8_t* message, uint32_t messageLength,
                            uint8_t* signature, uint32_t* signatureLength);
// 0 when signature is a valid signature of message under key, else -1.
[[nodiscard]] int Pkcs1Verify(const RsaPublicKey& key, const uint8_t* message, uint32_t messageLength,
                              const uint8_t* signature, uint32_t signatureLength);

}  // namespace kova::crypto
