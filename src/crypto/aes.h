// AES (FIPS 197) with 128-, 192- and 256-bit keys; ECB loops and CBC with a
// caller-held chaining value. Results: 1 for success, 0 for failure.
//
// Where the processor has the AES instructions they do the work (constant
// time); otherwise, or when the setting portable_crypto is 1, the portable
// table code does, which is not constant-time: its lookups depend on key and
// data. Both give the same bytes. The tables are constants computed at
// compile time, so any number of contexts may be used from different
// threads; one context is used by one caller at a time.
#pragma once

#include <cstdint>

namespace kova::crypto {

struct AesContext {
  uint32_t encryptKeys[64];
  uint32_t decryptKeys[64];  // equivalent inverse cipher round keys
  int32_t rounds;            // 10, 12 or 14
};

// keyBits 128, 192 or 256; anything else returns 0.
[[nodiscard]] int AesSetKey(AesContext* context, const uint8_t* key, int keyBits);
void AesEncryptBlock(const AesContext* context, const uint8_t input[16], uint8_t output[16]);
void AesDecryptBlock(const AesContext* context, const uint8_t input[16], uint8_t output[16]);

// length must be a multiple of 16 and input and output given (distinct
// areas); a failed check returns 0 and writes nothing; length 0 returns 1.
[[nodiscard]] int AesEncryptEcb(const AesContext* context, const uint8_t* input, uint8_t* output,
                                uint32_t length);
[[nodiscard]] int AesDecryptEcb(const AesContext* context, const uint8_t* input, uint8_t* output,
                                uint32_t length);
// Neither CBC operation updates the caller's chaining value.
[[nodiscard]] int AesEncryptCbc(const AesContext* context, const uint8_t chain[16], const uint8_t* input,
                                uint8_t* output, uint32_t length);
[[nodiscard]] int AesDecryptCbc(const AesContext* context, const uint8_t chain[16], const uint8_t* input,
                                uint8_t* output, uint32_t length);

}  // namespace kova::crypto
